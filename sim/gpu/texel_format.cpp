/*
 * Converts between the packed bytes of a surface element and four doubles in red, green, blue,
 * alpha order. A table describes each format by its encoding and channel widths, and one walk over
 * those channels serves both directions: it works out where a channel lies and hands it to a
 * visitor, which decodes or encodes that channel alone. Encoding clamps to what the channel can
 * hold, so an out-of-range colour saturates instead of wrapping. Kernel outputs take a separate
 * route in, because their dwords must first be read as integers or as floats.
 */
#include "sim/gpu/texel_format.h"

#include "sim/gpu/gpu_fault.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace NUVRA::sim {
namespace {

using enum TexelFormat::Encoding;

// Widths run from the lowest bit up and match the letters one for one. Entries left out are zero,
// so the sum in Bytes() holds for formats with fewer than four channels. An opaque format gives
// its whole element as one width.
constexpr TexelFormat Formats[] = {
    {0x000, Float, "rgba", {32, 32, 32, 32}},
    {0x001, Sint, "rgba", {32, 32, 32, 32}},
    {0x002, Uint, "rgba", {32, 32, 32, 32}},
    {0x040, Float, "rgb", {32, 32, 32}},
    {0x041, Sint, "rgb", {32, 32, 32}},
    {0x042, Uint, "rgb", {32, 32, 32}},
    {0x080, Unorm, "rgba", {16, 16, 16, 16}},
    {0x081, Snorm, "rgba", {16, 16, 16, 16}},
    {0x082, Sint, "rgba", {16, 16, 16, 16}},
    {0x083, Uint, "rgba", {16, 16, 16, 16}},
    {0x084, Float, "rgba", {16, 16, 16, 16}},
    {0x085, Float, "rg", {32, 32}},
    {0x086, Sint, "rg", {32, 32}},
    {0x087, Uint, "rg", {32, 32}},
    {0x088, Float, "rx", {32, 32}},
    {0x089, Uint, "xgx", {32, 8, 24}},
    {0x0C0, Unorm, "bgra", {8, 8, 8, 8}},
    {0x0C1, Srgb, "bgra", {8, 8, 8, 8}},
    {0x0C2, Unorm, "rgba", {10, 10, 10, 2}},
    {0x0C4, Uint, "rgba", {10, 10, 10, 2}},
    {0x0C7, Unorm, "rgba", {8, 8, 8, 8}},
    {0x0C8, Srgb, "rgba", {8, 8, 8, 8}},
    {0x0C9, Snorm, "rgba", {8, 8, 8, 8}},
    {0x0CA, Sint, "rgba", {8, 8, 8, 8}},
    {0x0CB, Uint, "rgba", {8, 8, 8, 8}},
    {0x0CC, Unorm, "rg", {16, 16}},
    {0x0CD, Snorm, "rg", {16, 16}},
    {0x0CE, Sint, "rg", {16, 16}},
    {0x0CF, Uint, "rg", {16, 16}},
    {0x0D0, Float, "rg", {16, 16}},
    {0x0D3, Float, "rgb", {11, 11, 10}},
    {0x0D6, Sint, "r", {32}},
    {0x0D7, Uint, "r", {32}},
    {0x0D8, Float, "r", {32}},
    {0x0D9, Unorm, "rx", {24, 8}},
    {0x0DA, Uint, "xg", {24, 8}},
    {0x0E9, Unorm, "bgrx", {8, 8, 8, 8}},
    {0x0EA, Srgb, "bgrx", {8, 8, 8, 8}},
    {0x0ED, Opaque, "", {32}},
    {0x100, Unorm, "bgr", {5, 6, 5}},
    {0x102, Unorm, "bgra", {5, 5, 5, 1}},
    {0x104, Unorm, "bgra", {4, 4, 4, 4}},
    {0x106, Unorm, "rg", {8, 8}},
    {0x107, Snorm, "rg", {8, 8}},
    {0x108, Sint, "rg", {8, 8}},
    {0x109, Uint, "rg", {8, 8}},
    {0x10A, Unorm, "r", {16}},
    {0x10B, Snorm, "r", {16}},
    {0x10C, Sint, "r", {16}},
    {0x10D, Uint, "r", {16}},
    {0x10E, Float, "r", {16}},
    {0x140, Unorm, "r", {8}},
    {0x141, Snorm, "r", {8}},
    {0x142, Sint, "r", {8}},
    {0x143, Uint, "r", {8}},
    {0x144, Unorm, "a", {8}},
    {0x182, Opaque, "", {16}},
    {0x183, Opaque, "", {32}},
    {0x186, Opaque, "", {64}},
    {0x187, Opaque, "", {128}},
    {0x188, Opaque, "", {128}},
    {0x189, Opaque, "", {64}},
    {0x18A, Opaque, "", {128}},
    {0x18B, Opaque, "", {64}},
    {0x18C, Opaque, "", {128}},
    {0x18D, Opaque, "", {128}},
    {0x18F, Opaque, "", {32}},
    {0x199, Opaque, "", {64}},
    {0x19A, Opaque, "", {128}},
    {0x1A1, Opaque, "", {128}},
    {0x1A2, Opaque, "", {128}},
    {0x1A3, Opaque, "", {128}},
    {0x1A4, Opaque, "", {128}},
    {0x1FF, Opaque, "", {8}},
};

using Dwords = std::array<uint32_t, 4>;

/// One colour channel of a format. None straddles two dwords.
struct Channel {
    size_t component;
    TexelFormat::Encoding encoding;
    // Which dword the channel is in, then its first and last bit there, both inclusive.
    Field field;
    uint32_t bits;

