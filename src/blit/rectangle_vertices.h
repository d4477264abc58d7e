#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// The right and bottom edges are exclusive.
struct PixelArea {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
};

struct PositionVertex {
    float x;
    float y;
    float z = 1;
    float w = 1;
};

using KernelData = std::array<uint32_t, 4>;

struct DataVertex {
    PositionVertex position;
    KernelData data;
};

/// The bottom right, bottom left and top left corners. The GPU works out the fourth.
template <class Vertex>
using Rectangle = std::array<Vertex, 3>;

constexpr Rectangle<PositionVertex> PlainRectangle(const PixelArea& area, float depth = 1)
{
    const auto corner = [&](uint32_t x, uint32_t y) {
        return PositionVertex{static_cast<float>(x), static_cast<float>(y), depth};
    };
    return {corner(area.right, area.bottom), corner(area.left, area.bottom), corner(area.left, area.top)};
}

/// Every pixel gets the same data.
constexpr Rectangle<DataVertex> ConstantRectangle(const PixelArea& area, const KernelData& data)
{
    const auto corners = PlainRectangle(area);
    return {{{corners[0], data}, {corners[1], data}, {corners[2], data}}};
}

/// Every pixel gets the coordinates of its place in `source`, then `slice` and `last`.
constexpr Rectangle<DataVertex> MappedRectangle(const PixelArea& area, const PixelArea& source, uint32_t slice = 0,
                                                float last = 0)
{
    const auto to = PlainRectangle(area);
    const auto from = PlainRectangle(source);
    const auto corner = [&](size_t i) {
        return DataVertex{to[i],
                          std::bit_cast<KernelData>(std::array{from[i].x, from[i].y, static_cast<float>(slice), last})};
    };
    return {corner(0), corner(1), corner(2)};
}

} // namespace NUVRA
