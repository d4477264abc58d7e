#include "blit/clears.h"
#include "blit/draw_pass.h"
#include "hw/sync_commands.h"

#include <vector>

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t MaxStripWidth = 16384;
constexpr auto RawFormat = static_cast<uint32_t>(SurfaceFormat::Raw);
constexpr auto DwordFormat = static_cast<uint32_t>(SurfaceFormat::R32Uint);
constexpr auto FourDwordFormat = static_cast<uint32_t>(SurfaceFormat::R32G32B32A32Uint);
constexpr auto FourHalfFormat = static_cast<uint32_t>(SurfaceFormat::R16G16B16A16Uint);

bool IsBufferType(SurfaceType type)
{
    return type == SurfaceType::Buffer || type == SurfaceType::StructuredBuffer;
}

uint32_t ElementCountOf(const State& view)
{
    return ExtentOfView(view, 0).width;
}

void SetElementCount(State& view, uint32_t count)
{
    view.SetBufferSizeMinusOne(count - 1);
}

} // namespace

State AsDwordBuffer(State view)
{
    const auto type = view.Get<SurfaceType>(State::Type);
    const bool raw = type == SurfaceType::Buffer && view.Get(State::Format) == RawFormat;
    if (!raw && type != SurfaceType::StructuredBuffer) {
        return view;
    }
    const uint64_t bytes =
        raw ? ElementCountOf(view) : uint64_t{view.Get(State::PitchMinusOne) + 1} * ElementCountOf(view);
    view.Set(State::Type, SurfaceType::Buffer).Set(State::Format, SurfaceFormat::R32Uint).Set(State::PitchMinusOne, 3);
    SetElementCount(view, std::max<uint32_t>(Low32(bytes / 4), 1));
    return view;
}

namespace {

struct Piece {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    bool tiled;
};

/// How a clear is laid over the view.
struct UavClearLayout {
    bool packed = false;
    uint32_t packFactor = 1;
    uint32_t packedCount = 0;
    uint32_t elementBytes = 0;
    uint32_t packedFormat = 0;
    std::vector<Piece> pieces; ///< Whole buffers only; none when the buffer is drawn in strips.

    static UavClearLayout Compute(const State& view, bool whole)
    {
        UavClearLayout layout{.elementBytes = view.Get(State::PitchMinusOne) + 1,
                              .packedFormat = view.Get(State::Format)};
        const auto type = view.Get<SurfaceType>(State::Type);
        if (!whole || !IsBufferType(type)) {
            return layout;
        }
        const uint32_t count = ElementCountOf(view);
        layout.packedCount = count;
        const uint32_t size = layout.elementBytes;
        const bool tiled = size < 128 ? 128 % size == 0 : size % 128 == 0;
        if (type == SurfaceType::Buffer && view.Get(State::Format) == DwordFormat) {
            for (const auto& [factor, format] : {std::pair{4u, FourDwordFormat}, {2u, FourHalfFormat}}) {
                if (count % factor == 0) {
                    layout = {.packed = true,
                              .packFactor = factor,
                              .packedCount = count / factor,
                              .elementBytes = 4 * factor,
                              .packedFormat = format};
                    break;
                }
            }
        }
        if (tiled) {
            layout.SplitIntoPieces(view, count);
        }
        return layout;
    }

    void SplitIntoPieces(const State& view, uint32_t count)
    {
        const uint32_t alignment = ElementsOf(view.Get<SurfaceAlignment>(State::HorizontalAlignment));
        const uint32_t perRow = alignment == 0 ? 0 : AlignUp(DivideRoundingUp(128u, elementBytes), alignment);
        const uint32_t least = perRow * packFactor * 32;
        if (count > 0xFFFFFFF || count < least || least == 0) {
            return;
        }
        uint32_t left = count;
        const auto add = [&](uint32_t width, uint32_t height, bool isTiled) {
            pieces.push_back({width, height, width * elementBytes, isTiled});
        };
        if (left >= 0x80000) {
            const uint32_t height = left / MaxStripWidth / 32 * 32;
            add(MaxStripWidth / packFactor, height, true);
            left -= MaxStripWidth * height;
        }
        if (left >= least) {
            const uint32_t width = left / least * least / 32 / packFactor;
            add(width, 32, true);
            left -= width * packFactor * 32;
        }
        if (left > 0) {
            add(left / packFactor, 1, false);
        }
    }

