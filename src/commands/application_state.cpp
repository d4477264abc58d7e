#include "commands/application_state.h"

#include "base/exception.h"
#include "commands/command_list.h"
#include "commands/surface_tables.h"
#include "hw/dynamic_state.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/vertex_commands.h"
#include "pipelines/graphics_pipeline_state.h"

#include <bit>
#include <cmath>

namespace NUVRA {
namespace {

// Where the adapter asks for it, viewports are kept inside a depth buffer that is used for its stencil only.
constexpr RecordFlag ViewportClampWorkaround{976, 6};

// The runtime passes no topology above this, nor more viewports or scissors than there are records for.
constexpr uint32_t MaxTopology = 64;
constexpr uint32_t MaxScissorCoordinate = ScissorRectRecord::MaxCoordinate;
constexpr float GuardBandLimit = 32768.0f;

constexpr std::array<uint8_t, MaxTopology + 1> TopologyCodes = [] {
    std::array<uint8_t, MaxTopology + 1> codes{};
    codes.fill(static_cast<uint8_t>(Topology::PointList));
    for (uint32_t t = 2; t <= 5; ++t) {
        codes[t] = static_cast<uint8_t>(t);
    }
    for (uint32_t t = 10; t <= 13; ++t) {
        codes[t] = static_cast<uint8_t>(t - 1);
    }
    for (uint32_t t = 33; t <= MaxTopology; ++t) {
        codes[t] = static_cast<uint8_t>(t - 1);
    }
    return codes;
}();

IndexSize IndexSizeOf(uint32_t format)
{
    switch (static_cast<DxgiFormat>(format)) {
    case DxgiFormat::R32_UINT: return IndexSize::Dword;
    case DxgiFormat::R16_UINT: return IndexSize::Word;
    default: return IndexSize::Byte;
    }
}

/// The dynamic-state arena holds an array for each viewport while the application binds, and only what was given
/// while an internal operation does.
uint32_t RecordCount(const CommandList& list, uint32_t count)
{
    return list.bindings.ApplicationIsActive() ? MaxViewports : count;
}

bool StencilOnlyTest(const CommandList& list)
{
    const std::optional<DepthStencilTestCommand>& test = list.lastDepthStencilTest;
    return test && test->Has(DepthStencilTestCommand::StencilTest) && !test->Has(DepthStencilTestCommand::DepthTest);
}

void ClampViewport(const DepthSurfaceCommand& depth, Viewport& viewport)
{
    const auto width = static_cast<float>(depth.Get(DepthSurfaceCommand::WidthMinusOne) + 1);
    const auto height = static_cast<float>(depth.Get(DepthSurfaceCommand::HeightMinusOne) + 1);
    if (viewport.topLeftX + viewport.width > width) {
        viewport.width = width <= viewport.topLeftX ? 0.0f : width - viewport.topLeftX;
    }
    if (viewport.topLeftY + viewport.height > height) {
        viewport.height = viewport.topLeftY >= height ? 0.0f : height - viewport.topLeftY;
    }
}

ViewportRecord RecordOf(const Viewport& v)
{
    ViewportRecord record;
    record.scaleX = v.width * 0.5f;
    record.scaleY = v.height * -0.5f;
    record.scaleZ = v.maxDepth - v.minDepth;
    record.offsetX = v.topLeftX + v.width * 0.5f;
    record.offsetY = v.topLeftY + v.height * 0.5f;
    record.offsetZ = v.minDepth;
    if (v.width != 0.0f && v.height != 0.0f) {
        const float d = v.height < 0 ? v.height * 0.5f : v.height * -0.5f;
        record.guardBandMinX = -(GuardBandLimit - record.offsetX) / record.scaleX;
        record.guardBandMaxX = (GuardBandLimit - record.offsetX) / record.scaleX;
        record.guardBandMinY = (GuardBandLimit - record.offsetY) / d;
        record.guardBandMaxY = -(GuardBandLimit - record.offsetY) / d;
    }
    const bool flipped = v.height < 0;
    record.minX = v.topLeftX;
    record.maxX = v.topLeftX + v.width - 1.0f;
    record.minY = flipped ? v.topLeftY + v.height : v.topLeftY;
    record.maxY = (flipped ? v.topLeftY : v.topLeftY + v.height) - 1.0f;
    return record;
}

ScissorRectRecord RecordOf(const Rect& r)
{
    const auto clamp = [](int32_t value) {
        return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, MaxScissorCoordinate));
    };
    const bool valid = r.right >= 0 && r.bottom >= 0 && r.left <= static_cast<int32_t>(MaxScissorCoordinate) &&
                       r.top <= static_cast<int32_t>(MaxScissorCoordinate) && r.right > r.left && r.bottom > r.top;
    if (!valid) {
        return ScissorRectRecord::Empty();
    }
    return {clamp(r.left), clamp(r.top), clamp(r.right - 1), clamp(r.bottom - 1)};
}