    // The highest unsigned code, 255 for 8 bits. A double keeps this exact even for 32 bits.
    double Largest() const { return std::ldexp(1, static_cast<int>(bits)) - 1; }
    // The highest two's complement code: for 8 bits, 255 / 2 rounded down is 127.
    double LargestSigned() const { return std::floor(Largest() / 2); }
};

template <class Visit>
void ForEachChannel(const TexelFormat& format, Visit visit)
{
    if (format.encoding == Opaque) {
        throw GpuFault("surface format " + std::to_string(format.code) + " has no colours");
    }
    uint32_t position = 0;
    // The step adds the width of the channel just handled and only then advances the index.
    // Padding moves the position too, though it is never visited. In "bgra" with 8 bits each, red
    // is the third letter and so gets dword 0, bits 16 to 23.
    for (size_t i = 0; i < format.channels.size(); position += format.bits[i++]) {
        if (const size_t component = std::string_view("rgba").find(format.channels[i]); component < 4) {
            // The sRGB curve applies to colour only; alpha in the same element is stored linearly.
            const bool linearAlpha = format.encoding == Srgb && format.channels[i] == 'a';
            const Field field{position / 32, position % 32, position % 32 + format.bits[i] - 1};
            visit(Channel{component, linearAlpha ? Unorm : format.encoding, field, format.bits[i]});
        }
    }
}

/// The floats of 10, 11 and 16 bits. They have five bits of exponent, and only the widest has a sign.
class SmallFloat {
public:
    // What the five exponent bits and the sign leave is mantissa: 10 bits of 16, 6 of 11 and 5 of
    // 10.
    explicit SmallFloat(uint32_t bits)
        : mantissaBits_(bits == 16 ? 10 : static_cast<int>(bits) - 5), signed_(bits == 16)
    {}

    double Decode(uint32_t stored) const
    {
        const uint32_t magnitude = stored & ~SignBit;
        // Denormals have an exponent field of 0 but the scale of exponent 1, hence the lower
        // limit. Subtracting one exponent step too few then leaves the implicit leading one in the
        // significand of normal values. For 0x3C00 the exponent is 15 and the significand 0x3C00 -
        // 14 * 1024 = 1024, which scales by 2^-10 to 1.
        const int exponent = std::max(static_cast<int>(magnitude >> mantissaBits_), 1);
        const uint32_t significand = magnitude - ((exponent - 1) << mantissaBits_);
        const double value = magnitude > Infinity()    ? std::numeric_limits<double>::quiet_NaN()
                             : magnitude == Infinity() ? std::numeric_limits<double>::infinity()
                                                       : std::ldexp(significand, exponent - Bias - mantissaBits_);
        return stored & SignBit ? -value : value;
    }

    uint32_t Encode(double value) const
    {
        if (std::isnan(value)) {
            return Infinity() | 1u << (mantissaBits_ - 1);
        }
        if (std::signbit(value)) {
            // A format without a sign stores zero for anything negative. Otherwise the call
            // recurses once, as the negated value has its sign bit clear.
            return signed_ ? SignBit | Encode(-value) : 0;
        }
        // The clamp also covers the extreme results of ilogb for zero and infinity, so the biased
        // exponent stays within 1 to 31.
        const int exponent = std::clamp(std::ilogb(value), 1 - Bias, Bias + 1) + Bias;
        const double significand = std::nearbyint(std::ldexp(value, mantissaBits_ + Bias - exponent));
        // Adding instead of combining bits lets a significand that rounds up carry into the
        // exponent. For 16 bits, 65520 has exponent 30 and significand 2047.5, which rounds to
        // 2048; 29 * 1024 + 2048 = 31744 is infinity. The minimum keeps larger values from running
        // on into the NaN codes.
        return static_cast<uint32_t>(std::min<double>(((exponent - 1) << mantissaBits_) + significand, Infinity()));
    }

private:
    static constexpr int Bias = 15;
    static constexpr uint32_t SignBit = 0x8000;

