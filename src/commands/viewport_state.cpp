/*
 * Turns viewports and scissor rectangles into records in the dynamic-state arena and emits the
 * commands that point the 3D stream at them. Viewports are written at once. A non-empty set of
 * scissors given without `reissuing` is put off: its saved rectangles are measured and a restore
 * bit is set, and a later call with `reissuing` writes them, cut to the target where that is
 * smaller. The largest right and bottom edges are kept in the list's RasterState, where the clamps
 * compare them with the target's size, so the saved state has to be current before these functions
 * run.
 */
#include "commands/viewport_state.h"

#include "commands/command_list.h"
#include "hw/dynamic_state.h"
#include "pipelines/graphics_pipeline_state.h"

#include <cmath>

namespace NUVRA {
namespace {

// Where the adapter asks for it, viewports are kept inside a depth buffer that is used for its stencil only.
constexpr RecordFlag ViewportClampWorkaround{976, 6};

// The entries refuse more viewports or scissors than there are records for.
constexpr uint32_t MaxScissorCoordinate = ScissorRectRecord::MaxCoordinate;
// The window coordinate, in pixels, at which RecordOf places the far edge of the guard band before
// dividing by the viewport's scale.
constexpr float GuardBandLimit = 32768.0f;

/// The dynamic-state arena holds an array for each viewport while the application binds, and only what was given
/// while an internal operation does.
uint32_t RecordCount(const CommandList& list, uint32_t count)
{
    return list.bindings.ApplicationIsActive() ? MaxViewports : count;
}

bool StencilOnlyTest(const CommandList& list)
{
    // With no depth-stencil test recorded yet the answer is false, so no clamp is made.
    const std::optional<DepthStencilTestCommand>& test = list.lastDepthStencilTest;
    return test && test->Has(DepthStencilTestCommand::StencilTest) && !test->Has(DepthStencilTestCommand::DepthTest);
}

/// An edge cut toward zero, as the unsigned 32-bit value that the edges are compared in: one left of or above the
/// origin wraps to a large value, and one past the range stops at its end. An edge that is not a number is 0.
uint32_t TruncatedEdge(float edge)
{
    if (std::isnan(edge)) {
        return 0;
    }
    // A double holds both limits exactly, which a float cannot do for UINT32_MAX. The step through
    // int64_t matters because converting a negative floating-point value straight to an unsigned
    // type is undefined: -1.5 becomes -1 and then 4294967295.
    const double inRange = std::clamp<double>(edge, INT32_MIN, UINT32_MAX);
    return static_cast<uint32_t>(static_cast<int64_t>(inRange));
}

void ClampViewport(const DepthSurfaceCommand& depth, Viewport& viewport)
{
    const auto width = static_cast<float>(depth.Get(DepthSurfaceCommand::WidthMinusOne) + 1);
    const auto height = static_cast<float>(depth.Get(DepthSurfaceCommand::HeightMinusOne) + 1);
    // The origin stays and the size gives way. On a surface 100 wide, a viewport at 20 with width
    // 200 gets width 80, and one at 120 gets width 0, which RecordOf accepts.
    if (viewport.topLeftX + viewport.width > width) {
        viewport.width = width <= viewport.topLeftX ? 0.0f : width - viewport.topLeftX;
    }
    if (viewport.topLeftY + viewport.height > height) {
        viewport.height = viewport.topLeftY >= height ? 0.0f : height - viewport.topLeftY;
    }
}

// Maps clip space to the window as a scale and an offset from the centre; the y scale is negated
// because clip space points up and the window down. A 1920 x 1080 viewport at the origin gives
// scales 960 and -540 and offsets 960 and 540.
ViewportRecord RecordOf(const Viewport& v)
{
    ViewportRecord record;
    record.scaleX = v.width * 0.5f;
    record.scaleY = v.height * -0.5f;
    record.scaleZ = v.maxDepth - v.minDepth;
    record.offsetX = v.topLeftX + v.width * 0.5f;
    record.offsetY = v.topLeftY + v.height * 0.5f;
    record.offsetZ = v.minDepth;
    // An empty viewport would divide by zero here, so its guard band keeps the record's defaults.
    // `d` is minus half the height's magnitude, which keeps the minimum below the maximum for a
    // flipped viewport too. For 1920 x 1080 at the origin, x spans about -33.1 to 33.1 and y about
    // -59.7 to 59.7.
    if (v.width != 0.0f && v.height != 0.0f) {
        const float d = v.height < 0 ? v.height * 0.5f : v.height * -0.5f;
        record.guardBandMinX = -(GuardBandLimit - record.offsetX) / record.scaleX;
        record.guardBandMaxX = (GuardBandLimit - record.offsetX) / record.scaleX;
        record.guardBandMinY = (GuardBandLimit - record.offsetY) / d;
        record.guardBandMaxY = -(GuardBandLimit - record.offsetY) / d;
    }
    // A negative height makes topLeftY the lower edge, so the two edges trade places. The maxima
    // are inclusive, hence the 1 taken off: topLeftY 1080 with height -1080 gives rows 0 to 1079.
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
    // Tested before clamping, because inclusive edges cannot express an empty rectangle: left and
    // right both 0 would clamp to columns 0 to 0 and let one column through. A valid rectangle
    // from (-10, 0) to (100, 50) becomes 0, 0, 99, 49.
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
        // Slots past `count`, and all of them when `rectangles` is null, get a default record, so
        // the whole allocated array is initialised.
        const ScissorRectRecord record = rectangles && i < count ? RecordOf(rectangles[i]) : ScissorRectRecord{};
        Store(records.cpuPointer + i * sizeof record, record);
    }
    list.Stream3d().Emit(ScissorRectsPointerCommand(records.heapAddress));
}

struct TargetSize {
    uint32_t width;
    uint32_t height;
};

// The depth buffer decides if there is one; otherwise the first render target that is not null
// does, and the others are not looked at. The size is that of the bound mip and at least 1: a
// width of 1024 at mip 3 gives 128.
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
    // Reset first, so that each early return leaves the flag saying that the scissors are not
    // clamped.
    raster.scissorsClamped = false;
    const GraphicsPipelineState* const pipeline = list.bindings.Active().graphicsPipeline;
    const bool allowed = !pipeline || !pipeline->Plan().forbidsScissorClamp;
    const std::optional<TargetSize> target = ScissorTarget(list);
    if (!allowed || !target ||
        (target->width >= raster.largestScissorRight && target->height >= raster.largestScissorBottom)) {
        return false;
    }
    const SavedApplicationState& saved = list.saved;
    // A copy, so the application's rectangles survive for a later target of another size. A
    // rectangle that starts beyond the target ends up with its right edge left of its left edge,
    // or its bottom above its top, and RecordOf turns it into an empty one.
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
    // A width or height field of 0, which stands for a single texel, also switches the clamp off.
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
                // Measured before ClampViewport cuts the viewport, so the edges are those of the
                // viewports as passed in. Without the workaround they stay 0, and
                // ClampViewportsToDepthBuffer returns before reading them.
                raster.largestViewportRight =
                    std::max(raster.largestViewportRight, TruncatedEdge(viewport.topLeftX + viewport.width));
                raster.largestViewportBottom =
                    std::max(raster.largestViewportBottom, TruncatedEdge(viewport.topLeftY + viewport.height));
                if (clamp) {
                    ClampViewport(depth, viewport);
                }
            }
            record = RecordOf(viewport);
        }
        Store(records.cpuPointer + i * sizeof record, record);
    }

    // The depth ranges form a second array with the same number of entries, and both pointers are
    // emitted together so that entry i of each describes the same viewport.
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

} // namespace

