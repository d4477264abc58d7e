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

/// Compressed data is understood only in the format that it was written in. All else is copied as raw bits, in the
/// widest elements that the geometry allows.
CopyFormat ChooseCopyFormat(const RlaContext& rla, BlitKind kind, const BlitSide& destination, const BlitSide& source,
                            const CopyColumns& columns);

} // namespace NUVRA
