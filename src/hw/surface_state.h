#pragma once

#include "base/align.h"
#include "hw/record.h"

#include <algorithm>

namespace NUVRA {

enum class SurfaceType { Texture1D, Texture2D, Texture3D, Cube, Buffer, StructuredBuffer, Null = 7 };

enum class SurfaceTileMode { Linear, Stencil, RowMajor, ColumnMajor };

/// In elements.
enum class SurfaceAlignment { None, Four, Eight, Sixteen };

constexpr uint32_t ElementsOf(SurfaceAlignment alignment)
{
    return alignment == SurfaceAlignment::None ? 0 : 2u << static_cast<uint32_t>(alignment);
}

/// A hardware format code. Most come out of the format tables; these are the ones that the driver asks for by name.
enum class SurfaceFormat : uint32_t {
    R32G32B32A32Float = 0x000,
    R32G32B32A32Uint = 0x002,
    R16G16B16A16Snorm = 0x081,
    R16G16B16A16Uint = 0x083,
    R16G16B16A16Float = 0x084,
    R32G32Uint = 0x087,
    B8G8R8A8Unorm = 0x0C0,
    R8G8B8A8Unorm = 0x0C7,
    R8G8B8A8Snorm = 0x0C9,
    R8G8B8A8Uint = 0x0CB,
    R16G16Snorm = 0x0CD,
    R16G16Uint = 0x0CF,
    R16G16Float = 0x0D0,
    R11G11B10Float = 0x0D3,
    R32Uint = 0x0D7,
    R32Float = 0x0D8,
    R24UnormX8 = 0x0D9,
    B8G8R8X8Unorm = 0x0E9,
    B8G8R8X8UnormSrgb = 0x0EA,
    R8G8Unorm = 0x106,
    R8G8Snorm = 0x107,
    R16Unorm = 0x10A,
    R16Snorm = 0x10B,
    R16Uint = 0x10D,
    R8Unorm = 0x140,
    R8Snorm = 0x141,
    R8Uint = 0x143,
    Raw = 0x1FF,
};

enum class AuxMode { None = 0, Color = 1, UavCounter = 2, DepthHierarchy = 3, CompressedColor = 5 };

enum class ChannelSelect { Zero = 0, One = 1, Red = 4, Green = 5, Blue = 6, Alpha = 7 };

/// How sample counts are stored: the logarithm of 1, 2, 4, 8 or 16, and 0 for any other count.
constexpr uint32_t SampleCountCode(uint32_t sampleCount)
{
    return IsPowerOfTwo(sampleCount) && sampleCount <= 16 ? static_cast<uint32_t>(std::countr_zero(sampleCount)) : 0;
}

/// The width or height of a mip, from the field that holds that of level 0.
constexpr uint32_t MipExtent(uint32_t extentMinusOne, uint32_t mip, bool extentRounding)
{
    if (extentRounding && extentMinusOne != 0) {
        return std::max(extentMinusOne >> mip, 1u) + 1;
    }
    return std::max((extentMinusOne + 1) >> mip, 1u);
}

/// Describes a surface to the sampler, the data port or the render-target unit.
struct SurfaceState : Record<SurfaceState, 16> {
    static constexpr Field CubeFaces{.dword = 0, .low = 0, .high = 5};
    static constexpr Field TileMode{.dword = 0, .low = 12, .high = 13};
    static constexpr Field HorizontalAlignment{.dword = 0, .low = 14, .high = 15};
    static constexpr Field VerticalAlignment{.dword = 0, .low = 16, .high = 17};
    static constexpr Field Format{.dword = 0, .low = 18, .high = 26};
    static constexpr Field Arrayed = Bit(0, 28);
    static constexpr Field Type{.dword = 0, .low = 29, .high = 31};
    static constexpr Field Description{.dword = 0}; ///< All of the above, as the auxiliary state record keeps it.

