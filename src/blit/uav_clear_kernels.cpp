#include "blit/uav_clear_kernels.h"

#include <algorithm>

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t RawKernel = 8;

uint32_t ComponentsOf(uint32_t surfaceFormat)
{
    const auto in = [&](uint32_t first, uint32_t last) { return surfaceFormat >= first && surfaceFormat <= last; };
    if (in(0, 2) || in(128, 132) || surfaceFormat == 194 || surfaceFormat == 196 || surfaceFormat == 199 ||
        in(201, 203)) {
        return 4;
    }
    if (surfaceFormat == 211) {
        return 3;
    }
    if (in(133, 135) || in(204, 208) || in(262, 265)) {
        return 2;
    }
    if (in(214, 216) || in(266, 270) || in(320, 324)) {
        return 1;
    }
    return 0;
}

bool IsRaw(const State& view)
{
    return view.Get(State::Format) == static_cast<uint32_t>(SurfaceFormat::Raw);
}

} // namespace

std::optional<uint32_t> FindUavClearKernel(const State& view, bool floatClear)
{
    const auto type = view.Get<SurfaceType>(State::Type);
    const uint32_t components = ComponentsOf(view.Get(State::Format));
    const bool arrayed = type != SurfaceType::Texture3D && view.Get(State::Arrayed) != 0;
    // A float clear of a raw view, and any view of another kind or without components, has no kernel of its own.
    if (type == SurfaceType::Buffer && components == 0) {
        return floatClear || arrayed ? std::nullopt : std::optional(RawKernel);
    }
    if (components == 0 || (type == SurfaceType::Buffer && arrayed)) {
        return std::nullopt;
    }
    uint32_t first = 0;
    switch (type) {
    case SurfaceType::Buffer: first = 0; break;
    case SurfaceType::Texture1D: first = arrayed ? 17 : 9; break;
    case SurfaceType::Texture2D: first = arrayed ? 33 : 25; break;
    case SurfaceType::Texture3D: first = 41; break;
    default: return std::nullopt;
    }
    return first + (floatClear ? 0 : 4) + components - 1;
}

std::optional<UavClearLaunch> UavClearDispatch(const State& view, const ClearRectangle* rectangle)
{
    const auto type = view.Get<SurfaceType>(State::Type);
    const uint32_t level = view.Get(State::MostDetailedMip);
    const auto atLevel = [&](Field field) { return std::max(1u, (view.Get(field) + 1) >> level); };
    const uint32_t slices = view.Get(State::Arrayed) ? view.Get(State::DepthMinusOne) + 1 : 1;
    UavClearLaunch launch;
    switch (type) {
    case SurfaceType::Texture1D: launch.groups = {atLevel(State::WidthMinusOne), 1, slices}; break;
    case SurfaceType::Texture2D:
        launch.groups = {atLevel(State::WidthMinusOne), atLevel(State::HeightMinusOne), slices};
        break;
    case SurfaceType::Texture3D:
        launch.groups = {atLevel(State::WidthMinusOne), atLevel(State::HeightMinusOne), atLevel(State::DepthMinusOne)};
        break;
    case SurfaceType::Buffer: {
        const uint32_t elements = ExtentOfView(view, 0).width;
        launch.groups = {IsRaw(view) ? std::max(1u, elements / 4) : elements, 1, 1};
        break;
    }
    default: return std::nullopt;
    }
    if (!rectangle) {
        return launch;
    }

    const bool rows = type == SurfaceType::Texture2D || type == SurfaceType::Texture3D;
    const int64_t left = std::max(rectangle->left, 0);
    const int64_t top = rows ? std::max(rectangle->top, 0) : 0;
    const int64_t right = std::min<int64_t>(rectangle->right, launch.groups[0]);
    const int64_t bottom = std::min<int64_t>(rectangle->bottom, launch.groups[1]);
    // A rectangle that lies outside the view, or ends before it starts, clears nothing.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    launch.start = {static_cast<uint32_t>(left), static_cast<uint32_t>(top), 0};
    launch.groups[0] = static_cast<uint32_t>(right);
    launch.groups[1] = static_cast<uint32_t>(bottom);
    return launch;
}

State UavClearBufferPart(const State& view, uint32_t first, uint32_t count)
{
    // The raw kernel writes a dword to a thread, and a raw view counts bytes.
    const uint32_t threadBytes = IsRaw(view) ? 4 : view.Get(State::PitchMinusOne) + 1;
    State part = view;
    part.Set(State::BaseAddress, view.Get(State::BaseAddress) + uint64_t{first} * threadBytes);
    return part.SetBufferSizeMinusOne(count * (IsRaw(view) ? 4 : 1) - 1);
}

} // namespace NUVRA
