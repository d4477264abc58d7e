#pragma once

#include "hw/surface_state.h"

#include <string_view>

namespace NUVRA::sim {

/// Room for the bytes of one element of any format.
using Element = std::array<std::byte, 16>;

/// Red, green, blue and alpha. A double holds every value of every format exactly.
using Color = std::array<double, 4>;

/// How the GPU stores the colours of one surface format.
struct TexelFormat {
    enum Encoding { Opaque, Unorm, Srgb, Snorm, Uint, Sint, Float };

    /// Faults for a code that names no format.
    static const TexelFormat& Of(SurfaceFormat format);

    uint32_t Bytes() const { return (bits[0] + bits[1] + bits[2] + bits[3]) / 8; }

    // These fault for an opaque format, whose elements can only be copied.
    Color Decode(const Element& element) const;
    Element Encode(const Color& color) const;
    /// A kernel's output: integers for an integer format, and the bits of floats for any other.
    Element EncodeOutput(const std::array<uint32_t, 4>& output) const;

    uint32_t code;
    Encoding encoding;
    std::string_view channels; ///< From the lowest bits up; 'x' is padding.
    std::array<uint32_t, 4> bits;
};

} // namespace NUVRA::sim