    static constexpr Field ArrayPitch{.dword = 1, .low = 0, .high = 14, .dropped = 2}; ///< In rows.
    static constexpr Field FormatFlag =
        Bit(1, 15); ///< Sampled views set it for formats outside the sampler's listed set.
    static constexpr Field ExtentRounding = Bit(1, 18); ///< The other rule for the extent of a mip level.
    static constexpr Field CachePolicy{.dword = 1, .low = 24, .high = 30};
    static constexpr Field Protected = Bit(1, 24); ///< Shares the lowest bit of the cache policy: set it afterwards.
    static constexpr Field AlwaysSet = Bit(1, 31);

    static constexpr Field WidthMinusOne{.dword = 2, .low = 0, .high = 13};
    static constexpr Field HeightMinusOne{.dword = 2, .low = 16, .high = 29};
    static constexpr Field PitchMinusOne{
        .dword = 3, .low = 0, .high = 17}; ///< In bytes. For a typed buffer, the size of an element.
    static constexpr Field LayoutMode = Bit(3, 19);
    static constexpr Field LayoutBit = Bit(3, 20);
    static constexpr Field DepthMinusOne{.dword = 3, .low = 21, .high = 31};

    static constexpr Field SamplePattern{.dword = 4, .low = 0, .high = 2};
    static constexpr Field Log2SampleCount{.dword = 4, .low = 3, .high = 5};
    static constexpr Field InterleavedSamples = Bit(4, 6);
    static constexpr Field ViewExtentMinusOne{.dword = 4, .low = 7, .high = 17};
    static constexpr Field FirstArrayElement{.dword = 4, .low = 18, .high = 28};

    static constexpr Field MipCountMinusOne{.dword = 5, .low = 0, .high = 3};
    static constexpr Field TargetMip = MipCountMinusOne; ///< What the field means for a render target.
    static constexpr Field MostDetailedMip{.dword = 5, .low = 4, .high = 7};
    static constexpr Field MipTailStart{.dword = 5, .low = 8, .high = 11};
    static constexpr Field TiledResourceMode{.dword = 5, .low = 18, .high = 19};
    static constexpr Field YOffset{.dword = 5, .low = 21, .high = 23, .dropped = 2}; ///< In rows.
    static constexpr Field XOffset{.dword = 5, .low = 25, .high = 31, .dropped = 2}; ///< In elements.

    static constexpr Field AuxiliaryMode{.dword = 6, .low = 0, .high = 2};
    static constexpr Field AuxPitchMinusOne{.dword = 6, .low = 3, .high = 11};
    static constexpr Field AuxArrayPitch{.dword = 6, .low = 16, .high = 30, .dropped = 2};

    static constexpr Field MinLod{.dword = 7, .low = 0, .high = 11}; ///< Unsigned 4.8 fixed point.
    static constexpr Field AlphaSelect{.dword = 7, .low = 16, .high = 18};
    static constexpr Field BlueSelect{.dword = 7, .low = 19, .high = 21};
    static constexpr Field GreenSelect{.dword = 7, .low = 22, .high = 24};
    static constexpr Field RedSelect{.dword = 7, .low = 25, .high = 27};

    static constexpr AddressField BaseAddress{.dword = 8};
    static constexpr Field HasClearValueAddress = Bit(10, 10);
    static constexpr AddressField AuxAddress{.dword = 10, .low = 12};
    static constexpr Field ConvertClearValue =
        Bit(12, 5); ///< A fast clear also stores the colour in the surface's own format.
    static constexpr AddressField ClearValueAddress{.dword = 12, .low = 6, .form = AddressField::Truncated};

    /// Without a clear-value address, the last four dwords hold the clear colour itself.
    static constexpr Field ClearColor(uint32_t channel) { return {.dword = 12 + channel}; }

    static constexpr uint32_t AllCubeFaces = 0x3F;
    static constexpr uint32_t StandardSamplePattern = 2;
    static constexpr uint32_t NoMipTail = 15;

