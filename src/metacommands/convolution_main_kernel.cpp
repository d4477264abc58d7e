/*
 * Translates a finished plan into the source, build options, scalars and launch size of the main
 * kernel. SetupMainKernel branches on the plan type: three builders assemble their options from
 * the small Define helpers, while the matrix product gets its options from the GEMM selection.
 * Sizes come from the descriptor, input pitches from plan.Source() and offsets from plan.layout,
 * so the plan must be complete before this runs. The macro names are the interface to the kernel
 * sources and have to change on both sides together.
 */
#include "metacommands/convolution_main_kernel.h"

#include "metacommands/refusal.h"
#include "ml/convolution_kernels.h"
#include "ml/define_list.h"
#include "ml/gemm_selection.h"
#include "ml/input_kernels.h"
#include "ml/tensor.h"

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

void DefinePair(DefineList& options, std::string_view prefix, const SpatialExtents& values)
{
    options.DefineAll(prefix, {{"X", values[X]}, {"Y", values[Y]}});
}

void DefinePaddedPlane(DefineList& options, const ConvolutionKernelPlan& plan)
{
    const PlaneSize plane = StoredPlaneSize(plan.Source(), plan.PaddedInputByxf());
    options.DefineAll("INPUT_PADDED_", {{"WIDTH", plane.width}, {"HEIGHT", plane.height}});
}

void DefineInput(DefineList& options, const ConvolutionKernelPlan& plan)
{
    // The sizes are those of the input itself and the pitches those of its padded form. A
    // channel-first 5 x 5 input padded to 7 x 7 thus has a SIZE_X of 5 and a row pitch of 7. The
    // offset is 0 because a prepared input is placed first in the temporary resource.
    const TensorExtents& size = plan.desc.inputDesc.size;
    options.DefineAll("INPUT0_", {{"SIZE_X", size[W]}, {"SIZE_Y", size[H]}, {"OFFSET", 0}});
    options.DefinePitches("INPUT0_", plan.Source().stride).Define("INPUT0_FEATURE_NUM", size[C]);
}

void DefineFilterChannels(DefineList& options, const ConvolutionKernelPlan& plan)
{
    const TensorExtents& size = plan.desc.filterDesc.size;
    options.DefineAll("FILTER_", {{"IFM_NUM", size[C]}, {"OFM_NUM", size[N]}, {"OFFSET", plan.layout.filterOffset}});
}

void DefineBias(DefineList& options, const ConvolutionKernelPlan& plan)
{
    // Also runs without a bias, when BIAS_TERM is false. The offset is 0 unless a managed bias
    // lies behind the mask in the persistent resource.
    options.DefineAll("BIAS_",
                      {{"OFFSET", plan.layout.biasCopyOffset}, {"FEATURE_PITCH", plan.desc.biasDesc.tensor.stride[C]}});
}

void DefineWindow(DefineList& options, const ConvolutionDesc& desc)
{
    DefinePair(options, "STRIDE_SIZE_", desc.attributes.stride);
    // The height comes first in the braces to land in the Y slot, since DefinePair reads the
    // values by axis index.
    DefinePair(options, "FILTER_SIZE_", {desc.filterDesc.size[H], desc.filterDesc.size[W]});
    // The start padding alone is passed, as it fixes where the first window lies. The end padding
    // has its effect through the padded extent that the plan computed.
    DefinePair(options, "PADDING_SIZE_", desc.attributes.startPadding);
}

void DefineOutput(DefineList& options, const MetaCommandTensorDesc& output)
{
    options.DefineAll("OUTPUT_", {{"SIZE_X", output.size[W]}, {"SIZE_Y", output.size[H]}, {"OFFSET", 0}});
    options.DefinePitches("OUTPUT_", output.stride).Define("OUTPUT_FEATURE_NUM", output.size[C]);
}

void DefinePlanePadding(DefineList& options, const TensorExtents& outputPadding)
{
    options.Define("INPUT0_OFFSET_WITH_PADDING", 0);
    DefinePair(options, "OUTPUT_PADDING_", {outputPadding[H], outputPadding[W]});
}

/// The output in all four dimensions, where `DefineOutput` leaves the batch out.
void DefineBatchedOutput(DefineList& options, const ConvolutionDesc& desc)
{
    const TensorExtents& padding = desc.attributes.outputPadding;
    DefineOutput(options, desc.outputDesc);
    options.Define("OUTPUT_BATCH_NUM", desc.outputDesc.size[N]);
    DefinePlanePadding(options, padding);
    options.DefineAll("OUTPUT_PADDING_", {{"FEATURE", padding[C]}, {"BATCH", padding[N]}});
    // The bitwise OR is nonzero as soon as one of the four paddings is.
    options.Define("OUTPUT_PADDING", (padding[N] | padding[C] | padding[H] | padding[W]) != 0);
}

