#include "metacommands/query.h"

#include "base/byte_reader.h"
#include "metacommands/catalogue.h"
#include "metacommands/convolution.h"
#include "metacommands/gemm.h"
#include "metacommands/lstm.h"
#include "metacommands/mvn.h"
#include "metacommands/pooling.h"

namespace NUVRA {
namespace {

template <class Input, class Output>
Input ReadInput(const MetaCommandQuery& query)
{
    Require(query.input && query.output && query.outputSize >= sizeof(Output));
    return ByteReader({static_cast<const std::byte*>(query.input), query.inputSize}).Read<Input>();
}

template <class Desc>
void Answer(const MetaCommandQuery& query, const AdapterRecord& adapter, void (*answer)(TensorRequirements<Desc>&))
{
    using List = MetaCommandTensorRequirementList<Desc>;
    const auto input = ReadInput<MetaCommandTensorRequirementQuery<Desc>, List>(query);
    Require(input.requestCount <= MaxTensorRequests);

    TensorRequirements<Desc> requirements(input, adapter);
    try {
        CheckDimensionCounts(requirements.Descriptor());
        answer(requirements);
    } catch (const Exception&) {
        // A kind checks before it accepts anything, so the list is empty.
    }
    const auto accepted = requirements.Accepted();
    std::memcpy(query.output, accepted.data(), accepted.size_bytes());
    Store(static_cast<std::byte*>(query.output) + offsetof(List, count), uint64_t{accepted.size()});
}

void AnswerStorageQuery(const MetaCommandQuery& query)
{
    const uint64_t streams = std::min<uint64_t>(ReadInput<uint64_t, DStorageCustomLimits>(query), UINT32_MAX);
    Store(query.output, DStorageCustomLimits{streams, streams * sizeof(uint32_t)});
}

} // namespace

void QueryMetaCommand(const MetaCommandQuery& query, const AdapterRecord& adapter)
{
    Require(SupportsMetaCommands(adapter));
    switch (KindFromGuid(query.id)) {
    case MetaCommandKind::Convolution: return Answer(query, adapter, ConvolutionMetaCommand::QueryTensorRequirements);
    case MetaCommandKind::Gemm: return Answer(query, adapter, GemmMetaCommand::QueryTensorRequirements);
    case MetaCommandKind::Mvn: return Answer(query, adapter, MvnMetaCommand::QueryTensorRequirements);
    case MetaCommandKind::Pooling: return Answer(query, adapter, PoolingMetaCommand::QueryTensorRequirements);
    case MetaCommandKind::Lstm: return Answer(query, adapter, LstmMetaCommand::QueryTensorRequirements);
    case MetaCommandKind::DStorageCustom: return AnswerStorageQuery(query);
    default: Throw(E_INVALIDARG);
    }
}

} // namespace NUVRA
