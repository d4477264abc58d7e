#pragma once

#include "blit/rectangle_vertices.h"
#include "hw/surface_state.h"

#include <velna/flags.h>

#include <algorithm>
#include <optional>
#include <span>

namespace NUVRA {

class CommandList;
class CommandStream;
struct RtvDescriptor;

/// A rectangle as the runtime passes it. The right and bottom edges are exclusive.
struct ClearRectangle {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    constexpr bool Empty() const { return right <= left || bottom <= top; }
};

/// The width and height of a render target or unordered-access view at the mip that it names. A buffer is its element
/// count wide and one high.
struct ViewExtent {
    uint32_t width;
    uint32_t height;
};
// These three are inline: every clear asks them, and out of line they cost more than their work.
inline ViewExtent ExtentOfView(const SurfaceState& view, uint32_t mip)
{
    using State = SurfaceState;
    const auto type = view.Get<SurfaceType>(State::Type);
    if (type == SurfaceType::Buffer || type == SurfaceType::StructuredBuffer) {
        return {view.BufferSizeMinusOne() + 1, 1};
    }
    const bool rounding = view.Has(State::ExtentRounding);
    return {MipExtent(view.Get(State::WidthMinusOne), mip, rounding),
            MipExtent(view.Get(State::HeightMinusOne), mip, rounding)};
}

/// The slices that a clear of the view writes, from its first on. A view of a volume may name all its depth, and
/// then ends with the depth of the mip that it writes.
inline uint32_t ClearedSlicesOf(const SurfaceState& view, uint32_t mip)
{
    using State = SurfaceState;
    const uint32_t slices = view.Get(State::ViewExtentMinusOne) + 1;
    if (view.Get<SurfaceType>(State::Type) != SurfaceType::Texture3D) {
        return slices;
    }
    const uint32_t depth = MipExtent(view.Get(State::DepthMinusOne), mip, view.Has(State::ExtentRounding));
    const uint32_t first = view.Get(State::FirstArrayElement);
    return first < depth ? std::min(slices, depth - first) : 0;
}

/// No rectangles, or one that covers the view.
inline bool CoversView(std::span<const ClearRectangle> rectangles, ViewExtent extent)
{
    if (rectangles.empty()) {
        return true;
    }
    const ClearRectangle& only = rectangles[0];
    return rectangles.size() == 1 && only.left <= 0 && only.top <= 0 &&
           only.right >= static_cast<int64_t>(extent.width) && only.bottom >= static_cast<int64_t>(extent.height);
}

/// The part of a rectangle that lies in the view, if any.
inline std::optional<PixelArea> ClampedToView(const ClearRectangle& rectangle, ViewExtent extent)
{
    // A negative edge is 0, and one that is not is a 31-bit value that fits the extent's type.
    const auto clamp = [](int32_t edge, uint32_t limit) {
        return edge <= 0 ? 0u : std::min(static_cast<uint32_t>(edge), limit);
    };
    const PixelArea area{clamp(rectangle.left, extent.width), clamp(rectangle.top, extent.height),
                         clamp(rectangle.right, extent.width), clamp(rectangle.bottom, extent.height)};
    if (area.right <= area.left || area.bottom <= area.top) {
        return std::nullopt;
    }
    return area;
}

/// Clears a render-target view, or only the rectangles when there are any. A whole resource that keeps its clear
/// colour in memory is cleared there.
void ClearRenderTargetView(CommandList& list, const RtvDescriptor& view, const std::array<float, 4>& color,
                           std::span<const ClearRectangle> rectangles);

enum class DepthClearFlag : uint32_t { Depth = 1, Stencil = 2 };
void IsFlagEnum(DepthClearFlag);

struct DsvDescriptor;

/// Clears the depth, the stencil or both of a depth-stencil view, or only the rectangles when there are any.
void ClearDepthStencilView(CommandList& list, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil,
                           std::span<const ClearRectangle> rectangles, float depth);

/// Clears with the depth-buffer operation, which the hierarchy makes cheap.
void HizClearDepthStencil(CommandList& list, const DsvDescriptor& view, Flags<DepthClearFlag> flags, uint8_t stencil,
                          std::span<const ClearRectangle> rectangles, float depth);

/// Raw and structured buffers are cleared as buffers of 32-bit unsigned integers; any other view stays as it is.
SurfaceState AsDwordBuffer(SurfaceState view);

/// Fills an unordered-access view, whose surface state is `view`, with one value: integers as they are, floats by their
/// bits. Only the rectangles are filled when there are any; each is clamped to the view.
void ClearUnorderedAccessView(CommandList& list, const SurfaceState& view, const KernelData& values,
                              std::span<const ClearRectangle> rectangles);

/// Writes the state of a fast clear, or of a discard, into the `AuxStateRecord` at `record`.
void WriteFastClearState(CommandList& list, CommandStream& stream, uint64_t record, uint32_t marker,
                         uint32_t surfaceDescription, const KernelData& clearValue);

} // namespace NUVRA
