#pragma once

// The variants of the tile-copy shader, in the order of the tile-copy kernels: the type of a texel and whether the
// tiled texture is a volume (see tile_copy.hlsl). A user defines VELNA_TILE_COPY_VARIANT(element, volume) and then
// expands VELNA_TILE_COPY_VARIANTS.
#define VELNA_TILE_COPY_VARIANTS                                                                                       \
    VELNA_TILE_COPY_VARIANT(uint, 0)                                                                                   \
    VELNA_TILE_COPY_VARIANT(uint2, 0)                                                                                  \
    VELNA_TILE_COPY_VARIANT(uint4, 0)                                                                                  \
    VELNA_TILE_COPY_VARIANT(uint, 1)                                                                                   \
    VELNA_TILE_COPY_VARIANT(uint2, 1)                                                                                  \
    VELNA_TILE_COPY_VARIANT(uint4, 1)

#include <array>
#include <string_view>

namespace NUVRA::Embedded {

#define VELNA_TILE_COPY_VARIANT(element, volume) "#define TILE_ELEMENT " #element "\n#define TILE_VOLUME " #volume "\n",

/// What goes before the shader's text in each variant, by kernel.
inline constexpr std::array<std::string_view, 6> TileCopyDefines{VELNA_TILE_COPY_VARIANTS};

#undef VELNA_TILE_COPY_VARIANT

} // namespace NUVRA::Embedded
