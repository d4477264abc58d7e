/*
 * Clears the depth and stencil of a view, either by operations on the depth hierarchy or by
 * drawing rectangles. ClearDepthStencilView picks the path: the hierarchy takes a clear of the
 * full view to the view's own clear value, and a draw takes the rest. Both paths go slice by
 * slice, with the mip's extent as the limit for rectangles and an empty rectangle list standing
 * for the full extent. They patch copies of command templates and of the view's stored commands,
 * so the descriptor itself is not changed. Each path then sets the depth-stencil bit of the list's
 * restore mask, because it has put its own surfaces and tests in place.
 */
#include "blit/clears.h"
#include "blit/draw_pass.h"
#include "blit/resource_operations.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/sync_commands.h"
#include "resources/target_descriptors.h"

#include <cstring>

namespace NUVRA {
namespace {

using Depth = DepthSurfaceCommand;
using Op = DepthHierarchyOpCommand;
using Tests = DepthStencilTestCommand;

// The surface command holds the size of mip 0 minus one, so the size is rebuilt before the shift.
// A width of 100 at mip 3 gives 12; a width of 5 would give 0 and is raised to 1.
ViewExtent ExtentOf(const Depth& depth)
{
    const uint32_t mip = depth.Get(Depth::Mip);
    return {std::max(1u, (depth.Get(Depth::WidthMinusOne) + 1) >> mip),
            std::max(1u, (depth.Get(Depth::HeightMinusOne) + 1) >> mip)};
}

// One bit for each sample: 4 samples give 0xF and 16 give 0xFFFF. The branch keeps the shift below
// 32, where it would be undefined for a 32-bit value.
uint32_t SampleMaskOf(uint32_t samples)
{
    return samples >= 32 ? 0xFFFF : (1u << samples) - 1;
}

/// The coverage of a drawn clear; a two-sample buffer takes the four-sample mask.
uint32_t CoverageMaskOf(uint32_t samples)
{
    // Two samples thus give 0xF here, while the fast clear calls SampleMaskOf directly and gets
    // 0x3.
    return SampleMaskOf(samples == 2 ? 4 : samples);
}

// The field is stored minus one, so 0 stands for a single slice.
uint32_t SliceCountOf(const Depth& depth)
{
    return depth.Get(Depth::ViewExtentMinusOne) + 1;
}

// A request to clear stencil is dropped without an error when the view has no enabled stencil
// surface. Both paths ask here, so they agree on when stencil is written.
bool ClearsStencil(const DsvDescriptor& view, Flags<DepthClearFlag> flags)
{
    return flags.Has(DepthClearFlag::Stencil) && view.stencil.Has(StencilSurfaceCommand::Enable);
}

/// The stored clear value follows the application's predicate, as the clear does. Predicated, the three commands
/// are one write: a segment that ended among them would have its jump to the next skipped with the store.
void WriteDepthClearValue(CommandList& list, uint64_t address, float depth)
{
    CommandStream& stream = list.StreamInternal();
    // The bits of the float are stored, not a converted integer: 1.0 goes to memory as 0x3F800000.
    const MemoryWriteImmCommand store(address, std::bit_cast<uint32_t>(depth));
    if (list.predicationEnabled) {
        stream.Emit(PredicateModeCommand(true), store, PredicateModeCommand(false));
    } else {
        stream.Emit(store);
    }
}

// Compares the raw bytes of the two descriptors, so a view of the same buffer that differs in a
// single byte does not count as bound.
bool IsBound(const CommandList& list, const DsvDescriptor& view)
{
    const std::optional<DsvDescriptor>& bound = list.targets.trackedDepthStencil;
    return bound && std::memcmp(&*bound, &view, sizeof view) == 0;
}

// Where the view keeps its clear value in memory, that value is used, and both depth and valid are
// ignored. Otherwise depth goes directly into the command, and the caller decides whether it
// counts as valid. The command's own GPU address is needed for the load, so its place must be
// known before this is called.
void LoadClearValue(DepthClearValueLoad& load, const DsvDescriptor& view, uint64_t ownAddress, float depth, bool valid)
{
    if (view.clearValueAddress != 0) {
        load.LoadFrom(view.clearValueAddress, ownAddress);
        load.value.Set(DepthClearValueCommand::Valid, true);
    } else {
        load.Use(depth);
        load.value.Set(DepthClearValueCommand::Valid, valid);
    }
}

using ClearPass = PassState<DepthStencilClearTemplate>;

/// The tests, clear value and surfaces that every draw of a drawn clear uses.
void FillClearPointers(const ClearPass& pass, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil)
{
    // A reference, so everything set below lands in the pass's own block.
    auto& pointers = pass.pointers;
    // With the test always passing, each covered sample takes the depth of the rectangle's
    // vertices. That is why the clear value command can be given 0 here: the cleared depth does
    // not come from it.
    if (flags.Has(DepthClearFlag::Depth)) {
        pointers.tests.Set(Tests::DepthWrite, true).Set(Tests::DepthFunction, TestFunction::Always);
        LoadClearValue(pointers.clearValue, view,
                       pass.pointersAddress + offsetof(DepthStencilClearTemplate::PointerBlock, clearValue), 0,
                       view.depth.Has(Depth::HasHierarchy));
    } else {
        pointers.clearValue.TurnIntoNoOperations();
    }
    // Replace with an always passing test writes the reference value, and the mask of 0xFF lets
    // all eight bits through.
    if (ClearsStencil(view, flags)) {
        pointers.tests.Set(Tests::StencilWrite, true)
            .Set(Tests::StencilTest, true)
            .Set(Tests::Front.function, TestFunction::Always)
            .Set(Tests::Front.pass, StencilUpdate::Replace)
            .Set(Tests::Front.writeMask, 0xFF)
            .Set(Tests::Front.reference, stencil);
    }
    // These surfaces are set whatever the flags say; the flags act through the tests and the clear
    // value above.
    pointers.stencil = view.stencil;
    pointers.hierarchy = view.hierarchy;
    pointers.coverage = CoverageMaskCommand(CoverageMaskOf(view.sampleCount));
}

// The rectangles are stored once and shared by one draw for each slice; only the depth surface
// command differs between the draws.
void DrawClearDepthStencil(CommandList& list, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil,
                           std::span<const ClearRectangle> rectangles, float depth)
{
    list.SetPipelineMode(PipelineMode::Internal);
    const ViewExtent extent = ExtentOf(view.depth);
    const bool hasStencil = view.stencil.Has(StencilSurfaceCommand::Enable);

    // Room for at least one rectangle is asked for, since an empty list still adds the one that
    // covers the extent. Rectangles that clamp to nothing are left out, so fewer may be added than
    // there is room for.
    const RectangleList shared =
        StoreRectangles<PositionVertex>(list, std::max<size_t>(rectangles.size(), 1), [&](auto&& add) {
            if (rectangles.empty()) {
                add(PlainRectangle({0, 0, extent.width, extent.height}, depth));
            }
            for (const ClearRectangle& rectangle : rectangles) {
                if (const auto area = ClampedToView(rectangle, extent)) {
                    add(PlainRectangle(*area, depth));
                }
            }
        });
    // The target has the size of mip 0, unlike the rectangles, which are limited to the extent of
    // the view's mip.
    const PassSetup setup{.targetWidth = view.depth.Get(Depth::WidthMinusOne) + 1,
                          .targetHeight = view.depth.Get(Depth::HeightMinusOne) + 1,
                          .sampleCount = view.sampleCount,
                          .sharedRectangles = shared};
    const uint32_t slices = SliceCountOf(view.depth);
    const uint32_t first = view.depth.Get(Depth::FirstArrayElement);
    RecordDrawPass(
        list, CommandTemplates::DepthStencilClear, setup,
        [&](auto&& add) {
            // Each draw starts one array element later and has one fewer behind it. With a first
            // element of 2 and three slices, the elements are 2, 3 and 4 and DepthMinusOne is 2, 1
            // and 0.
            for (uint32_t slice = 0; slice < slices; ++slice) {
                add([&](PassDraw<DepthStencilClearTemplate>& draw) {
                    draw.commands.depth = Depth(view.depth)
                                              .Set(Depth::DepthWrite, true)
                                              .Set(Depth::StencilWrite, hasStencil)
                                              .Set(Depth::FirstArrayElement, first + slice)
                                              .Set(Depth::DepthMinusOne, slices - slice - 1);
                });
            }
        },
        [&](const ClearPass& pass) { FillClearPointers(pass, view, flags, stencil); });
    // The bit is added to the mask, so whatever is already waiting to be restored stays requested.
    list.restoreMask |= Restore::DepthStencil;
}

/// The clear value, hierarchy and stencil surfaces of a fast clear, each a no-operation where nothing is cleared.
void WriteFastClearSurfaces(CommandStream& stream, const DsvDescriptor& view, bool clearsDepth, bool clearsStencil,
                            float depth)
{
    const DepthClearTemplate& source = CommandTemplates::DepthClear;
    // The space is reserved before the block is filled, because the clear value command may need
    // the GPU address at which it will lie. Parts that are not cleared become no-operations in
    // place, so the block keeps its size and the offsets within it.
    const BlockLocation surfacesAt = stream.Reserve(sizeof source.surfaces);
    DepthClearTemplate::SurfaceBlock surfaces = source.surfaces;
    surfaces.sampleCount = SampleCountStateCommand(view.sampleCount);
    if (clearsDepth) {
        LoadClearValue(surfaces.clearValue, view,
                       surfacesAt.heapAddress + offsetof(DepthClearTemplate::SurfaceBlock, clearValue), depth, true);
        surfaces.hierarchy = view.hierarchy;
    } else {
        surfaces.clearValue.TurnIntoNoOperations();
        surfaces.hierarchy.TurnIntoNoOperations();
    }
    if (clearsStencil) {
        surfaces.stencil = StencilSurfaceCommand(view.stencil).Set(StencilSurfaceCommand::Enable, true);
    } else {
        surfaces.stencil.TurnIntoNoOperations();
    }
    Store(surfacesAt.cpuPointer, surfaces);
}

// Builds everything about the operation that stays the same across slices and rectangles. The
// edges are left for FastClearSlice to fill in.
Op FastClearOpOf(const DsvDescriptor& view, bool clearsDepth, bool clearsStencil, uint8_t stencil, bool whole)
{
    Op op = Op{}.SetSampleCount(view.sampleCount);
    op.Set(Op::ClearDepth, clearsDepth).Set(Op::ClearStencil, clearsStencil).Set(Op::WholeSubresource, whole);
    if (clearsStencil) {
        op.Set(Op::StencilValue, stencil);
    }
    return op.Set(Op::SampleMask, SampleMaskOf(view.sampleCount));
}

/// The operation over each rectangle of one slice, or over all of it when there are none.
void FastClearSlice(CommandList& list, Op& op, std::span<const ClearRectangle> rectangles, const ViewExtent& extent)
{
    CommandStream& stream = list.StreamInternal();
    const uint64_t scratch = list.Services().pools.postSyncPage.Address();
    // The operation is shared by all calls, so each one sets all four edges and nothing remains of
    // the rectangle before.
    const auto clear = [&](const PixelArea& area) {
        op.Set(Op::Left, area.left).Set(Op::Top, area.top).Set(Op::Right, area.right).Set(Op::Bottom, area.bottom);
        // Only the operation is predicated: the mode is switched off again before the sync, which
        // therefore runs even if the clear is skipped.
        stream.Emit(PredicateModeCommand(list.predicationEnabled), op, PredicateModeCommand(false),
                    PipelineSyncCommand({}, PostSync::WriteImmediate, scratch));
    };
    if (rectangles.empty()) {
        clear({0, 0, extent.width, extent.height});
    }
    for (const ClearRectangle& rectangle : rectangles) {
        // A far edge below 1 covers nothing, and a negative one would turn into a huge unsigned
        // edge. A rectangle from -5 to 10 is cleared from 0 to 10, while one from -5 to -1 is
        // skipped.
        if (!rectangle.Empty() && rectangle.right >= 1 && rectangle.bottom >= 1) {
            // Only the far edges are pulled in; a rectangle beyond the view stays one that covers nothing.
            clear({Low32(std::max<int64_t>(rectangle.left, 0)), Low32(std::max<int64_t>(rectangle.top, 0)),
                   Low32(std::min<int64_t>(rectangle.right, extent.width)),
                   Low32(std::min<int64_t>(rectangle.bottom, extent.height))});
        }
    }
}

} // namespace

// The order is the opening sync and state, the surfaces, then for each slice its depth surface
// followed by its operations, and last the closing block. The caller must have checked that the
// view has a hierarchy and that depth matches its clear value; neither is tested here.
void HizClearDepthStencil(CommandList& list, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil,
                          std::span<const ClearRectangle> rectangles, float depth)
{
    list.SetPipelineMode(PipelineMode::Internal);
    CommandStream& stream = list.StreamInternal();
    const DepthClearTemplate& source = CommandTemplates::DepthClear;
    const uint64_t scratch = list.Services().pools.postSyncPage.Address();
    const bool clearsDepth = flags.Has(DepthClearFlag::Depth);
    const bool clearsStencil = ClearsStencil(view, flags);

    DepthClearTemplate::OpeningBlock opening = source.opening;
    opening.sync.Set(PipelineSyncCommand::Address, scratch);
    // A fast clear in the template stays; a resolve does not.
    opening.pixelShader.Set(PixelShaderStateCommand::Operation,
                            opening.pixelShader.Get(PixelShaderStateCommand::Operation) &
                                static_cast<uint32_t>(PixelOperation::FastClear));
    stream.Emit(opening);
    WriteFastClearSurfaces(stream, view, clearsDepth, clearsStencil, depth);

    Op op = FastClearOpOf(view, clearsDepth, clearsStencil, stencil, rectangles.empty());
    const uint32_t first = view.depth.Get(Depth::FirstArrayElement);
    for (uint32_t slice = first; slice < first + SliceCountOf(view.depth); ++slice) {
        // Each slice is presented as a 2D surface of one layer, so the operation reaches just that
        // slice. Unlike in the drawn clear, depth writes are on only if depth is being cleared.
        stream.Emit(Depth(view.depth)
                        .Set(Depth::Type, SurfaceType::Texture2D)
                        .Set(Depth::DepthWrite, clearsDepth)
                        .Set(Depth::StencilWrite, clearsStencil)
                        .Set(Depth::FirstArrayElement, slice)
                        .Set(Depth::DepthMinusOne, 0)
                        .Set(Depth::ViewExtentMinusOne, 0));
        FastClearSlice(list, op, rectangles, ExtentOf(view.depth));
    }

    DepthClearTemplate::ClosingBlock closing = source.closing;
    closing.sync.Set(PipelineSyncCommand::Address, scratch);
    // The closing sync is kept only when rectangles were given.
    if (rectangles.empty()) {
        closing.sync.TurnIntoNoOperations();
    }
    stream.Emit(closing);
    list.restoreMask |= Restore::DepthStencil;
}

void ClearDepthStencilView(CommandList& list, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil,
                           std::span<const ClearRectangle> rectangles, float depth)
{
    // Without a resource nothing is cleared, but the list is still told to restore its state as
    // after an internal draw.
    if (!view.resource) {
        list.restoreMask |= Restore::AfterInternalDraw | Restore::DepthStencil;
        return;
    }
    const bool whole = CoversView(rectangles, ExtentOf(view.depth));
    const bool hasHierarchy = view.depth.Has(Depth::HasHierarchy);
    const uint64_t hierarchy = view.hierarchy.Get(DepthHierarchySurfaceCommand::Address);
    // Rectangles that together count as covering the view are replaced by an empty list, which
    // draws the full extent once for each slice.
    const std::span<const ClearRectangle> drawn = whole ? std::span<const ClearRectangle>{} : rectangles;
    // The depth must equal the view's clear value exactly, even if only stencil is cleared. A view
    // made for 1.0 that is cleared to 0.5 goes to the draw below.
    if (rectangles.size() <= 1 && whole && hasHierarchy && depth == view.clearValue.depthStencil.depth) {
        // The value has to be in memory before the fast clear, whose clear value command loads it
        // from this same address.
        if (flags.Has(DepthClearFlag::Depth) && view.clearValueAddress != 0) {
            list.SetPipelineMode(PipelineMode::Internal);
            WriteDepthClearValue(list, view.clearValueAddress, depth);
            // The application's next draws use the new value while the buffer stays bound.
            if (IsBound(list, view)) {
                list.Stream3d().Emit(DepthClearValueCommand(depth));
            }
        }
        // A rectangle that covers the view is still cleared as a rectangle.
        HizClearDepthStencil(list, view, flags, stencil, rectangles, depth);
        // Remembered so that a later drawn clear on this list can go without the hierarchy
        // operation below. An address of 0 means that there is no hierarchy to remember.
        if (hierarchy != 0) {
            list.hierarchiesInStep.insert(hierarchy);
        }
        return;
    }
    // Before the draw, a hierarchy not yet recorded as in step is reset for all subresources of
    // the resource, not just those in the view. A single rectangle that covers only part of the
    // view goes directly to the draw.
    if (flags.Has(DepthClearFlag::Depth) && hierarchy != 0 && (whole || rectangles.size() > 1) &&
        !list.hierarchiesInStep.contains(hierarchy)) {
        ExecuteHizOp(list, *view.resource, AllSubresources, HizOperation::Ambiguate);
    }
    DrawClearDepthStencil(list, view, flags, stencil, drawn, depth);
}

} // namespace NUVRA
