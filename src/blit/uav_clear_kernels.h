#pragma once

#include "blit/clears.h"

#include <array>
#include <optional>

namespace NUVRA {

/// The compute kernel that clears a view: one of 49, by the view's dimension, arrangement and component count. None
/// when no kernel fits the view.
std::optional<uint32_t> FindUavClearKernel(const SurfaceState& view, bool floatClear);

/// As `FindUavClearKernel`, with kernel 0 for a view that none of them fits.
inline uint32_t UavClearKernel(const SurfaceState& view, bool floatClear)
{
    return FindUavClearKernel(view, floatClear).value_or(0);
}

/// The groups of one clear launch, one thread to an element: those from `start` up to, not including, `groups`.
struct UavClearLaunch {
    std::array<uint32_t, 3> groups{};
    std::array<uint32_t, 3> start{};
};

/// The most groups that a launch may run in one dimension.
constexpr uint32_t MaxLaunchGroups = 65535;

/// The whole view without a rectangle, else the part of every slice that the rectangle covers. None when that is empty
/// or the view is of a kind that the kernels do not clear.
std::optional<UavClearLaunch> UavClearDispatch(const SurfaceState& view, const ClearRectangle* rectangle);

/// A buffer view that the group limit lets a launch clear whole: `count` of the threads of `view` from thread `first`
/// on, which is an element, or a dword of a raw view.
SurfaceState UavClearBufferPart(const SurfaceState& view, uint32_t first, uint32_t count);

} // namespace NUVRA
