#pragma once

#include "hw/surface_state.h"

#include <velna/ddi_copies.h>

#include <array>
#include <cstddef>
#include <type_traits>

namespace NUVRA {

/// What chooses the draw of a copy between a footprint in a buffer and one mip of a plain texture: the two
/// resources' descriptions, where they lie, and every argument of the copy. Compared as bytes.
struct IndexedCopyKey {
    uint64_t bufferDescription = 0; ///< The buffer's `descriptionSerial`; 0 in a key that holds no copy.
    uint64_t textureDescription = 0;
    uint64_t bufferAddress = 0;
    uint64_t textureAddress = 0;
    uint64_t offset = 0;
    CopyFootprint footprint{};
    uint32_t subresource = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t isUpload = 0;
    uint32_t hasBox = 0;
    Box box{};
};
static_assert(std::has_unique_object_representations_v<IndexedCopyKey>);

/// The last such copy that a list drew, and what its draw put into its surface states and vertices, which follow from
/// the key alone. A copy with the same key draws the same, in whatever memory its batch takes.
struct IndexedCopyMemo {
    IndexedCopyKey key;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    std::array<SurfaceState, 2> surfaces{};
    /// The three corners of its rectangle, as the pass stores them.
    alignas(16) std::array<std::byte, 96> rectangle{};
};

} // namespace NUVRA