void WriteScissorRects(CommandList& list, uint32_t count, const Rect* rectangles)
{
    const uint32_t n = RecordCount(list, count);
    const BlockLocation records =
        list.arenas.dynamicState.Allocate(n * sizeof(ScissorRectRecord), ViewportRecord::Alignment);
    for (uint32_t i = 0; i < n; ++i) {
        const ScissorRectRecord record = rectangles && i < count ? RecordOf(rectangles[i]) : ScissorRectRecord{};
        Store(records.cpuPointer + i * sizeof record, record);
    }
    list.Stream3d().Emit(ScissorRectsPointerCommand(records.heapAddress));
}

struct TargetSize {
    uint32_t width;
    uint32_t height;
};

std::optional<TargetSize> ScissorTarget(const CommandList& list)
{
    const auto size = [](uint32_t widthMinusOne, uint32_t heightMinusOne, uint32_t lod) {
        return TargetSize{std::max((widthMinusOne + 1) >> lod, 1u), std::max((heightMinusOne + 1) >> lod, 1u)};
    };
    const SavedApplicationState& saved = list.saved;
    if (saved.depthStencilPresent) {
        const DepthSurfaceCommand& depth = saved.depthStencil.depth;
        return size(depth.Get(DepthSurfaceCommand::WidthMinusOne), depth.Get(DepthSurfaceCommand::HeightMinusOne),
                    depth.Get(DepthSurfaceCommand::Mip));
    }
    for (uint32_t i = 0; i < saved.renderTargetCount; ++i) {
        const SurfaceState& surface = saved.renderTargets[i].surface;
        if (surface.Get<SurfaceType>(SurfaceState::Type) != SurfaceType::Null) {
            return size(surface.Get(SurfaceState::WidthMinusOne), surface.Get(SurfaceState::HeightMinusOne),
                        surface.Get(SurfaceState::TargetMip));
        }
    }
    return std::nullopt;
}

/// Returns whether it wrote the scissors.
bool ClampScissorsToTarget(CommandList& list)
{
    RasterState& raster = list.raster;
    raster.scissorsClamped = false;
    const GraphicsPipelineState* const pipeline = list.bindings.Active().graphicsPipeline;
    const bool allowed = !pipeline || !pipeline->Plan().forbidsScissorClamp;
    const std::optional<TargetSize> target = ScissorTarget(list);
    if (!allowed || !target ||
        (target->width >= raster.largestScissorRight && target->height >= raster.largestScissorBottom)) {
        return false;
    }
    const SavedApplicationState& saved = list.saved;
    std::array<Rect, MaxViewports> clamped = saved.scissors;
    for (Rect& r : clamped) {
        r.right = std::min(r.right, static_cast<int32_t>(target->width));
        r.bottom = std::min(r.bottom, static_cast<int32_t>(target->height));
    }
    WriteScissorRects(list, saved.scissorCount, clamped.data());
    list.restoreMask.Clear(Restore::Scissors);
    raster.scissorsClamped = true;
    return true;
}

