/*
 * Writes a pipeline as one flat blob and reads such a blob back into records and fixed-function
 * state. The blob opens with a header whose offsets lead to the blend, raster, depth-stencil,
 * vertex-input and kernel parts, or to the one kernel of a compute pipeline. Within a part nothing
 * marks where an item begins, so the reading functions must take items in exactly the order in
 * which the serializing ones append them. Kinds, counts and command headers from a blob go through
 * Require before the code relies on them. The size bound is computed separately and must be kept
 * in step with the serializers.
 */
#include "pipelines/pipeline_blob.h"

#include "pipelines/compute_pipeline_state.h"
#include "pipelines/element_layout.h"
#include "pipelines/graphics_pipeline_state.h"
#include "pipelines/record_commands.h"
#include "pipelines/view_instancing.h"
#include "shaders/stage_traits.h"

#include <algorithm>

namespace NUVRA {
namespace {

// These sizes belong to the stored format. The items are written back to back with no lengths, so
// a struct that grew or shrank would shift what is read after it in its part.
static_assert(sizeof(BlendStateRecord) + sizeof(BlendEnableStateCommand) == 76);
static_assert(sizeof(ClipperStateCommand) + sizeof(RasterizerStateCommand) + sizeof(TriangleSetupStateCommand) +
                  sizeof(SampleCountStateCommand) + sizeof(SamplePositionsCommand) + sizeof(CoverageMaskCommand) ==
              104);

/// The three flags of a depth-stencil block are stored as whole words.
struct StoredDepthStencil {
    DepthStencilTestCommand command;
    uint32_t stencilActiveAtRef0;
    uint32_t stencilActiveAtRef255;
    uint32_t depthOutputBit;
};
// A command of 16 bytes and three words of 4 bytes make 28, so there is no padding to end up in
// the blob with undefined contents.
static_assert(sizeof(StoredDepthStencil) == 28);

// The fold over the comma operator runs from left to right, so the order of the arguments is the
// order in the blob.
template <class... Records>
void AppendAll(StoredBytes& out, const Records&... records)
{
    (Append(out, BytesOf(records)), ...);
}

// Writes only the part of the layout in use, as ByteSize() gives it, not the full array of
// elements. The steps carry no count of their own; the header stores it.
void AppendVertexInput(StoredBytes& out, const VertexLayoutCommand& layout, std::span<const InstanceStepCommand> steps)
{
    Append(out, BytesOf(layout).first(layout.ByteSize()));
    Append(out, std::as_bytes(steps));
}

StoredBytes SerializeGraphics(const GraphicsPipelineState& pipeline)
{
    const GraphicsPipelineDesc& desc = pipeline.Desc();
    const FixedFunctionState& fixed = pipeline.FixedFunction();
    const GraphicsProgram& program = pipeline.Program();
    const ElementLayout* elementLayout = desc.elementLayout;
    const VertexInputState& input = fixed.vertexInput;
    // The array has a fixed capacity, and only its first instanceStepCount entries are meaningful,
    // so the span stops there.
    const std::span instanceSteps(input.instanceSteps.data(), input.instanceStepCount);

    StoredPipelineHeader header{
        .kind = PipelineKind::Graphics,
        .topologyType = desc.topologyType,
        .renderTargetCount = desc.renderTargetCount,
        .sampleDesc = desc.sampleDesc,
        .sampleMask = desc.sampleMask,
        .stripCut = desc.stripCut,
        .depthStencilFormat = desc.depthStencilFormat,
        .renderTargetFormats = desc.renderTargetFormats,
        .viewInstanceCount = desc.viewInstancing.viewCount,
        .viewLocations = reinterpret_cast<uintptr_t>(desc.viewInstancing.locations),
        .viewFlags = desc.viewInstancing.flags,
        .codeBytes = program.Compile().Totals().codeBytes,
        .dataBytes = program.Compile().Totals().dataBytes,
        .bufferBytes = {program.Memory().Sizes().bufferBytes, program.Memory().Sizes().bufferBytes},
        .secondBuffer = program.Compile().Totals().secondBuffer,
        .vertexLayoutSize = Low32(input.layout.ByteSize()),
        .elementLayoutSize = elementLayout ? Low32(elementLayout->Command().ByteSize()) : 0,
        .instanceStepCount = input.instanceStepCount,
        .elementInstanceStepCount = elementLayout ? Low32(elementLayout->InstanceSteps().size()) : 0,
        .declEntryCount = program.Commands().declEntryCount,
        .stages = program.Stages().Value(),
        .singleSampled = desc.singleSampled,
        .additiveOnly = pipeline.AdditiveOnly(),
        .mode = program.Mode(),
    };

    // Reserves the header's place at the front. The offsets are filled in below as each part is
    // about to be appended, and the finished header is stored over this space at the end.
    StoredBytes blob(sizeof header);
    header.blendOffset = blob.size();
    AppendAll(blob, fixed.blend.record, fixed.blend.command);
    header.rasterOffset = blob.size();
    const RasterBlock& raster = fixed.raster;
    AppendAll(blob, raster.clipper, raster.rasterizer, raster.triangleSetup, raster.sampleCount, raster.samplePositions,
              raster.coverageMask);
    header.depthStencilOffset = blob.size();
    const DepthStencilBlock& depthStencil = fixed.depthStencil;
    AppendAll(blob, StoredDepthStencil{depthStencil.command, depthStencil.stencilActiveAtRef0,
                                       depthStencil.stencilActiveAtRef255, depthStencil.depthOutputBit});

    // The element layout's images are kept for readers that want them; this driver rebuilds from its own.
    header.vertexInputOffset = {blob.size(), blob.size()};
    // Without an element layout both of its sizes in the header are 0, so ReadVertexInput skips
    // nothing and finds the pipeline's own layout at the same offset.
    if (elementLayout != nullptr) {
        AppendVertexInput(blob, elementLayout->Command(), elementLayout->InstanceSteps());
    }
    AppendVertexInput(blob, input.layout, instanceSteps);
    // The zero byte after the mode is part of the format, and ReadVertexInput takes it too.
    AppendAll(blob, input.mode, uint8_t{0});

    // Stages without a kernel get an offset and a record as well, because ReadStoredGraphics reads
    // a record for each stage without looking at the stage mask.
    ForEachStage(program.Kernels(), [&](GraphicsStage stage, const auto& head) {
        header.kernelOffsets[IndexOf(stage)] = blob.size();
        WriteKernel(blob, head);
    });
    // Must come after the last append, when all the offsets are known.
    Store(blob.data(), header);
    return blob;
}

StoredBytes SerializeCompute(const ComputePipelineState& pipeline)
{
    const ComputeProgram& program = pipeline.Program();
    const ComputeKernelHead& head = program.Kernel();
    const ProgramSizes& memory = program.Memory().Sizes();
    // Unlike the graphics header, this one can be complete from the start: the kernel directly
    // follows it, so its offset is the header's size.
    const StoredPipelineHeader header{
        .kind = PipelineKind::Compute,
        .mode = program.Mode(),
        .computeOffset = sizeof(StoredPipelineHeader),
        .computeCodeBytes = program.Sizes().codeBytes,
        .computeBlobBytes = program.Sizes().blobBytes,
        .computeDataSize = head.indirectDataSize,
        .computeDataBytes = program.Sizes().dataBytes,
        .computeBufferBytes = memory.bufferBytes,
        .computeSecondBuffer = memory.secondBuffer,
        .noShader = !HasKernel(head),
        .hashKey = head.info.hash,
    };
    StoredBytes blob;
    Append(blob, BytesOf(header));
    // The data size is passed here and again in ReadStoredCompute, so both sides must use the
    // header's computeDataBytes.
    WriteKernel(blob, head, header.computeDataBytes);
    return blob;
}

void ReadVertexInput(ByteReader reader, const StoredPipelineHeader& header, VertexInputState& input)
{
    // The element layout's images come first and are not used, but they have to be taken so that
    // the reader reaches the pipeline's own layout.
    reader.Take(header.elementLayoutSize);
    reader.Take(header.elementInstanceStepCount, sizeof(InstanceStepCommand));

    const ByteSpan layout = reader.Take(header.vertexLayoutSize);
    // The layout must at least hold its header, or the copy below would read past the end of the
    // part.
    Require(layout.size() >= sizeof input.layout.header);
    input.layout = {};
    // The header is copied alone first, because ByteSize() and ElementCount() are derived from it
    // and are needed to judge the rest.
    std::memcpy(&input.layout.header, layout.data(), sizeof input.layout.header);
    // The size in the blob must agree with the element count, the count must fit the array, and
    // the header must equal the one this driver builds for that count. Only then may the whole
    // layout be copied over the struct.
    Require(input.layout.ByteSize() == layout.size() && input.layout.ElementCount() <= MaxVertexElements &&
            input.layout.header == VertexLayoutCommand(input.layout.ElementCount()).header);
    std::ranges::copy(layout, reinterpret_cast<std::byte*>(&input.layout));

    // Has to precede the copy, which writes as many steps as the blob claims and has no limit of
    // its own.
    Require(header.instanceStepCount <= MaxVertexElements);
    std::ranges::copy(reader.Take(header.instanceStepCount, sizeof(InstanceStepCommand)),
                      reinterpret_cast<std::byte*>(input.instanceSteps.data()));
    input.instanceStepCount = header.instanceStepCount;
    for (const InstanceStepCommand& step : std::span(input.instanceSteps).first(input.instanceStepCount)) {
        // The steps were copied as raw bytes, so each one's command header is checked afterwards.
        RequireOwnHeader<InstanceStepCommand>(&step);
    }
    input.mode = ReadCommand<VertexInputModeCommand>(reader);
    reader.Take(1);
}

// Each part is reached through its own offset, so the parts can be read independently, but the
// items inside one cannot be reordered.
FixedFunctionState ReadFixedFunction(ByteSpan blob, const StoredPipelineHeader& header)
{
    FixedFunctionState fixed;
    ByteReader blend = ByteReader(blob).At(header.blendOffset);
    fixed.blend.record = blend.Read<BlendStateRecord>();
    fixed.blend.command = ReadCommand<BlendEnableStateCommand>(blend);

    ByteReader raster = ByteReader(blob).At(header.rasterOffset);
    fixed.raster.clipper = ReadCommand<ClipperStateCommand>(raster);
    fixed.raster.rasterizer = ReadCommand<RasterizerStateCommand>(raster);
    fixed.raster.triangleSetup = ReadCommand<TriangleSetupStateCommand>(raster);
    fixed.raster.sampleCount = ReadCommand<SampleCountStateCommand>(raster);
    fixed.raster.samplePositions = ReadCommand<SamplePositionsCommand>(raster);
    fixed.raster.coverageMask = ReadCommand<CoverageMaskCommand>(raster);
    // This flag is not stored. It is derived again by comparing the positions with the centered
    // pattern.
    fixed.raster.centerPattern = fixed.raster.samplePositions == SamplePositionsCommand::Centered();

    const auto depthStencil = ByteReader(blob).At(header.depthStencilOffset).Read<StoredDepthStencil>();
    // The command arrives inside a larger struct and not through ReadCommand, so its header is
    // checked explicitly.
    RequireOwnHeader<DepthStencilTestCommand>(&depthStencil.command);
    fixed.depthStencil = {.command = depthStencil.command,
                          .stencilActiveAtRef0 = depthStencil.stencilActiveAtRef0 != 0,
                          .stencilActiveAtRef255 = depthStencil.stencilActiveAtRef255 != 0,
                          .depthOutputBit = depthStencil.depthOutputBit != 0};

    // The header has two vertex-input offsets, which SerializeGraphics sets to the same position;
    // the first is used here.
    ReadVertexInput(ByteReader(blob).At(header.vertexInputOffset[0]), header, fixed.vertexInput);
    return fixed;
}

/// The kernel binaries of a record, and 12 and 39 bytes for each of its constant locations and reads.
template <class Head>
uint64_t KernelPartsBound(const Head& head)
{
    // The 64-bit factors widen the products before they can overflow. With 3 locations, 2 reads
    // and 1000 bytes of code the result is 36 + 78 + 1000 = 1114.
    uint64_t size = head.constants.locations.count * uint64_t{12} + head.info.usage.count * uint64_t{39};
    for (const KernelCode& code : CodeOf(head)) {
        size += code.count;
    }
    return size;
}

uint64_t GraphicsBound(const GraphicsPipelineState& pipeline)
{
    constexpr uint64_t Fixed = 4456;
    constexpr uint64_t ModeAndReservedByte = 9;
    const VertexInputState& input = pipeline.FixedFunction().vertexInput;
    const ElementLayout* elementLayout = pipeline.Desc().elementLayout;
    // Follows the variable parts that SerializeGraphics appends, so a new part there needs a term
    // here. The data bytes are added once for the whole pipeline, since KernelPartsBound does not
    // count them.
    uint64_t size = Fixed + input.layout.ByteSize() + input.instanceStepCount * sizeof(InstanceStepCommand) +
                    ModeAndReservedByte + pipeline.Program().Compile().Totals().dataBytes;
    if (elementLayout != nullptr) {
        size += elementLayout->Command().ByteSize() + elementLayout->InstanceSteps().size_bytes();
    }
    ForEachStage(pipeline.Program().Kernels(),
                 [&](GraphicsStage, const auto& head) { size += KernelPartsBound(head); });
    return size;
}

// KernelPartsBound covers neither the shader data nor the program's data bytes, so both are added
// here.
uint64_t ComputeBound(const ComputePipelineState& pipeline)
{
    constexpr uint64_t Fixed = 727;
    const ComputeProgram& program = pipeline.Program();
    const ComputeKernelHead& head = program.Kernel();
    return Fixed + KernelPartsBound(head) + head.constants.shaderData.count + program.Sizes().dataBytes;
}

} // namespace

// Also serializes the pipeline just to measure it, so a call costs at least as much as
// SerializePipeline. If the estimate is 9000 bytes and the real blob has 9400, the result is 9400.
uint64_t SerializedPipelineBound(const PipelineState& pipeline)
{
    const auto* graphics = PipelineAs<GraphicsPipelineState>(&pipeline);
    const uint64_t bound = graphics != nullptr ? GraphicsBound(*graphics)
                                               : ComputeBound(Required(PipelineAs<ComputePipelineState>(&pipeline)));
    // The application's buffer is as large as this, so even a record whose parts the bound misjudges, one loaded
    // from a blob, must fit.
    return std::max<uint64_t>(bound, SerializePipeline(pipeline).size());
}

StoredBytes SerializePipeline(const PipelineState& pipeline)
{
    // A pipeline that is not graphics has to be compute, which Required enforces below.
    if (const auto* graphics = PipelineAs<GraphicsPipelineState>(&pipeline)) {
        return SerializeGraphics(*graphics);
    }
    return SerializeCompute(Required(PipelineAs<ComputePipelineState>(&pipeline)));
}

// Does not look at the kind, so callers must check it before they use fields that belong to one
// kind of pipeline.
StoredPipelineHeader ReadStoredHeader(ByteSpan blob)
{
    return ByteReader(blob).Read<StoredPipelineHeader>();
}

StoredGraphicsPipeline ReadStoredGraphics(ByteSpan blob, const RootSignatureLayout* layout)
{
    StoredGraphicsPipeline stored{.header = ReadStoredHeader(blob)};
    const StoredPipelineHeader& header = stored.header;
    // The kind comes first because the graphics offsets mean nothing in a compute blob. The target
    // and view counts are limited here, before the header is handed to the caller.
    Require(header.kind == PipelineKind::Graphics && header.renderTargetCount <= MaxRenderTargets &&
            header.viewInstanceCount <= ActiveViews::Most);
    stored.fixed = ReadFixedFunction(blob, header);

    ForEachStage(stored.kernels.kernels, [&](GraphicsStage stage, auto& head) {
        ByteReader reader = ByteReader(blob).At(header.kernelOffsets[IndexOf(stage)]);
        stored.kernels.parts[IndexOf(stage)] = ReadKernel(reader, head);
        // Each stage's record is checked against the root signature layout as it is read, so one
        // stage that does not fit rejects the whole pipeline.
        Require(FitsLayout(head, layout));
    });
    return stored;
}

StoredComputePipeline ReadStoredCompute(ByteSpan blob, const RootSignatureLayout* layout)
{
    const StoredPipelineHeader header = ReadStoredHeader(blob);
    Require(header.kind == PipelineKind::Compute);
    ByteReader reader = ByteReader(blob).At(header.computeOffset);
    ComputeKernelOutput output{};
    LoadedParts parts = ReadKernel(reader, output.head, header.computeDataBytes);
    // A null layout skips the check, so a caller without one gets the kernel unmatched against any
    // root signature.
    Require(layout == nullptr || FitsLayout(output.head, layout));
    return {header, {output, std::move(parts)}};
}

// Returns a reader placed at the stage's record without parsing it. Compute records also need
// their data size, which is passed along from the header.
StoredShaderRecord StoredShaderRecordOf(ByteSpan blob, ShaderStage stage)
{
    const StoredPipelineHeader header = ReadStoredHeader(blob);
    if (stage == ShaderStage::Compute) {
        Require(header.kind == PipelineKind::Compute);
        return {ByteReader(blob).At(header.computeOffset), header.computeDataBytes};
    }
    // Neither kind of blob has a record for these stages, so the answer is an empty reader and not
    // an error.
    if (stage == ShaderStage::Mesh || stage == ShaderStage::Amplification) {
        return {ByteReader(ByteSpan{})};
    }
    Require(header.kind == PipelineKind::Graphics);
    // Finds the graphics stage whose shader stage matches, and the result is dereferenced
    // directly, so the stage must be one that GraphicsStages covers.
    const auto graphics = std::ranges::find(GraphicsStages, stage, ShaderStageOf);
    return {ByteReader(blob).At(header.kernelOffsets[IndexOf(*graphics)])};
}

} // namespace NUVRA
