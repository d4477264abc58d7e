/*
 * Builds the four blocks of commands that surround the shader stages. Each builder starts from a
 * copy of what its state object holds, or from defaults when the description has none, and then
 * changes that copy to suit the compiled kernels, so state objects shared between pipelines stay
 * as they were. The blend builder also looks for an extension request, which therefore has to be
 * parked still when this runs.
 */
#include "pipelines/fixed_function_state.h"

#include "pipelines/element_layout.h"
#include "pipelines/graphics_pipeline_desc.h"
#include "pipelines/graphics_program.h"
#include "platform/extension_request.h"

#include <algorithm>
#include <bit>

namespace NUVRA {
namespace {

/// Keeps only the elements that the vertex kernel reads, closed up.
void CompactElements(VertexInputState& input, const ElementLayout& layout, uint32_t useMask)
{
    const auto isUsed = [&](uint32_t element) { return (useMask >> element & 1) != 0; };
    // Counts the used elements below this one: with a mask of 0b1101, element 3 gets
    // popcount(0b1101 & 0b0111) = 2, while elements 0 and 2 get 0 and 1.
    const auto slotOf = [&](uint32_t element) { return std::popcount(useMask & ((1u << element) - 1)); };
    const auto count = static_cast<uint32_t>(std::popcount(useMask));

    input.layout = VertexLayoutCommand(count);
    // A mask bit for which the layout has no element keeps this invalid entry, so the elements
    // after it still land in their slots.
    std::fill_n(input.layout.elements.begin(), count, VertexElement::Unused().Set(VertexElement::Valid, false));
    for (uint32_t element = 0; element < layout.Command().ElementCount(); ++element) {
        if (isUsed(element)) {
            input.layout.elements[slotOf(element)] = layout.Command().elements[element];
        }
    }

    uint32_t filled = 0;
    for (InstanceStepCommand step : layout.InstanceSteps()) {
        if (const uint32_t element = step.Get(InstanceStepCommand::Element); isUsed(element)) {
            input.instanceSteps[filled++] = step.Set(InstanceStepCommand::Element, slotOf(element));
        }
    }
    // Used elements without an instance step leave places at the end. These become no-operations,
    // because the count below covers them too.
    for (; filled < count; ++filled) {
        input.instanceSteps[filled].TurnIntoNoOperations();
    }
    input.instanceStepCount = count;
}

VertexInputState InitVertexInputState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    VertexInputState input;
    if (desc.elementLayout == nullptr) {
        // The hardware fetches at least one element.
        input.layout = VertexLayoutCommand(1);
        input.layout.elements[0] = VertexElement::Unused();
        input.instanceStepCount = 1;
    } else if (program.ElementUseMask() == 0) {
        // With an empty mask the whole layout is taken over. ElementLayout admits at most
        // MaxVertexElements elements, so its steps fit the array.
        input.layout = desc.elementLayout->Command();
        std::ranges::copy(desc.elementLayout->InstanceSteps(), input.instanceSteps.begin());
        input.instanceStepCount = Low32(desc.elementLayout->InstanceSteps().size());
    } else {
        CompactElements(input, *desc.elementLayout, program.ElementUseMask());
    }

    if (desc.stripCut == StripCut::Index16 || desc.stripCut == StripCut::Index32) {
        input.mode.Set(VertexInputModeCommand::CutEnable, true);
        // The cut index is the largest value of the index type, 0xFFFF or 0xFFFFFFFF. Without a
        // strip cut the mode keeps its default.
        input.mode.Set(VertexInputModeCommand::CutIndex, desc.stripCut == StripCut::Index16 ? UINT16_MAX : UINT32_MAX);
    }
    return input;
}

void FitClipper(ClipperStateCommand& clipper, const GraphicsProgram& program)
{
    using Clipper = ClipperStateCommand;
    constexpr uint32_t LastViewport = 15;

    // In pipeline order, so that the last stage decides about the slice.
    const auto follow = [&](GraphicsStage stage, RasterOutputs outputs) {
        // An absent stage changes nothing. If the vertex stage writes a target index and a
        // geometry stage after it does not, the first slice ends up forced. The viewport limit
        // behaves differently: once a stage has raised it to 15, no later stage lowers it.
        if (program.Has(stage)) {
            clipper.Set(Clipper::ForceFirstSlice, !outputs.writesRenderTargetIndex);
            if (outputs.writesViewportIndex) {
                clipper.Set(Clipper::MaxViewportIndex, LastViewport);
            }
        }
    };
    const GraphicsKernels& kernels = program.Kernels();
    follow(GraphicsStage::Vertex, kernels.vertex.rasterOutputs);
    follow(GraphicsStage::Domain, kernels.domain.rasterOutputs);
    follow(GraphicsStage::Geometry, kernels.geometry.rasterOutputs);
    clipper.Set(Clipper::LinearInterpolation, kernels.pixel.usesNonPerspectiveInterpolation != 0);
}

RasterBlock InitRasterState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    constexpr uint32_t StandardPatternQuality = 0xFFFFFFFF;

    RasterBlock raster{desc.rasterizer ? desc.rasterizer->Commands() : RasterizerCommands{}};
    FitClipper(raster.clipper, program);

