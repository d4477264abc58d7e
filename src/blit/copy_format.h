#pragma once

#include "blit/blit_side.h"
#include "blit/layout_surface_state.h"

namespace NUVRA {

enum class BlitKind { WholeResource, Region };

/// The columns that one copy format must serve, in texels or, for a format that has them, in blocks.
struct CopyColumns {
    uint32_t destinationMip = 0;
    uint32_t sourceMip = 0;
    uint32_t destinationX = 0;
    uint32_t sourceX = 0;
    uint32_t width = 0;
};

/// What the choice of raw elements needs to know of one side of a copy.
struct CopyRow {
    const DxgiFormatInfo& format;
    /// Asked only where a copy could take wider elements than its texels.
    const RlaResourceInfo& layout;
    SurfaceType type;
    RlaTileKind tileKind;
    SurfaceAlignment alignment; ///< Of the side's whole surface.
    uint32_t width;             ///< Of the mip, or of a footprint, in blocks.
    bool hasFixedElementSize;
    /// A footprint's address must be a multiple of the elements too.
    std::optional<uint64_t> footprintOffset;
};

inline constexpr uint32_t WidestElementBits = 128;

/// The widest elements, of up to `WidestElementBits`, in which the columns of two rows that can be widened keep their
/// places.
uint32_t WidenedElementBits(const CopyRow& to, const CopyRow& from, const CopyColumns& columns);

// The raw choice is made on every copy, so it is inline where a copy makes it.
namespace RawCopyRows {

inline bool IsLinearRow(const CopyRow& row)
{
    return row.type == SurfaceType::Texture1D && row.tileKind == RlaTileKind::Linear;
}

inline bool IsFewBlocks(const CopyRow& row)
{
    return row.format.blockKind == BlockKind::Compressed && row.width <= row.format.blockWidth;
}

inline bool HasOrdinaryTiles(const CopyRow& row)
{
    return row.tileKind == RlaTileKind::Display || row.tileKind == RlaTileKind::Standard;
}

/// An element's size must divide this.
inline uint64_t Granularity(const CopyRow& row, const DxgiFormatInfo& sourceFormat)
{
    const uint64_t rowBytes = uint64_t{row.width} * (row.footprintOffset ? row.format : sourceFormat).BytesPerElement();
    return rowBytes | row.footprintOffset.value_or(0);
}

inline bool CanWiden(const CopyRow& to, const CopyRow& from)
{
    const uint32_t bits = from.format.bitsPerElement;
    return (to.tileKind == from.tileKind || (HasOrdinaryTiles(to) && HasOrdinaryTiles(from))) && to.type == from.type &&
           (to.type == SurfaceType::Texture1D || to.type == SurfaceType::Texture2D) &&
           to.format.bitsPerElement == bits && bits < WidestElementBits && IsPowerOfTwo(bits);
}

inline CopyFormat RawFormat(uint32_t texelBits, uint32_t elementBits)
{
    return {*RawSurfaceFormat(elementBits), texelBits, elementBits};
}

} // namespace RawCopyRows

/// As `ChooseCopyFormat` chooses for two sides without auxiliary data; none where the format of the source's layout
/// has to stay.
inline std::optional<CopyFormat> ChooseRawCopyFormat(const CopyRow& to, const CopyRow& from, const CopyColumns& columns)
{
    using namespace RawCopyRows;
    const uint32_t bits = from.format.bitsPerElement;
    if (bits == 24 || bits == 48) {
        return RawFormat(bits, bits / 3);
    }
    const bool isTriple = bits == 96;
    if ((!isTriple && (IsLinearRow(to) || IsLinearRow(from))) || IsFewBlocks(to) || IsFewBlocks(from) ||
        to.hasFixedElementSize || from.hasFixedElementSize) {
        return RawSurfaceFormat(bits) ? std::optional(RawFormat(bits, bits)) : std::nullopt;
    }

    const uint32_t texelBits = to.type == SurfaceType::Buffer || from.type == SurfaceType::Buffer ? 8 : bits;
    // Copies, so that only this rare step needs the rows in memory.
    const uint32_t wanted = CanWiden(to, from) ? WidenedElementBits(CopyRow(to), CopyRow(from), columns)
                                               : (texelBits == 96 ? 32 : texelBits);
    const uint64_t granularity = Granularity(to, from.format) | Granularity(from, from.format);
    const uint32_t allowed = 8u << std::countr_zero(granularity | WidestElementBits / 8);
    return RawFormat(texelBits, std::clamp(wanted, 8u, allowed));
}

/// Compressed data is understood only in the format that it was written in. All else is copied as raw bits, in the
/// widest elements that the geometry allows.
CopyFormat ChooseCopyFormat(const RlaContext& rla, BlitKind kind, const BlitSide& destination, const BlitSide& source,
                            const CopyColumns& columns);

} // namespace NUVRA
