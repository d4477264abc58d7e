/*
 * Plans a kernel that normalises each plane of height and width on its own, with an optional
 * scale, bias and activation. The constructor fills in the strides, refuses what the kernel cannot
 * take, and turns sizes, strides and attributes into compile-time definitions, so a launch passes
 * buffers only. Initialize copies a managed bias and scale into the persistent resource, at the
 * offsets that the kernel was compiled with. Execute then binds that resource in their place, so
 * with a managed tensor Initialize has to come first.
 */
#include "metacommands/mvn.h"

#include "data/mvn.cl.h"
#include "ml/copy_kernel.h"
#include "ml/define_list.h"

#include <bit>

namespace NUVRA {
namespace {

using namespace Axis;
using Optional = OptionalTensor<MetaCommandTensorDesc>;

constexpr KernelSource Source = BuiltInKernel<Embedded::MvnCl>("mvn_gpu_bfyx_opt");

void CheckAdapter(const AdapterRecord& adapter)
{
    RefuseIf(!HasAdvancedKernels(adapter) || !adapter.Has(Capability::InterfaceC003C), "The adapter cannot normalise");
}

void CheckAttributes(const MvnAttributes& attributes)
{
    // A data set is the plane of one channel in one batch, so a mean over several channels has no
    // place in it.
    RefuseIf(attributes.crossChannel == 1, "Normalisation across channels is not supported");
    CheckActivation(attributes.activation);
}

/// The rules that the query and the creation share, in their order. Only a created tensor has a layout to check.
template <class Tensor>
void CheckTensors(const BasicMvnDesc<Tensor>& desc, bool (*isBroadcast)(const Tensor&))
{
    CheckUniformTypes(desc);
    RefuseIf(AnyTensorIsEmpty(desc), "A tensor has no elements");
    // The caller brings the test: creation looks for broadcast dimensions, the query for explicit
    // strides.
    RefuseIf(AnyTensor(desc, isBroadcast), "A tensor is broadcast");
    if constexpr (std::is_same_v<Tensor, MetaCommandTensorDesc>) {
        RefuseIf(!AllTensors(desc, IsChannelFirst), "A tensor is not NCHW");
    }
    CheckUnmanagedFourDimensional(desc);
}

/// The kernel reads every tensor at the position of the output element that it writes, and a scale or a bias at
/// position 0 along each of its dimensions of size 1.
void CheckExtents(const MvnDesc& desc)
{
    constexpr size_t Dimensions = 4;
    const TensorExtents& output = desc.outputDesc.size;
    // For an output of [2, 8, 16, 16], a scale of [1, 8, 1, 1] fits, but one of [1, 4, 1, 1] does
    // not, as 4 is neither 8 nor 1. The input gets no such allowance.
    const auto fits = [&](const MetaCommandTensorDesc& tensor, bool broadcast) {
        for (size_t i = 0; i < Dimensions; ++i) {
            if (tensor.size[i] != output[i] && !(broadcast && tensor.size[i] == 1)) {
                return false;
            }
        }
        return true;
    };
    RefuseIf(!fits(desc.inputDesc, false), "The input and the output differ in their sizes");
    RefuseIf(!AllTensors(desc, [&](const auto& tensor) { return fits(tensor, true); }),
             "A scale or bias size is neither 1 nor that of the output");
}

void CheckSupport(const MvnDesc& desc, const AdapterRecord& adapter)
{
    // Creation asks for the kernels first, the query for the attributes.
    CheckAdapter(adapter);
    CheckAttributes(desc.attributes);
    CheckFloatPrecision(desc.attributes.precision);
    CheckTensors(desc, HasBroadcastDimension);
    CheckExtents(desc);
    CheckIndexRange(desc);
}

uint64_t ManagedBytes(const Optional& optional)
{
    return IsManaged(optional) ? RegionInBytes(optional.tensor.dataType, FootprintInElements(optional.tensor)) : 0;
}

/// In elements. The persistent resource holds a managed bias and then a managed scale.
uint64_t ScaleOffset(const MvnDesc& desc)
{
    // A managed bias of 64 bytes in 2-byte elements puts the scale at element 32. A scale that is
    // not managed has its own resource and starts at 0.
    return IsManaged(desc.scaleDesc) ? ManagedBytes(desc.biasDesc) / ElementSizeInBytes(desc.attributes.precision) : 0;
}

/// A work group runs on one subslice, at eight items to a thread, and needs two elements of local memory for each item.
uint64_t LargestWorkGroup(TensorDataType type, const AdapterRecord& adapter)
{
    const uint32_t units = adapter.Get(AdapterValue::HardwareUnitCount);
    const uint32_t subslices = adapter.Get(AdapterValue::SubsliceCount);
    // Both counts are divisors below. The answer 0 leaves WorkGroupSize at a group of one item.
    if (units == 0 || subslices == 0) {
        return 0;
    }
    // With 170 threads, 24 units and 3 subslices, this rounds down to 168 threads. They give 168 *
    // 8 / 3 = 448 items to a subslice, and the largest power of two in that is 256.
    const uint32_t threads = adapter.Get(AdapterValue::HardwareThreadCount) / units * units;
    const uint64_t byThreads = std::min(std::bit_floor(threads * 8 / subslices), 1024u);
    return std::min(adapter.Get(AdapterValue::LocalMemorySize) / (uint64_t{2} * ElementSizeInBytes(type)), byThreads);
}

/// Doubles the group for as long as that leaves each item a worthwhile share.
uint32_t WorkGroupSize(uint32_t elements, uint64_t largest)
{
    constexpr uint32_t LongShare = 65;
    uint32_t size = 1;
    // The share is measured before the doubling. For 256 elements the group grows through 2, 4 and
    // 8 to 16, where 16 items with 16 elements each end it. For 10000 elements the shares stay
    // long, and a limit of 256 ends it instead.
    for (bool grow = elements >= 2; grow && uint64_t{2} * size <= largest;) {
        const bool sharesWereLong = elements / size > LongShare;
        size *= 2;
        grow = sharesWereLong || size < elements / size;
    }
    return size;
}

void DefineTensor(DefineList& options, std::string_view prefix, const TensorExtents& size, const TensorExtents& stride,
                  uint64_t offset = 0)
{
    options.DefineSizes(prefix, size).DefineAll(prefix, {{"OFFSET", offset}}).DefinePitches(prefix, stride);
}

void DefineOptional(DefineList& options, std::string_view prefix, const Optional& optional, uint64_t offset)
{
    if (const MetaCommandTensorDesc* tensor = optional.IfPresent()) {
        TensorExtents stride = tensor->stride;
        // A batch stride of 0 makes every batch of the output read the tensor's only one. The
        // change is made in a copy, since the descriptor's own strides still serve for its size
        // and for the copy kernel.
        stride[N] = tensor->size[N] == 1 ? 0 : stride[N];
        DefineTensor(options, prefix, tensor->size, stride, offset);
        // Tells whether the values differ within a plane: 0 for a scale of [1, 8, 1, 1], 1 for [1,
        // 8, 16, 16].
        options.DefineAll(prefix, {{"PER_ELEM", tensor->size[H] != 1 || tensor->size[W] != 1}});
    }
}

uint32_t DataSetCount(const MvnDesc& desc)
{
    return Low32(desc.outputDesc.size[N] * desc.outputDesc.size[C]);
}

std::string BuildOptions(const MvnDesc& desc, const AdapterRecord& adapter)
{
    const TensorDataType type = desc.attributes.precision;
    const uint32_t elements = Low32(desc.outputDesc.size[H] * desc.outputDesc.size[W]);
    const uint32_t groupSize = WorkGroupSize(elements, LargestWorkGroup(type, adapter));

    DefineList options;
    // The items' shares and the leftovers make up the whole plane: 10000 elements in a group of
    // 256 give 39 each and 16 over.
    options.DefineAll({{"DATA_SET_SIZE", elements},
                       {"DATA_SETS_COUNT", DataSetCount(desc)},
                       {"ITEMS_NUM", elements / groupSize},
                       {"LEFTOVERS", elements % groupSize},
                       {"LWS", groupSize},
                       {"NORMALIZE_VARIANCE", desc.attributes.normalizeVariance != 0}});
    options.Define("EPSILON", desc.attributes.epsilon);
    options.DefineAll({{"BIAS_USED", desc.biasDesc.IsPresent()}, {"SCALE_USED", desc.scaleDesc.IsPresent()}});
    DefineTensor(options, "INPUT_", desc.inputDesc.size, desc.inputDesc.stride);
    DefineTensor(options, "OUTPUT_", desc.outputDesc.size, desc.outputDesc.stride);
    options.DefineUnitType(type);
    if (const ActivationTerm term = ActivationTermOf(desc.attributes.activation);
        term.function != ActivationFunction::None) {
        options.Define(ActivationFunctionName(term.function), 1).Define("NL_M", term.m).Define("NL_N", term.n);
    }
    DefineOptional(options, "BIAS_", desc.biasDesc, 0);
    DefineOptional(options, "SCALE_", desc.scaleDesc, ScaleOffset(desc));
    // This kernel's options do not start with a blank.
    return options.Take().erase(0, 1);
}

} // namespace

MvnMetaCommand::MvnMetaCommand(const MvnDesc& desc, const AdapterRecord& adapter) : desc_(desc)
{
    CheckDimensionCounts(desc_);
    CheckStrideAlignments(desc_);
    // The defaults have to be in place before the support checks, the scale's offset and the build
    // options, which work from the completed tensors.
    FillTensorDefaultStrides(desc_.inputDesc);
    FillTensorDefaultStrides(desc_.outputDesc);
    FillTensorDefaultStrides(desc_.biasDesc);
    FillTensorDefaultStrides(desc_.scaleDesc);
    CheckSupport(desc_, adapter);
    RefuseIf(IsManaged(desc_.scaleDesc) && !ReachesIn32Bits(ScaleOffset(desc_), SpanInElements(desc_.scaleDesc.tensor)),
             "A managed scale lies beyond what 32-bit offsets reach in the persistent resource");

    kernel_ = AddKernel({&Source, BuildOptions(desc_, adapter), MakeKey(desc_)});
    if (IsManaged(desc_.biasDesc) || IsManaged(desc_.scaleDesc)) {
        copyKernel_ = AddKernel(SetupCopyKernel(desc_.attributes.precision));
    }
}

void MvnMetaCommand::QueryTensorRequirements(TensorRequirements<MvnQueryDesc>& requirements)
{
    CheckAttributes(requirements.Descriptor().attributes);
    CheckAdapter(requirements.Adapter());
    CheckTensors(requirements.Descriptor(), HasExplicitStrides);
    requirements.AcceptRequestsWithoutFlags();
}

std::optional<uint64_t> MvnMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const
{
    // An absent tensor reports whatever its record holds.
    const uint64_t input = SpanInBytes(desc_.inputDesc);
    const uint64_t scale = SpanInBytes(desc_.scaleDesc.tensor);
    const uint64_t bias = SpanInBytes(desc_.biasDesc.tensor);
    const uint64_t persistent = ManagedBytes(desc_.biasDesc) + ManagedBytes(desc_.scaleDesc);
    // MetaCommand asks by resource index, so each list must keep the order of its stage's resource
    // parameters. Index 3 is the persistent resource in initialization but the output in
    // execution. The closing 0 lets a view of any size pass.
    const uint64_t initialization[] = {input, scale, bias, persistent, 0};
    const uint64_t execution[] = {input, scale, bias, SpanInBytes(desc_.outputDesc), persistent, 0};
    return PickSize(stage, index, initialization, execution);
}

void MvnMetaCommand::Initialize(ByteSpan parameters, LaunchSink& sink) const
{
    // Returns before BeginLaunches, so that a list with nothing to copy keeps its pipeline mode.
    if (parameters.empty() || !copyKernel_) {
        return;
    }
    const auto args = ReadParameters<MvnInitializeArgs>(parameters);
    sink.BeginLaunches();
    if (IsManaged(desc_.biasDesc)) {
        LaunchCopy(sink, *copyKernel_, desc_.biasDesc.tensor, args.bias, args.persistent, 0);
    }
    if (IsManaged(desc_.scaleDesc)) {
        LaunchCopy(sink, *copyKernel_, desc_.scaleDesc.tensor, args.scale, args.persistent, ScaleOffset(desc_));
    }
}

void MvnMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto args = ReadParameters<MvnExecuteArgs>(parameters);
    Require(parameters.empty() || (args.input != 0 && args.output != 0));
    KernelBindings bindings{args.input, args.output};
    // Buffers reach the kernel's arguments by position, so an absent bias moves the scale up to
    // third place. When both are managed, the persistent resource is bound twice, and the compiled
    // offsets tell the two apart.
    bindings.AddIf(desc_.biasDesc.IsPresent(), IsManaged(desc_.biasDesc) ? args.persistent : args.bias);
    bindings.AddIf(desc_.scaleDesc.IsPresent(), IsManaged(desc_.scaleDesc) ? args.persistent : args.scale);
    sink.BeginLaunches();
    // One work group normalises one plane, so 2 batches of 8 channels take 16 groups.
    sink.Launch({.kernel = kernel_, .bindings = bindings, .groups = {1, DataSetCount(desc_)}});
}

} // namespace NUVRA