void SetViewports(CommandList& list, uint32_t count, Viewport* viewports, bool clampToDepthBuffer)
{
    EmitViewportState(list, count, viewports, clampToDepthBuffer);
    // The viewports are now in the stream, so none are left to reissue.
    // ClampViewportsToDepthBuffer calls EmitViewportState directly and leaves this bit as it is.
    list.restoreMask.Clear(Restore::Viewports);
}

void SetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles, bool reissuing)
{
    // A count of 0 is written straight away and skips the clamp. When reissuing,
    // ClampScissorsToTarget writes the saved rectangles itself if it has to cut them; otherwise
    // the ones passed in are written as they are.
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
    // The saved rectangles are measured, not the arguments, so the caller must have saved them
    // already. Negative edges are raised to 0 first, since the cast would turn them into huge
    // values and force a clamp.
    for (const Rect& r : std::span(list.saved.scissors).first(list.saved.scissorCount)) {
        raster.largestScissorRight = std::max(raster.largestScissorRight, static_cast<uint32_t>(std::max(r.right, 0)));
        raster.largestScissorBottom =
            std::max(raster.largestScissorBottom, static_cast<uint32_t>(std::max(r.bottom, 0)));
    }
}

void ClampViewportsToDepthBuffer(CommandList& list)
{
    if (!list.saved.depthStencilPresent || !list.Services().adapter.record.Has(ViewportClampWorkaround) ||
        !StencilOnlyTest(list)) {
        return;
    }
    const DepthSurfaceCommand& depth = list.saved.depthStencil.depth;
    const RasterState& raster = list.raster;
    // One viewport reaching past the surface is enough to write all of them again: a right edge of
    // 1920 does so on a depth buffer 1024 wide. The saved array itself is passed, so its sizes are
    // cut in place.
    if (depth.Get(DepthSurfaceCommand::WidthMinusOne) + 1 < raster.largestViewportRight ||
        depth.Get(DepthSurfaceCommand::HeightMinusOne) + 1 < raster.largestViewportBottom) {
        EmitViewportState(list, list.saved.viewportCount, list.saved.viewports.data(), true);
    }
}

} // namespace NUVRA