std::string BfyxOsv16BuildOptions(const ConvolutionKernelPlan& plan, const DirectGeometry& geometry)
{
    const ConvolutionDesc& desc = plan.desc;
    const TensorDataType type = desc.attributes.precision;
    DefineList options;
    options.DefineAll({{"OUTPUT_BLOCK_WIDTH", geometry.outputBlockWidth},
                       {"OUTPUT_BLOCK_HEIGHT", geometry.outputBlockHeight},
                       {"IN_BLOCK_WIDTH", geometry.inBlockWidth},
                       {"PREFETCH", geometry.prefetch},
                       {"IN_BLOCK_ARRAY_SIZE", geometry.inBlockArraySize},
                       {"SUB_GROUP_SIZE", DirectGeometry::Local.z},
                       {"BIAS_TERM", desc.biasDesc.IsPresent()},
                       {"MASK_TERM", plan.maskNeeded}});
    // Left undefined when there are none, which a kernel can tell apart from a definition as 0 by
    // testing for the macro.
    if (geometry.leftovers != 0) {
        options.Define("LEFTOVERS", geometry.leftovers);
    }
    options.DefineUnitType(type).Define("MASK_TYPE", MaskTypeName(type));
    options.DefineActivation(WithoutUnusedParameters(ActivationTermOf(desc.attributes.activation)));

    // Two sets of pitches are needed because a masked plan makes no padded copy. The kernel is
    // then bound to the application's input, whose pitches are the INPUT_ORIG_ ones, while
    // plan.Source() still describes the padded form.
    options.DefinePitches("INPUT0_", plan.Source().stride).DefinePitches("INPUT_ORIG_", desc.inputDesc.stride);
    DefinePaddedPlane(options, plan);
    DefinePair(options, "DILATION_SIZE_", desc.attributes.dilation);
    DefineFilterChannels(options, plan);
    DefineBias(options, plan);
    DefineWindow(options, desc);
    DefineOutput(options, desc.outputDesc);
    DefinePlanePadding(options, desc.attributes.outputPadding);
    return options.DefineTypes({"UNIT_TYPE"}, type).Take();
}

std::string GemmLikeBuildOptions(const ConvolutionKernelPlan& plan, const GemmLikeGeometry& geometry)
{
    const ConvolutionDesc& desc = plan.desc;
    const TensorDataType type = desc.attributes.precision;
    DefineList options;
    // The half is a whole number, so a filter width of 3 gives 1 and a width of 5 gives 2.
    options.DefineAll({{"FILTER_SIZE_X_DIV2", desc.filterDesc.size[W] / 2},
                       {"ALIGNED_OFM", geometry.alignedOutputChannels},
                       {"SUB_GROUP_SIZE", geometry.local.y},
                       {"BIAS_TERM", desc.biasDesc.IsPresent()}});
    // A flag here, where the direct kernel is given the number of leftovers.
    if (geometry.leftovers) {
        options.Define("LEFTOVERS", true);
    }
    options.DefineUnitType(type).DefineActivation(ActivationTermOf(desc.attributes.activation));

    DefineInput(options, plan);
    options.Define("INPUT0_BATCH_NUM", desc.inputDesc.size[N]);
    DefinePair(options, "DILATION_SIZE_", desc.attributes.dilation);
    options.Define("FILTER_OFFSET", plan.layout.filterOffset);
    DefineBias(options, plan);
    options.DefineAll("BIAS_", {{"BATCH_PITCH", 1}, {"PER_OFM", HasBiasPerOutputChannel(desc)}});
    DefineWindow(options, desc);
    DefineBatchedOutput(options, desc);
    options.Define("GLOBAL_SIZE_X", geometry.groups.x);
    // Defined without values. This plan type gets no mask, so an input that needs padding has been
    // copied into a padded buffer before the kernel reads it.
    options.Define("INPUT_BUFFER_WIDTH_PADDED").Define("INPUT_BUFFER_HEIGHT_PADDED");
    return options.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE", "FILTER_TYPE", "BIAS_TYPE"}, type).Take();
}