void EmitViewportState(CommandList& list, uint32_t count, Viewport* viewports, bool clampToDepthBuffer)
{
    RasterState& raster = list.raster;
    raster.largestViewportRight = 0;
    raster.largestViewportBottom = 0;
    const uint32_t n = RecordCount(list, count);
    const bool workaround = list.Services().adapter.record.Has(ViewportClampWorkaround);
    const DepthSurfaceCommand& depth = list.saved.depthStencil.depth;
    const bool clamp = workaround && clampToDepthBuffer && StencilOnlyTest(list) &&
                       depth.Get(DepthSurfaceCommand::WidthMinusOne) != 0 &&
                       depth.Get(DepthSurfaceCommand::HeightMinusOne) != 0;

    RecordingArena& arena = list.arenas.dynamicState;
    const BlockLocation records = arena.Allocate(n * sizeof(ViewportRecord), ViewportRecord::Alignment);
    for (uint32_t i = 0; i < n; ++i) {
        ViewportRecord record;
        if (viewports && i < count) {
            Viewport& viewport = viewports[i];
            if (workaround) {
                raster.largestViewportRight = std::max(
                    raster.largestViewportRight, static_cast<uint32_t>(std::trunc(viewport.topLeftX + viewport.width)));
                raster.largestViewportBottom =
                    std::max(raster.largestViewportBottom,
                             static_cast<uint32_t>(std::trunc(viewport.topLeftY + viewport.height)));
                if (clamp) {
                    ClampViewport(depth, viewport);
                }
            }
            record = RecordOf(viewport);
        }
        Store(records.cpuPointer + i * sizeof record, record);
    }

    const BlockLocation ranges = arena.Allocate(n * sizeof(DepthRangeRecord), DepthRangeRecord::Alignment);
    for (uint32_t i = 0; i < n; ++i) {
        const DepthRangeRecord range = viewports && i < count
                                           ? DepthRangeRecord{viewports[i].minDepth, viewports[i].maxDepth}
                                           : DepthRangeRecord{};
        Store(ranges.cpuPointer + i * sizeof range, range);
    }
    list.Stream3d().Emit(ViewportTransformPointerCommand(records.heapAddress),
                         DepthRangePointerCommand(ranges.heapAddress));
}

void MarkCompressedRenderTarget(CommandStream& stream, const RtvDescriptor& target)
{
    if (target.clearValueAddress == 0 ||
        target.surface.Get<AuxMode>(SurfaceState::AuxiliaryMode) != AuxMode::CompressedColor) {
        return;
    }
    // The short form of the command, without the high dword.
    constexpr size_t Size = 4 * sizeof(uint32_t);
    const auto write = [&](uint64_t address, uint32_t value) {
        MemoryWriteImmCommand command(address, value);
        command.Set(MemoryWriteImmCommand::Length, 2);
        std::memcpy(stream.Reserve(Size).cpuPointer, command.dwords.data(), Size);
    };
    write(target.clearValueAddress + offsetof(AuxStateRecord, compressed), 1);
    write(target.clearValueAddress + offsetof(AuxStateRecord, surfaceDescription),
          target.surface.Get(SurfaceState::Description));
}

/// The copy puts the resource's clear value into the command that follows the jump, once the GPU gets there.
void EmitTrackedDepthClearValue(CommandStream& stream, const DsvDescriptor& depthStencil)
{
    constexpr size_t Size = sizeof(MemoryCopyCommand) + sizeof(BatchJumpCommand) + sizeof(DepthClearValueCommand);
    const BlockLocation place = stream.Reserve(Size);
    const uint64_t clearCommand = place.heapAddress + sizeof(MemoryCopyCommand) + sizeof(BatchJumpCommand);
    const MemoryCopyCommand copy(clearCommand + sizeof(uint32_t), depthStencil.clearValueAddress);
    const BatchJumpCommand jump(clearCommand);
    const DepthClearValueCommand clear = DepthClearValueCommand{}.Set(DepthClearValueCommand::Valid, true);
    Store(place.cpuPointer, copy);
    Store(place.cpuPointer + sizeof copy, jump);
    Store(place.cpuPointer + sizeof copy + sizeof jump, clear);
}

/// Unlike the depth commands around it, it goes into the stream of the current mode.
void EmitPreDepthHierarchySync(CommandList& list)
{
    if (list.Services().adapter.record.Has(AdapterFlag::PreDrawSync)) {
        const uint64_t scratch = list.Services().pools.postSyncPage.Address();
        list.CurrentStream().Emit(PipelineSyncCommand(Flags<Sync>{}, PostSync::WriteImmediate, scratch));
    }
}