    const auto [sampleCount, quality] = desc.sampleDesc;
    const uint32_t forcedSamples = raster.rasterizer.Get(RasterizerStateCommand::ForcedSampleCount);
    raster.sampleCount = SampleCountStateCommand(sampleCount);
    if (sampleCount > 1 || forcedSamples > 1) {
        raster.rasterizer.Set(RasterizerStateCommand::SmoothLines, false);
    }
    // Quality 0 and the standard-pattern value 0xFFFFFFFF keep the standard positions that
    // RasterBlock starts with, and so does a forced sample count. A quality of 1 without a forced
    // count gives the centred pattern.
    raster.centerPattern = quality != 0 && quality != StandardPatternQuality && forcedSamples == 0;
    if (raster.centerPattern) {
        raster.samplePositions = SamplePositionsCommand::Centered();
    }

    // A kernel that runs only for its writes to memory needs one sample to be launched at all.
    const PixelShaderTraitsCommand& traits = program.Commands().pixelTraits;
    const bool onlyWritesMemory =
        traits.Has(PixelShaderTraitsCommand::WritesMemory) && traits.Has(PixelShaderTraitsCommand::WritesNoTarget);
    raster.coverageMask = CoverageMaskCommand(desc.sampleMask == 0 && onlyWritesMemory ? 1 : desc.sampleMask);
    return raster;
}

void MaskUnusedTargets(BlendBlock& blend, uint32_t targetCount)
{
    bool anyWritten = false;
    for (uint32_t index = 0; index < MaxRenderTargets; ++index) {
        BlendEntry& target = blend.record.targets[index];
        // With a target count of 2, targets 2 and up lose all their channels. The flag is gathered
        // after this step, so it reflects the final masks, and a count of 0 gives false.
        if (index >= targetCount) {
            target.Set(BlendEntry::DisabledChannels, BlendEntry::AllChannels);
        }
        anyWritten |= target.Get(BlendEntry::DisabledChannels) != BlendEntry::AllChannels;
    }
    blend.command.Set(BlendEnableStateCommand::AnyTargetWritten, anyWritten);
}

/// For a kernel that has worked its second output into the first.
void FoldSecondSource(BlendBlock& blend)
{
    // Direct3D allows second-source factors on target 0 only, so the other targets need no look. A
    // destination factor that does not use the second source stays as it is.
    BlendEntry& first = blend.record.targets[0];
    const auto replace = [&](BlendWeight inRecord, BlendWeight inCommand) {
        first.Set(BlendEntry::DestinationColorFactor, inRecord);
        blend.command.Set(BlendEnableStateCommand::DestinationColorFactor, inCommand);
    };
    const auto factor = first.Get<BlendWeight>(BlendEntry::DestinationColorFactor);
    if (factor == BlendWeight::InverseSecondSourceColor) {
        replace(BlendWeight::Zero, BlendWeight::One);
    } else if (factor == BlendWeight::SecondSourceColor) {
        replace(BlendWeight::One, BlendWeight::SourceColor);
    }
}

BlendBlock InitBlendState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    if (desc.blend == nullptr) {
        return {.command = BlendEnableStateCommand::Default()};
    }
    // The compiled program may bring a blend description of its own, which then takes precedence
    // over that of the state object.
    const std::optional<BlendDesc>& reduced = program.Compile().ReducedBlend();
    BlendBlock blend = reduced ? BlendState(*reduced).Block() : desc.blend->Block();

    // The shaders of an extension request may write targets that the description does not count.
    if (!ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders)) {
        MaskUnusedTargets(blend, desc.renderTargetCount);
    }
    if (program.Kernels().pixel.foldsSecondSource) {
        FoldSecondSource(blend);
    }
    return blend;
}

/// Whether the stencil buffer would show that a pixel of equal depth now fails.
bool StencilFollowsDepthTest(const DepthStencilTestCommand& command)
{
    using Command = DepthStencilTestCommand;
    // A strict test moves pixels of equal depth from the pass operation to the depth-fail
    // operation. The stencil buffer can show this when a pass operation is lost or a depth-fail
    // operation now runs, and only while both stencil test and stencil writes are on.
    const bool onPass = command.Has(Command::Front.pass) || command.Has(Command::Back.pass);
    const bool onDepthFail = command.Has(Command::Front.depthFail) || command.Has(Command::Back.depthFail);
    const bool frontTests = command.Get<TestFunction>(Command::Front.function) != TestFunction::Always;
    return command.Has(Command::StencilTest) && command.Has(Command::StencilWrite) &&
           (onPass || (frontTests && onDepthFail));
}

void MakeDepthTestStrict(DepthStencilTestCommand& command)
{
    using Command = DepthStencilTestCommand;
    if (!command.Has(Command::DepthTest) || StencilFollowsDepthTest(command)) {
        return;
    }
    const auto function = command.Get<TestFunction>(Command::DepthFunction);
    // These two accept equal depth and have a strict counterpart. Equal and Always accept it too
    // but have none, so they stay.
    if (function == TestFunction::LessEqual) {
        command.Set(Command::DepthFunction, TestFunction::Less);
    } else if (function == TestFunction::GreaterEqual) {
        command.Set(Command::DepthFunction, TestFunction::Greater);
    }
}

DepthStencilBlock InitDepthStencilState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    // Without a state object the default block is returned as it is, and neither of the kernel
    // traits below is applied.
    if (desc.depthStencil == nullptr) {
        return {};
    }
    DepthStencilBlock block = desc.depthStencil->Block();
    block.depthOutputBit = program.Commands().pixelTraits.Has(PixelShaderTraitsCommand::DepthOutput);
    if (program.Kernels().pixel.needsStrictDepthTest) {
        MakeDepthTestStrict(block.command);
    }
    return block;
}

} // namespace

FixedFunctionState BuildFixedFunctionState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    return {InitVertexInputState(desc, program), InitRasterState(desc, program), InitBlendState(desc, program),
            InitDepthStencilState(desc, program)};
}

} // namespace NUVRA