    /// What every view starts from.
    static constexpr SurfaceState Of(SurfaceType type, SurfaceFormat format = SurfaceFormat::R8G8B8A8Unorm)
    {
        SurfaceState state;
        state.Set(Type, type).Set(Format, format).Set(AlwaysSet, true);
        state.Set(HorizontalAlignment, SurfaceAlignment::Four).Set(VerticalAlignment, SurfaceAlignment::Four);
        state.Set(CubeFaces, type == SurfaceType::Cube ? AllCubeFaces : 0);
        return state.SetChannels(ChannelSelect::Red, ChannelSelect::Green, ChannelSelect::Blue, ChannelSelect::Alpha);
    }

    /// A surface that reads as zero and drops what is written to it.
    static constexpr SurfaceState Null(uint32_t sampleCount = 1)
    {
        return Of(SurfaceType::Null).Set(Log2SampleCount, SampleCountCode(sampleCount));
    }

    constexpr SurfaceState& SetChannels(ChannelSelect red, ChannelSelect green, ChannelSelect blue, ChannelSelect alpha)
    {
        return Set(RedSelect, red).Set(GreenSelect, green).Set(BlueSelect, blue).Set(AlphaSelect, alpha);
    }

    /// A buffer's size is spread over the three extents. It counts elements if the buffer is typed, else bytes.
    constexpr SurfaceState& SetBufferSizeMinusOne(uint32_t last)
    {
        return Set(WidthMinusOne, last & 0x7F).Set(HeightMinusOne, last >> 7).Set(DepthMinusOne, last >> 21);
    }

    constexpr uint32_t BufferSizeMinusOne() const
    {
        return (Get(WidthMinusOne) & 0x7F) | Get(HeightMinusOne) << 7 | Get(DepthMinusOne) << 21;
    }

    /// The bytes that a buffer view reaches over from its base address; 0 for any other surface.
    constexpr uint64_t BufferBytes() const
    {
        if (Get<SurfaceType>(Type) != SurfaceType::Buffer) {
            return 0;
        }
        const uint64_t size = uint64_t{BufferSizeMinusOne()} + 1;
        return Get<SurfaceFormat>(Format) == SurfaceFormat::Raw ? size : size * (Get(PitchMinusOne) + 1);
    }
};
static_assert(sizeof(SurfaceState) == 64);

/// Null surfaces for 1, 2, 4, 8 and 16 samples. Every chunk of a surface-state heap starts with them.
inline constexpr std::array NullStateBlock{SurfaceState::Null(1), SurfaceState::Null(2), SurfaceState::Null(4),
                                           SurfaceState::Null(8), SurfaceState::Null(16)};

/// An entry of a binding table: which surface state, counted from the surface-state base.
using SurfaceTableEntry = uint16_t;

constexpr SurfaceTableEntry SurfaceTableEntryAt(uint64_t surfaceStateOffset)
{
    return static_cast<SurfaceTableEntry>(surfaceStateOffset / sizeof(SurfaceState));
}

/// What a resource with auxiliary data keeps at its clear-value address. Only the GPU reads and writes it.
struct AuxStateRecord {
    static constexpr uint32_t FastCleared = 0xFEEDCAFE;
    static constexpr uint32_t Discarded = 1;

    std::array<uint32_t, 4> clearValue;
    alignas(64) uint32_t surfaceDescription; ///< The `SurfaceState::Description` that goes with the clear value.
    alignas(64) uint32_t fastClearMarker;
    uint32_t compressed;
    uint64_t combined; ///< The OR of the two words before it, computed for a predicate.
};
static_assert(offsetof(AuxStateRecord, surfaceDescription) == 64 && offsetof(AuxStateRecord, fastClearMarker) == 128);
static_assert(offsetof(AuxStateRecord, compressed) == 132 && offsetof(AuxStateRecord, combined) == 136);

} // namespace NUVRA
