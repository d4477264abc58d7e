#pragma once

// The variants of the copy shader: the type of an element, how the thread's id names it, whether the region has
// offsets and the width of a group (see texel_copy.hlsl). They come in order of shape, then offsets, then element
// type; a buffer has no offsets. A user defines VELNA_TEXEL_COPY_VARIANT(element, shape, offsets, groupWidth) and
// then expands VELNA_TEXEL_COPY_VARIANTS.
#define VELNA_TEXEL_COPY_VARIANTS                                                                                      \
    VELNA_TEXEL_COPY_VARIANT(uint, 1, 0, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 1, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 1, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 1, 1, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 1, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 1, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 2, 0, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 2, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 2, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 2, 1, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 2, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 2, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 3, 0, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 3, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 3, 0, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 3, 1, 1)                                                                            \
    VELNA_TEXEL_COPY_VARIANT(uint2, 3, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint4, 3, 1, 1)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint, 4, 0, 16)                                                                           \
    VELNA_TEXEL_COPY_VARIANT(uint2, 4, 0, 16)                                                                          \
    VELNA_TEXEL_COPY_VARIANT(uint4, 4, 0, 16)

#include <array>
#include <cstdint>
#include <string_view>

namespace NUVRA::Embedded {

#define VELNA_TEXEL_COPY_VARIANT(element, shape, offsets, groupWidth)                                                  \
    "#define COPY_ELEMENT " #element "\n#define COPY_SHAPE " #shape "\n#define COPY_OFFSETS " #offsets                 \
    "\n#define COPY_GROUP_WIDTH " #groupWidth "\n",

/// What goes before the shader's text in each variant.
inline constexpr std::array<std::string_view, 21> TexelCopyDefines{VELNA_TEXEL_COPY_VARIANTS};

#undef VELNA_TEXEL_COPY_VARIANT

/// The variant of a shape (1 to 4), with or without offsets, for elements of 1, 2 or 4 components.
constexpr uint32_t TexelCopyVariant(uint32_t shape, bool offsets, uint32_t components)
{
    const uint32_t element = components == 4 ? 2 : components - 1;
    return (shape - 1) * 6 + (offsets ? 3 : 0) + element;
}

} // namespace NUVRA::Embedded