    uint32_t Infinity() const { return 31u << mantissaBits_; }

    int mantissaBits_;
    bool signed_;
};

double SrgbToLinear(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double value)
{
    // Negative input takes the linear branch, so the power never sees a negative base.
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

uint32_t Quantize(double value, double lowest, double highest)
{
    // NaN is singled out because clamping and rounding give it no defined result. The clamp comes
    // before the conversion to an integer. Negative results become 32-bit two's complement, so -1
    // turns into 0xFFFFFFFF.
    return std::isnan(value) ? 0 : static_cast<uint32_t>(std::llround(std::clamp(value, lowest, highest)));
}

double DecodeChannel(const Channel& channel, uint32_t stored)
{
    // Codes above the signed maximum stand for negative numbers. In 8 bits, 200 becomes 200 - 255
    // - 1 = -56.
    const double withSign = stored > channel.LargestSigned() ? stored - channel.Largest() - 1 : stored;
    switch (channel.encoding) {
    case Unorm: return stored / channel.Largest();
    case Srgb: return SrgbToLinear(stored / channel.Largest());
    // The lowest code would fall just below -1: in 8 bits, -128 / 127. The limit makes it equal to
    // -1, like -127.
    case Snorm: return std::max(withSign / channel.LargestSigned(), -1.0);
    case Uint: return stored;
    case Sint: return withSign;
    default: return channel.bits == 32 ? std::bit_cast<float>(stored) : SmallFloat(channel.bits).Decode(stored);
    }
}

uint32_t EncodeChannel(const Channel& channel, double value)
{
    const double largest = channel.Largest();
    const double largestSigned = channel.LargestSigned();
    switch (channel.encoding) {
    // Halves round away from zero, so 0.5 in 8 bits is 127.5 and is stored as 128.
    case Unorm: return Quantize(value * largest, 0, largest);
    case Srgb: return Quantize(LinearToSrgb(value) * largest, 0, largest);
    // The range is symmetric: -1 in 8 bits is stored as -127, and -128 is never produced. Sint
    // below does reach -128.
    case Snorm: return Quantize(value * largestSigned, -largestSigned, largestSigned);
    case Uint: return Quantize(value, 0, largest);
    case Sint: return Quantize(value, -largestSigned - 1, largestSigned);
    default:
        return channel.bits == 32 ? std::bit_cast<uint32_t>(static_cast<float>(value))
                                  : SmallFloat(channel.bits).Encode(value);
    }
}

// Four dwords, the same size as Element, which the bit casts in both directions require.
struct PackedElement : Record<PackedElement, 4> {};

template <class StoredValue>
Element Pack(const TexelFormat& format, StoredValue storedValue)
{
    PackedElement packed;
    ForEachChannel(format, [&](const Channel& channel) { packed.Set(channel.field, storedValue(channel)); });
    return std::bit_cast<Element>(packed);
}

} // namespace

const TexelFormat& TexelFormat::Of(SurfaceFormat format)
{
    const auto code = static_cast<uint32_t>(format);
    // The search is linear, so the table needs no order. The returned reference points into the
    // table and stays valid for the whole run.
    const auto* found = std::ranges::find(Formats, code, &TexelFormat::code);
    if (found == std::end(Formats)) {
        throw GpuFault("unknown surface format " + std::to_string(code));
    }
    return *found;
}

Color TexelFormat::Decode(const Element& element) const
{
    const auto packed = std::bit_cast<PackedElement>(element);
    // Channels that the format lacks keep these values: "bgrx" reads with alpha 1, and "a" with
    // black.
    Color color{0, 0, 0, 1};
    ForEachChannel(*this, [&](const Channel& channel) {
        color[channel.component] = DecodeChannel(channel, packed.Get(channel.field));
    });
    return color;
}

Element TexelFormat::Encode(const Color& color) const
{
    return Pack(*this, [&](const Channel& channel) { return EncodeChannel(channel, color[channel.component]); });
}

Element TexelFormat::EncodeOutput(const Dwords& output) const
{
    return Pack(*this, [&](const Channel& channel) {
        const uint32_t dword = output[channel.component];
        switch (channel.encoding) {
        case Uint: return EncodeChannel(channel, dword);
        // The signed cast makes 0xFFFFFFFF mean -1 and not the largest unsigned value, which would
        // clamp to the positive maximum.
        case Sint: return EncodeChannel(channel, static_cast<int32_t>(dword));
        // A 32-bit float passes through bit for bit, so even a NaN payload survives.
        default: return channel.bits == 32 ? dword : EncodeChannel(channel, std::bit_cast<float>(dword));
        }
    });
}

} // namespace NUVRA::sim