void EmitDepthStencilSurfaces(CommandList& list, const CpuDescriptorHandle* depthStencil)
{
    CommandStream& stream = list.Stream3d();
    if (!depthStencil) {
        stream.Emit(DepthSurfaceCommand::Null(), StencilSurfaceCommand{});
        EmitPreDepthHierarchySync(list);
        stream.Emit(DepthHierarchySurfaceCommand{});
        return;
    }
    const DsvDescriptor descriptor = DsvDescriptor::At(*depthStencil);
    if (descriptor.clearValueAddress != 0) {
        EmitTrackedDepthClearValue(stream, descriptor);
        list.targets.trackedDepthStencil = descriptor;
    } else {
        stream.Emit(DepthClearValueCommand{}
                        .Set(DepthClearValueCommand::Value, descriptor.clearValue.depthStencil.depth)
                        .Set(DepthClearValueCommand::Valid, true));
    }
    stream.Emit(descriptor.depth, descriptor.stencil);
    EmitPreDepthHierarchySync(list);
    stream.Emit(descriptor.hierarchy);
}

uint32_t SampleCountCodeOfPipeline(const CommandList& list)
{
    const auto* const pipeline = PipelineAs<GraphicsPipelineState>(list.currentPipeline);
    return pipeline ? std::bit_width(std::max(pipeline->Desc().sampleDesc.count, 1u)) - 1 : 0;
}

/// Reports a failure of one part of the state and goes on with the next, whose bit stays set.
template <class Write>
void Reissue(CommandList& list, Flags<Restore> part, Write&& write)
{
    if (!list.restoreMask.HasAny(part)) {
        return;
    }
    try {
        write();
    } catch (const Exception& failure) {
        ReportError(list, failure.Code());
    }
}

} // namespace

void SetTopology(CommandList& list, uint32_t topology)
{
    list.Stream3d().Emit(PrimitiveTopologyCommand(static_cast<Topology>(TopologyCodes[topology])));
    list.currentTopology = topology;
    list.restoreMask.Clear(Restore::Topology);
}

void SetIndexBuffer(CommandList& list, const IndexBufferView* view)
{
    IndexBufferBindCommand command;
    if (view && view->format != 0) {
        command.Set(IndexBufferBindCommand::CachePolicy,
                    list.Services().adapter.rla.CachePolicy(RlaUsage::VertexBuffer));
        command.Set(IndexBufferBindCommand::Format, IndexSizeOf(view->format));
        command.Set(IndexBufferBindCommand::Address, view->address).Set(IndexBufferBindCommand::Size, view->size);
    }
    list.lastIndexBufferCommand = list.Stream3d().EmitLocated(command);
}

void SetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views)
{
    if (count == 0) {
        return;
    }
    const uint32_t cachePolicy = list.Services().adapter.rla.CachePolicy(RlaUsage::InternalVertices);
    std::byte* const command = list.Stream3d().Reserve(sizeof(uint32_t) + count * sizeof(VertexBufferState)).cpuPointer;
    Store(command, VertexBufferBindCommand::HeaderFor(count));
    for (uint32_t i = 0; i < count; ++i) {
        VertexBufferState state(startSlot + i);
        if (!views) {
            state.Set(VertexBufferState::IsNull, true);
        } else {
            const VertexBufferView& view = views[i];
            state.Set(VertexBufferState::IsNull, view.size == 0).Set(VertexBufferState::CachePolicy, cachePolicy);
            state.Set(VertexBufferState::Pitch, view.stride).Set(VertexBufferState::Address, view.address);
            state.Set(VertexBufferState::Size, view.size);
        }
        Store(command + sizeof(uint32_t) + i * sizeof state, state);
    }
    if (startSlot == 0) {
        list.restoreMask.Clear(Restore::VertexBuffer0);
    }
}

void SetViewports(CommandList& list, uint32_t count, Viewport* viewports, bool clampToDepthBuffer)
{
    EmitViewportState(list, count, viewports, clampToDepthBuffer);
    list.restoreMask.Clear(Restore::Viewports);
}

void SetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles, bool reissuing)
{
    if (count == 0 || reissuing) {
        if (count == 0 || !ClampScissorsToTarget(list)) {
            WriteScissorRects(list, count, rectangles);
            list.restoreMask.Clear(Restore::Scissors);
        }
        return;
    }
    RasterState& raster = list.raster;
    list.restoreMask.Set(Restore::Scissors);
    raster.largestScissorRight = 0;
    raster.largestScissorBottom = 0;
    for (const Rect& r : std::span(list.saved.scissors).first(list.saved.scissorCount)) {
        raster.largestScissorRight = std::max(raster.largestScissorRight, static_cast<uint32_t>(std::max(r.right, 0)));
        raster.largestScissorBottom =
            std::max(raster.largestScissorBottom, static_cast<uint32_t>(std::max(r.bottom, 0)));
    }
}

void SetBlendFactor(CommandList& list, const std::array<float, 4>& factor)
{
    const BlendConstantsRecord record{.blendFactor = factor};
    const BlockLocation location = list.arenas.dynamicState.Place(record, BlendConstantsRecord::Alignment);
    list.Stream3d().Emit(BlendConstantsPointerCommand(location.heapAddress));
    list.restoreMask.Clear(Restore::BlendFactor);
}

void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, const SamplePosition* positions)
{
    SamplePositionsCommand command = SamplePositionsCommand::Centered();
    list.samplePositionsChanged = true;
    if (samplesPerPixel == 0) {
        command = SamplePositionsCommand::Standard();
        list.samplePositionsChanged = false;
    } else if (std::has_single_bit(samplesPerPixel) && samplesPerPixel <= 16 && positions) {
        for (uint32_t sample = 0; sample < samplesPerPixel; ++sample) {
            command.SetPosition(samplesPerPixel, sample, positions[sample].x, positions[sample].y);
        }
    }
    list.Stream3d().Emit(command);
}

void SetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets, bool singleHandleRange,
                      const CpuDescriptorHandle* depthStencil)
{
    constexpr uint32_t TableEntries = 10;
    constexpr uint32_t SampleCountEntry = 8;
    TargetBindings& bindings = list.targets;
    const uint32_t bound = targets ? std::min(count, MaxRenderTargets) : 0;
    const BlockLocation table = ReserveGraphicsSurfaceTable(list, bound, TableEntries);

    CommandStream& stream = list.Stream3d();
    std::array<SurfaceTableEntry, TableEntries> entries{};
    bindings.firstRenderTarget = {};
    for (uint32_t i = 0; i < bound; ++i) {
        const std::byte* stored = singleHandleRange ? targets[0] + size_t{i} * RtvDescriptor::StoredSize : targets[i];
        const RtvDescriptor target = RtvDescriptor::At(stored);
        const BlockLocation surface = PlaceSurfaceState(list, target.surface);
        if (i == 0) {
            bindings.firstRenderTarget = surface;
        }
        MarkCompressedRenderTarget(stream, target);
        entries[i] = SurfaceTableEntryAt(surface.chunkOffset);
    }
    entries[SampleCountEntry] = static_cast<SurfaceTableEntry>(SampleCountCodeOfPipeline(list));
    list.surfaceTableEntry8Stale = false;
    Store(table.cpuPointer, entries);
    bindings.renderTargetTable = table;
    stream.Emit(SurfaceTablePointerCommand(GraphicsStage::Pixel, table.chunkOffset));

    if (list.bindings.ApplicationIsActive()) {
        EmitDepthStencilSurfaces(list, depthStencil);
    }
    list.restoreMask.Clear(Restore::RenderTargets | Restore::DepthStencil);
    list.restoreMask.Set(Restore::Scissors);
}

void SetStreamOutputTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views)
{
    using Buffer = StreamOutputBufferCommand;
    const uint32_t cachePolicy = list.Services().adapter.rla.CachePolicy(RlaUsage::StreamOutput);
    TargetBindings& bindings = list.targets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = (startSlot + i) % StreamOutputSlots;
        Buffer command = Buffer{}.Set(Buffer::Slot, slot).Set(Buffer::CachePolicy, cachePolicy);
        const StreamOutputBufferView* view = views ? &views[i] : nullptr;
        // Fewer than four bytes would leave a buffer of -1 dwords, which the GPU reads as 4 GB.
        const bool enabled = view && view->address != 0 && Low32(view->size) >= sizeof(uint32_t);
        if (enabled) {
            command.Set(Buffer::Enable, true).Set(Buffer::WriteFilledSize, true);
            command.Set(Buffer::HasFilledSizeAddress, true).Set(Buffer::Address, view->address);
            command.Set(Buffer::DwordCountMinusOne, Low32(view->size) / sizeof(uint32_t) - 1);
            command.Set(Buffer::FilledSizeAddress, view->filledSizeAddress).Set(Buffer::StartOffset, Buffer::Append);
        }
        const BlockLocation location = list.Stream3d().EmitLocated(command);
        bindings.streamOutputCommands[slot] = enabled ? location.cpuPointer : nullptr;
        const auto bit = static_cast<uint8_t>(1u << slot);
        bindings.streamOutputMask = enabled ? bindings.streamOutputMask | bit : bindings.streamOutputMask & ~bit;
    }
}

void EmitStreamOutputBuffers(CommandList& list)
{
    const TargetBindings& bindings = list.targets;
    if (bindings.streamOutputMask == 0) {
        return;
    }
    CommandStream& stream = list.Stream3d();
    for (uint32_t slot = 0; slot < StreamOutputSlots; ++slot) {
        if (bindings.streamOutputMask & (1u << slot)) {
            stream.Emit(Load<StreamOutputBufferCommand>(bindings.streamOutputCommands[slot]));
        }
    }
    stream.Emit(PipelineSyncCommand(Sync::Stall));
}

void ClampViewportsToDepthBuffer(CommandList& list)
{
    if (!list.saved.depthStencilPresent || !list.Services().adapter.record.Has(ViewportClampWorkaround) ||
        !StencilOnlyTest(list)) {
        return;
    }
    const DepthSurfaceCommand& depth = list.saved.depthStencil.depth;
    const RasterState& raster = list.raster;
    if (depth.Get(DepthSurfaceCommand::WidthMinusOne) + 1 < raster.largestViewportRight ||
        depth.Get(DepthSurfaceCommand::HeightMinusOne) + 1 < raster.largestViewportBottom) {
        EmitViewportState(list, list.saved.viewportCount, list.saved.viewports.data(), true);
    }
}

void RestoreApplicationState(CommandList& list)
{
    SavedApplicationState& saved = list.saved;
    list.reissuingApplicationState = true;
    Reissue(list, Restore::Topology, [&] { SetTopology(list, saved.topology); });
    Reissue(list, Restore::VertexBuffer0, [&] { SetVertexBuffers(list, 0, 1, &saved.vertexBuffer0); });
    Reissue(list, Restore::RenderTargets | Restore::DepthStencil, [&] {
        // The saved descriptors lie one after the other, like those of a heap.
        std::array<std::array<std::byte, RtvDescriptor::StoredSize>, MaxRenderTargets> stored;
        for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
            std::memcpy(stored[i].data(), &saved.renderTargets[i], RtvDescriptor::StoredSize);
        }
        const CpuDescriptorHandle first = stored[0].data();
        const auto depthStencil = reinterpret_cast<CpuDescriptorHandle>(&saved.depthStencil);
        SetRenderTargets(list, saved.renderTargetCount, saved.renderTargetCount ? &first : nullptr, true,
                         saved.depthStencilPresent ? &depthStencil : nullptr);
    });
    Reissue(list, Restore::Scissors, [&] { SetScissorRects(list, saved.scissorCount, saved.scissors.data(), true); });
    Reissue(list, Restore::Viewports, [&] { SetViewports(list, saved.viewportCount, saved.viewports.data(), false); });
    Reissue(list, Restore::BlendFactor, [&] { SetBlendFactor(list, saved.blendFactor); });
    list.reissuingApplicationState = false;
}

} // namespace NUVRA
