/*
 * Keeps one list of shader variants and expands it into the text of preprocessor defines that
 * selects each of them. The position in the list is the index into UavClearDefines, so a row that
 * is moved or inserted shifts the variants after it. Buffers take 0 to 7, the byte-address buffer
 * 8, and each later view type a run of eight, in the order float with one to four components and
 * then uint with one to four. RWTexture2D<uint2> is thus 9 + 2 * 8 + 5 = 30. Volumes share shape 4
 * with arrays of 2D textures, as both are addressed by three coordinates.
 */
#pragma once

// The variants of the view-clear shader, in the order of the clear kernels: the view's type, the type of one of its
// elements, the type of the clear constants and how the thread's id names an element (see uav_clear.hlsl). A user
// defines VELNA_UAV_CLEAR_VARIANT(view, element, value, shape) and then expands VELNA_UAV_CLEAR_VARIANTS.
#define VELNA_UAV_CLEAR_VARIANTS                                                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<float>, float, float4, 1)                                                         \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<float2>, float2, float4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<float3>, float3, float4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<float4>, float4, float4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<uint>, uint, uint4, 1)                                                            \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<uint2>, uint2, uint4, 1)                                                          \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<uint3>, uint3, uint4, 1)                                                          \
    VELNA_UAV_CLEAR_VARIANT(RWBuffer<uint4>, uint4, uint4, 1)                                                          \
    VELNA_UAV_CLEAR_VARIANT(RWByteAddressBuffer, uint, uint4, 0)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<float>, float, float4, 1)                                                      \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<float2>, float2, float4, 1)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<float3>, float3, float4, 1)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<float4>, float4, float4, 1)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<uint>, uint, uint4, 1)                                                         \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<uint2>, uint2, uint4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<uint3>, uint3, uint4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1D<uint4>, uint4, uint4, 1)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<float>, float, float4, 2)                                                 \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<float2>, float2, float4, 2)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<float3>, float3, float4, 2)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<float4>, float4, float4, 2)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<uint>, uint, uint4, 2)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<uint2>, uint2, uint4, 2)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<uint3>, uint3, uint4, 2)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture1DArray<uint4>, uint4, uint4, 2)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<float>, float, float4, 3)                                                      \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<float2>, float2, float4, 3)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<float3>, float3, float4, 3)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<float4>, float4, float4, 3)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<uint>, uint, uint4, 3)                                                         \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<uint2>, uint2, uint4, 3)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<uint3>, uint3, uint4, 3)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2D<uint4>, uint4, uint4, 3)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<float>, float, float4, 4)                                                 \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<float2>, float2, float4, 4)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<float3>, float3, float4, 4)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<float4>, float4, float4, 4)                                               \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<uint>, uint, uint4, 4)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<uint2>, uint2, uint4, 4)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<uint3>, uint3, uint4, 4)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture2DArray<uint4>, uint4, uint4, 4)                                                  \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<float>, float, float4, 4)                                                      \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<float2>, float2, float4, 4)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<float3>, float3, float4, 4)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<float4>, float4, float4, 4)                                                    \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<uint>, uint, uint4, 4)                                                         \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<uint2>, uint2, uint4, 4)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<uint3>, uint3, uint4, 4)                                                       \
    VELNA_UAV_CLEAR_VARIANT(RWTexture3D<uint4>, uint4, uint4, 4)

#include <array>
#include <string_view>

namespace NUVRA::Embedded {

// Turns one row into one string: the adjacent literals join, and the comma at the end separates it
// from the next row. Without that comma all rows would merge into a single entry, and the array
// would still compile with the rest empty. Each define ends in a newline, so the shader's text can
// follow directly. The row RWBuffer<uint2>, uint2, uint4, 1 gives the lines "#define CLEAR_VIEW
// RWBuffer<uint2>", "#define CLEAR_ELEMENT uint2", "#define CLEAR_VALUE uint4" and "#define
// CLEAR_SHAPE 1". The list expands where it is used, so this definition has to stand before the
// array.
#define VELNA_UAV_CLEAR_VARIANT(view, element, value, shape)                                                           \
    "#define CLEAR_VIEW " #view "\n#define CLEAR_ELEMENT " #element "\n#define CLEAR_VALUE " #value                    \
    "\n#define CLEAR_SHAPE " #shape "\n",

/// What goes before the shader's text in each variant, by kernel.
inline constexpr std::array<std::string_view, 49> UavClearDefines{VELNA_UAV_CLEAR_VARIANTS};

#undef VELNA_UAV_CLEAR_VARIANT

} // namespace NUVRA::Embedded
