#include "metacommands/pooling.h"

#include "data/pooling.cl.h"
#include "metacommands/legacy_descs.h"
#include "ml/define_list.h"

namespace NUVRA {
namespace {

using namespace Axis;
using SpatialAxis::X;
using SpatialAxis::Y;
using Layout = MetaCommandTensorLayout;

constexpr KernelSource Source = BuiltInKernel<Embedded::PoolingCl>("pooling_gpu");
constexpr LaunchSize LocalSize{32};

void CheckSupport(const PoolingDesc& desc, const AdapterRecord& adapter)
{
    CheckUniformTensors(desc);
    CheckFloatPrecision(desc.attributes.precision);
    RefuseIf(desc.attributes.function > PoolingFunction::Maximum, "The pooling function is not known");
    RefuseIf(AnyTensor(desc, HasBroadcastDimension), "A tensor is broadcast");
    // The kernel reads each image and channel of the output from the same one of the input.
    RefuseIf(desc.inputDesc.size[N] != desc.outputDesc.size[N] || desc.inputDesc.size[C] != desc.outputDesc.size[C],
             "The input and the output differ in their images or channels");
    const Layout layout = ClassifyLayout(desc.inputDesc);
    RefuseIf(layout != Layout::NCHW && !(layout == Layout::NHWC && HasChannelLastKernels(adapter)),
             "The layout of the input is not supported");
    CheckIndexRange(desc);
    // A stride counts where there is a second window.
    const PoolingWindow& window = desc.attributes.window;
    for (const auto& [axis, dimension] : {std::pair{Y, H}, {X, W}}) {
        RefuseIf(!FitsInWord(window.size[axis]) || !FitsInWord(window.startPadding[axis]) ||
                     (desc.outputDesc.size[dimension] > 1 && !FitsInWord(window.stride[axis])),
                 "A window size, stride or padding is too large for its 32-bit word");
    }
}

/// Whether every window of the output lies inside the input, so that the kernel need not clamp them.
bool WindowsTileExactly(const PoolingWindow& window, size_t axis, uint64_t inputSize, uint64_t outputSize)
{
    const uint64_t stride = window.stride[axis];
    if (window.startPadding[axis] != 0 || window.endPadding[axis] != 0 || window.size[axis] > inputSize) {
        return false;
    }
    const uint64_t room = inputSize - window.size[axis];
    // An output with more windows than the input holds would read past its edge.
    return stride == 0 || (room % stride == 0 && outputSize <= room / stride + 1);
}

std::string BuildOptions(const PoolingDesc& desc)
{
    const MetaCommandTensorDesc& input = desc.inputDesc;
    const MetaCommandTensorDesc& output = desc.outputDesc;
    const PoolingWindow& window = desc.attributes.window;
    const PoolingFunction function = desc.attributes.function;

    DefineList options;
    options.DefineLocalSize(LocalSize).DefineUnitType(input.dataType);
    options.DefineAll("INPUT0_", {{"SIZE_X", input.size[W]}, {"SIZE_Y", input.size[H]}, {"OFFSET", 0}});
    options.DefinePitches("INPUT0_", input.stride).Define("INPUT0_FEATURE_NUM", input.size[C]);
    options.DefineAll({{"STRIDE_SIZE_X", window.stride[X]},
                       {"STRIDE_SIZE_Y", window.stride[Y]},
                       {"POOL_SIZE_X", window.size[X]},
                       {"POOL_SIZE_Y", window.size[Y]},
                       {"PADDING_SIZE_X", window.startPadding[X]},
                       {"PADDING_SIZE_Y", window.startPadding[Y]}});
    options.DefineAll("OUTPUT_", {{"SIZE_X", output.size[W]}, {"SIZE_Y", output.size[H]}, {"OFFSET", 0}});
    options.DefinePitches("OUTPUT_", output.stride);
    options.DefineAll("OUTPUT_", {{"FEATURE_NUM", output.size[C]}, {"BATCH_NUM", output.size[N]}});
    options.DefineAll({{"MAX_POOLING", function == PoolingFunction::Maximum},
                       {"MAX_WITH_ARGMAX_POOLING", false},
                       {"AVG_POOLING", function == PoolingFunction::Average},
                       {"L2_POOLING", function == PoolingFunction::L2}});
    options.DefineOutputLayout(ClassifyLayout(input) == Layout::NHWC);
    if (!WindowsTileExactly(window, X, input.size[W], output.size[W]) ||
        !WindowsTileExactly(window, Y, input.size[H], output.size[H])) {
        options.Define("CHECK_BOUNDRY");
    }
    options.Define("DYNAMIC_KERNEL_DIVIDER");
    options.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE", "FILTER_TYPE", "BIAS_TYPE"}, input.dataType);
    return options.Take();
}

} // namespace

PoolingMetaCommand::PoolingMetaCommand(const PoolingDesc& desc, const AdapterRecord& adapter) : desc_(desc)
{
    CheckDimensionCounts(desc_);
    CheckStrideAlignments(desc_);
    FillTensorDefaultStrides(desc_.inputDesc);
    FillTensorDefaultStrides(desc_.outputDesc);
    CheckSupport(desc_, adapter);

    const TensorExtents& size = desc_.outputDesc.size;
    groups_ = GroupsCovering({Low32(size[W]), Low32(size[H]), Low32(size[N] * size[C])}, LocalSize);
    kernel_ = AddKernel({&Source, BuildOptions(desc_), MakeKey(desc_)});
}

PoolingMetaCommand::PoolingMetaCommand(const LegacyPoolingDesc& desc, const AdapterRecord& adapter)
    : PoolingMetaCommand(ReadLegacyCreateDesc(desc), adapter)
{
    legacy_ = true;
}

void PoolingMetaCommand::QueryTensorRequirements(TensorRequirements<PoolingQueryDesc>& requirements)
{
    CheckUniformTypes(requirements.Descriptor());
    RefuseIf(AnyTensor(requirements.Descriptor(), HasExplicitStrides), "A tensor has strides");
    CheckUnmanagedFourDimensional(requirements.Descriptor());

    for (const auto& request : requirements.Requests()) {
        const auto [input, output] = request;
        const bool driverChoosesLayout = input == TensorFlags::Managed && output == TensorFlags::Managed &&
                                         HasChannelLastKernels(requirements.Adapter());
        if (input != TensorFlags::None && !driverChoosesLayout) {
            continue;
        }
        const bool preferred = driverChoosesLayout || requirements.Accepted().empty();
        auto& entry =
            requirements.Accept(request, preferred ? RequestPreference::Preferred : RequestPreference::Supported);
        for (size_t i = 0; i < request.size(); ++i) {
            if (request[i] == TensorFlags::Managed) {
                entry.tensors[i].stride = {};
            }
        }
    }
    requirements.PutPreferredFirst();
}

std::optional<uint64_t> PoolingMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const
{
    const uint64_t input = SpanInBytes(desc_.inputDesc);
    const uint64_t legacyInitialization[] = {0};
    const uint64_t initialization[] = {input, 0, 0};
    const uint64_t execution[] = {input, SpanInBytes(desc_.outputDesc), 0, 0};
    return legacy_ ? PickSize(stage, index, legacyInitialization, execution)
                   : PickSize(stage, index, initialization, execution);
}

void PoolingMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto args = ReadParameters<PoolingExecuteArgs>(parameters);
    Require(parameters.empty() || (args.input != 0 && args.output != 0));
    sink.BeginLaunches();
    sink.Launch({.kernel = kernel_, .bindings = {args.input, args.output}, .groups = groups_});
}

} // namespace NUVRA