/// The input is channel-last, and the weights are half in either precision.
std::string WinogradBuildOptions(const ConvolutionKernelPlan& plan)
{
    const ConvolutionDesc& desc = plan.desc;
    const TensorDataType type = desc.attributes.precision;
    const TensorExtents& filter = desc.filterDesc.size;
    DefineList options;
    options.DefineAll({{"SUB_GROUP_SIZE", WinogradLocalSize(type).x}, {"BIAS_TERM", desc.biasDesc.IsPresent()}});
    options.DefineUnitType(type);

    DefineInput(options, plan);
    DefinePaddedPlane(options, plan);
    DefinePair(options, "DILATION_SIZE_", desc.attributes.dilation);
    DefineFilterChannels(options, plan);
    // The pitches describe a tightly packed filter in elements. A 3 x 3 filter with 32 input
    // channels has a Y pitch of 3, an IFM pitch of 9 and an OFM pitch of 288.
    options.DefineAll("FILTER_", {{"X_PITCH", 1},
                                  {"Y_PITCH", filter[W]},
                                  {"OFM_PITCH", filter[W] * filter[H] * filter[C]},
                                  {"IFM_PITCH", filter[W] * filter[H]}});
    DefineBias(options, plan);
    options.DefineAll("BIAS_", {{"BATCH_PITCH", 0}, {"PER_OFM", HasBiasPerOutputChannel(desc)}});
    DefineWindow(options, desc);
    // The input layout is a constant because the plan picks Winograd for channel-last inputs
    // alone. The output may be packed either way, so it is tested.
    options.DefineAll({{"KROWSW", filter[H]},
                       {"KCOLSW", WinogradTransformedRows},
                       {"INOUT_WIDTH", desc.outputDesc.size[W]},
                       {"INOUT_HEIGHT", desc.outputDesc.size[H]},
                       {"INPUT0_LAYOUT_BYXF", true},
                       {"OUTPUT_LAYOUT_BYXF", !IsChannelFirst(desc.outputDesc)}});
    DefineBatchedOutput(options, desc);
    // Counted in elements of the tensor type and not in bytes. It must be the offset that the
    // Winograd parameter pass was built with, or the kernel would read another region.
    options.Define("WINO_PARAMS_OFFSET", plan.layout.winogradParamsOffset);

    options.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE"}, type);
    // The reorder has one Winograd order for both precisions, so the weight type is fixed here and
    // does not follow `type`.
    options.DefineTypes({"FILTER_TYPE"}, TensorDataType::Float16).Define("FP32_WEIGHTS", false);
    return options.DefineTypes({"BIAS_TYPE"}, type).Take();
}

KernelSetup SetupGemmBasedKernel(const ConvolutionKernelPlan& plan)
{
    // Recasts the convolution as a product of the filter and the input. The selection may find no
    // kernel even though the plan chose this type, so the result is tested before it is used.
    std::optional<GemmKernelPlan> product =
        SetupGemmKernel(PrepareGemmDesc(GemmDescFromConvolution(plan.desc)), GemmUse::Convolution);
    RefuseIf(!product, "No kernel multiplies the filter with the input");
    // The convolution lays its persistent resource out itself.
    std::get<GemmScalars>(product->scalars).offsets = {.first = plan.layout.filterOffset,
                                                       .c = plan.layout.biasCopyOffset};
    // The scalar bytes are taken after the offsets have been written, otherwise the launch would
    // carry the old ones. The key comes from the convolution's descriptor and not from the
    // product's.
    return {{product->source, std::move(product->options), MakeKey(plan.desc)},
            ScalarWords(product->ScalarBytes()),
            product->groups};
}

} // namespace

KernelSetup SetupMainKernel(const ConvolutionKernelPlan& plan)
{
    const ConvolutionDesc& desc = plan.desc;
    const auto setup = [&](const KernelSource& source, std::string options, LaunchSize groups) {
        // Execute launches the main kernel once, so there is no second part and the index stays 0.
        // It is the single scalar of these three kernels.
        constexpr uint32_t SplitIndex = 0;
        return KernelSetup{{&source, std::move(options), MakeKey(desc)}, {SplitIndex}, groups};
    };
    switch (plan.planType) {
    case ConvolutionPlanType::GemmBased: return SetupGemmBasedKernel(plan);
    case ConvolutionPlanType::Winograd:
        return setup(WinogradConvolutionSource, WinogradBuildOptions(plan), WinogradGroups(desc));
    case ConvolutionPlanType::GemmLike: {
        const GemmLikeGeometry geometry = GemmLikeGeometryOf(desc);
        return setup(GemmLikeSource(desc.attributes.precision), GemmLikeBuildOptions(plan, geometry), geometry.groups);
    }
    case ConvolutionPlanType::Direct: break;
    }
    // The geometry feeds both the options and the number of groups. Computing it once keeps the
    // block sizes compiled into the kernel in step with its launch.
    const DirectGeometry geometry = DirectGeometryOf(desc);
    return setup(DirectConvolutionSource, BfyxOsv16BuildOptions(plan, geometry), geometry.groups);
}

} // namespace NUVRA
