#include "metacommands/parameters.h"

#include "base/exception.h"
#include "metacommands/creation_schema.h"

#include <algorithm>
#include <array>

namespace NUVRA {
namespace {

using Parameter = MetaCommandParameterDescription;
using enum MetaCommandParameterUse;

constexpr Parameter Buffer(const wchar_t* name, MetaCommandParameterUse use)
{
    return {name, MetaCommandParameterType::Resource, use, MetaCommandParameterState::UnorderedAccess};
}

constexpr Parameter Value(const wchar_t* name)
{
    return {name, MetaCommandParameterType::UInt64, Input, MetaCommandParameterState::Any};
}

constexpr Parameter Persistent = Buffer(L"PersistentResource", InputOutput);
constexpr Parameter Temporary = Buffer(L"TemporaryResource", InputOutput);

/// Initialisation takes the inputs of the execution, and execution takes the outputs as well.
template <size_t InputCount, size_t OutputCount>
struct TensorParameters {
    constexpr TensorParameters(const wchar_t* const (&inputs)[InputCount], const wchar_t* const (&outputs)[OutputCount])
    {
        for (size_t i = 0; i < InputCount; ++i) {
            initialization[i] = Buffer(inputs[i], InputOutput);
            execution[i] = Buffer(inputs[i], Input);
        }
        for (size_t i = 0; i < OutputCount; ++i) {
            execution[InputCount + i] = Buffer(outputs[i], Output);
        }
        initialization[InputCount] = execution[InputCount + OutputCount] = Persistent;
        initialization.back() = execution.back() = Temporary;
    }

    std::array<Parameter, InputCount + 2> initialization{};
    std::array<Parameter, InputCount + OutputCount + 2> execution{};
};

constexpr TensorParameters Convolution({L"InputResource", L"FilterResource", L"BiasResource"}, {L"OutputResource"});
constexpr TensorParameters Gemm({L"AResource", L"BResource", L"CResource"}, {L"OutputResource"});
constexpr TensorParameters Mvn({L"InputResource", L"ScaleResource", L"BiasResource"}, {L"OutputResource"});
constexpr TensorParameters Pooling({L"InputResource"}, {L"OutputResource"});
constexpr TensorParameters Lstm({L"InputResource", L"WeightResource", L"RecurrenceResource", L"BiasResource",
                                 L"HiddenInitResource", L"CellMemInitResource", L"SequenceLengthsResource",
                                 L"PeepholeResource"},
                                {L"SingleOutputResource", L"SequenceOutputResource", L"CellSingleOutputResource"});

constexpr Parameter LegacyInitialization[] = {Persistent};
constexpr Parameter StorageCreation[] = {Value(L"MaxStreams")};
constexpr Parameter StorageExecution[] = {
    Buffer(L"InputBuffer", Input),
    Value(L"InputBufferSize"), //
    Buffer(L"OutputBuffer", Output),
    Value(L"OutputBufferSize"), //
    Buffer(L"ControlBuffer", InputOutput),
    Value(L"ControlBufferSize"), //
    Buffer(L"ScratchBuffer", InputOutput),
    Value(L"ScratchBufferSize"), //
    Value(L"StreamCount"),
};

struct StageParameters {
    std::span<const Parameter> initialization;
    std::span<const Parameter> execution;
};

/// In the order of `MetaCommandKind`.
constexpr StageParameters Stages[] = {
    {LegacyInitialization, Convolution.execution},
    {LegacyInitialization, Gemm.execution},
    {LegacyInitialization, Pooling.execution},
    {Convolution.initialization, Convolution.execution},
    {Gemm.initialization, Gemm.execution},
    {Mvn.initialization, Mvn.execution},
    {Pooling.initialization, Pooling.execution},
    {Lstm.initialization, Lstm.execution},
    {{}, StorageExecution},
};

} // namespace

std::span<const Parameter> ParametersOf(MetaCommandKind kind, MetaCommandStage stage)
{
    if (stage == MetaCommandStage::Creation) {
        return kind == MetaCommandKind::DStorageCustom ? StorageCreation : CreationSchema(kind);
    }
    const StageParameters& stages = Stages[static_cast<size_t>(kind)];
    return stage == MetaCommandStage::Initialization ? stages.initialization : stages.execution;
}

void DescribeParameters(const Guid& id, MetaCommandStage stage, uint32_t* count, Parameter* descriptions)
{
    const MetaCommandKind kind = KindFromGuid(id);
    if (kind == MetaCommandKind::Unknown || kind == MetaCommandKind::Unlisted) {
        return;
    }
    Require(stage <= MetaCommandStage::Execution, DXGI_ERROR_UNSUPPORTED);
    const std::span<const Parameter> parameters = ParametersOf(kind, stage);
    if (parameters.empty()) {
        return;
    }
    if (count && !descriptions) {
        *count = static_cast<uint32_t>(parameters.size());
    } else if (count && *count == parameters.size()) {
        std::ranges::copy(parameters, descriptions);
    } else {
        // Only the storage metacommand forgives a wrong count.
        Require(kind == MetaCommandKind::DStorageCustom, DXGI_ERROR_UNSUPPORTED);
    }
}

} // namespace NUVRA
