#pragma once

#include "base/align.h"

#include <cstdint>

namespace NUVRA {

/// A number of work items or of work groups along each axis of a launch.
struct LaunchSize {
    uint32_t x = 1;
    uint32_t y = 1;
    uint32_t z = 1;

    friend constexpr bool operator==(const LaunchSize&, const LaunchSize&) = default;
};

/// The groups of `local` work items that it takes to cover `items`.
constexpr LaunchSize GroupsCovering(LaunchSize items, LaunchSize local)
{
    return {DivideRoundingUp(items.x, local.x), DivideRoundingUp(items.y, local.y), DivideRoundingUp(items.z, local.z)};
}

constexpr LaunchSize GlobalSize(LaunchSize groups, LaunchSize local)
{
    return {groups.x * local.x, groups.y * local.y, groups.z * local.z};
}

} // namespace NUVRA
