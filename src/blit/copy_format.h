#pragma once

#include "blit/blit_side.h"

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

/// As `ChooseCopyFormat` chooses for two sides without auxiliary data; none where the format of the source's layout
/// has to stay.
std::optional<CopyFormat> ChooseRawCopyFormat(const CopyRow& destination, const CopyRow& source,
                                              const CopyColumns& columns);

/// Compressed data is understood only in the format that it was written in. All else is copied as raw bits, in the
/// widest elements that the geometry allows.
CopyFormat ChooseCopyFormat(const RlaContext& rla, BlitKind kind, const BlitSide& destination, const BlitSide& source,
                            const CopyColumns& columns);

} // namespace NUVRA