    /// The four dwords that the kernel writes. A packed element holds several copies of the first, in channels of the
    /// packed format's width, whatever the view's own format: a raw view packed into 16-bit channels takes the halves
    /// of its value, not the whole value in each.
    KernelData Values(const State& view, const KernelData& values) const
    {
        const uint32_t first = values[0];
        if (packed && packedFormat == FourHalfFormat) {
            return {Low16(first), High16(first), Low16(first), High16(first)};
        }
        if (packed || view.Get(State::Format) == RawFormat) {
            return {first, first, first, first};
        }
        return values;
    }
};

/// One draw: a rectangle of one slice, on a surface whose start may be moved into the view.
struct UavDraw {
    State surface;
    PixelArea area;
};

State SliceOf(State surface, uint32_t slice)
{
    // The view's most detailed mip is the one level that the target writes.
    surface.Set(State::TargetMip, surface.Get(State::MostDetailedMip)).Set(State::MostDetailedMip, 0);
    surface.Set(State::FirstArrayElement, slice);
    if (surface.Has(State::Arrayed)) {
        surface.Set(State::DepthMinusOne, (surface.Get(State::ViewExtentMinusOne) - slice) % 2048);
    }
    return surface;
}

/// A whole buffer laid out as its pieces, one after the other, each a 2D surface of its own.
std::vector<UavDraw> PieceDraws(const State& view, const State& surface, std::span<const Piece> pieces)
{
    std::vector<UavDraw> draws;
    uint64_t offset = 0;
    for (const Piece& piece : pieces) {
        State part = surface;
        part.Set(State::Type, SurfaceType::Texture2D)
            .Set(State::WidthMinusOne, piece.width - 1)
            .Set(State::HeightMinusOne, piece.height - 1)
            .Set(State::DepthMinusOne, 0)
            .Set(State::PitchMinusOne, piece.pitch - 1)
            .Set(State::TileMode, piece.tiled ? SurfaceTileMode::ColumnMajor : SurfaceTileMode::Linear)
            .Set(State::BaseAddress, view.Get(State::BaseAddress) + offset);
        draws.push_back({SliceOf(part, 0), {0, 0, piece.width, piece.height}});
        offset += uint64_t{piece.pitch} * piece.height;
    }
    return draws;
}

/// Each rectangle, or all of the view, over every slice, in strips no wider than a draw can be.
std::vector<UavDraw> StripDraws(const State& view, const State& surface, std::span<const ClearRectangle> rectangles)
{
    std::vector<UavDraw> draws;
    const bool buffer = IsBufferType(view.Get<SurfaceType>(State::Type));
    const ViewExtent extent =
        buffer ? ViewExtent{ExtentOfView(surface, 0).width, 1} : ExtentOfView(view, view.Get(State::MostDetailedMip));
    const uint32_t slices = ClearedSlicesOf(view, view.Get(State::MostDetailedMip));
    const uint32_t first = view.Get(State::FirstArrayElement);
    const uint32_t elementBytes = surface.Get(State::PitchMinusOne) + 1;
    const auto cover = [&](const PixelArea& area) {
        for (uint32_t slice = first; slice < first + slices; ++slice) {
            for (uint32_t done = 0; done < area.right - area.left; done += MaxStripWidth) {
                const uint32_t width = std::min(area.right - area.left - done, MaxStripWidth);
                State strip = SliceOf(surface, slice);
                if (buffer) {
                    // A vertex holds x as a float, which is exact only up to 2^24, so a strip of a buffer starts at
                    // its own first element and is drawn from 0; the view still ends where it ends.
                    const uint32_t start = area.left + done;
                    strip.Set(State::BaseAddress, view.Get(State::BaseAddress) + uint64_t{start} * elementBytes);
                    SetElementCount(strip, extent.width - start);
                    draws.push_back({strip, {0, area.top, width, area.bottom}});
                } else {
                    draws.push_back({strip, {area.left, area.top, area.left + width, area.bottom}});
                }
            }
        }
    };
    if (rectangles.empty()) {
        cover({0, 0, extent.width, extent.height});
    }
    for (const ClearRectangle& rectangle : rectangles) {
        if (const auto area = rectangle.Empty() ? std::nullopt : ClampedToView(rectangle, extent)) {
            cover(*area);
        }
    }
    return draws;
}

std::vector<UavDraw> DrawsOf(const State& view, const UavClearLayout& layout,
                             std::span<const ClearRectangle> rectangles)
{
    State surface = view;
    if (layout.packed) {
        surface.Set(State::Format, layout.packedFormat).Set(State::PitchMinusOne, layout.elementBytes - 1);
        SetElementCount(surface, layout.packedCount);
    }
    return layout.pieces.empty() ? StripDraws(view, surface, rectangles) : PieceDraws(view, surface, layout.pieces);
}

} // namespace

void ClearUnorderedAccessView(CommandList& list, const SurfaceState& descriptor, const KernelData& values,
                              std::span<const ClearRectangle> rectangles)
{
    const State view = AsDwordBuffer(descriptor);
    const bool buffer = IsBufferType(view.Get<SurfaceType>(State::Type));
    const ViewExtent extent =
        buffer ? ViewExtent{ElementCountOf(view), 1} : ExtentOfView(view, view.Get(State::MostDetailedMip));
    const bool whole = CoversView(rectangles, extent);
    list.SetPipelineMode(PipelineMode::Internal);

    const UavClearLayout layout = UavClearLayout::Compute(view, whole);
    const KernelData data = layout.Values(descriptor, values);
    const std::vector<UavDraw> draws = DrawsOf(view, layout, whole ? std::span<const ClearRectangle>{} : rectangles);
    const PassSetup setup{.kernel =
                              view.Get(State::TileMode) == 0 ? InternalKernel::ClearLinear : InternalKernel::ClearTiled,
                          .targetWidth = view.Get(State::WidthMinusOne) + 1,
                          .targetHeight = view.Get(State::HeightMinusOne) + 1,
                          .sampleCount = 1u << view.Get(State::Log2SampleCount)};
    RecordDrawPass(list, CommandTemplates::UavClear, setup, [&](auto&& add) {
        for (const UavDraw& each : draws) {
            add([&](PassDraw<UavClearTemplate>& draw) {
                draw.surfaces = {each.surface};
                draw.rectangle = ConstantRectangle(each.area, data);
            });
        }
    });
    list.StreamInternal().Emit(
        PipelineSyncCommand(Sync::FlushAll, PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address()));
}

} // namespace NUVRA
