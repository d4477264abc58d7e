/*
 * Keeps the state records of an internal draw in one 256-byte block and builds the commands that
 * point at them. An operation copies the block, sets its extent and passes the copy's offset to
 * `To`, which derives all five pointers from that single number.
 */
#pragma once

#include "hw/dynamic_state.h"

namespace NUVRA {

/// All the dynamic state of an internal draw. Copied to a multiple of `Alignment`, it has every record aligned.
struct DynamicStateBlock {
    static constexpr size_t Alignment = 64;

    BlendStateRecord blend;
    // The arrays are padding that brings the next record to its boundary: 68 bytes of blend state
    // and 28 of padding put the scissor at 96.
    std::array<uint32_t, 7> afterBlend{};
    ScissorRectRecord scissor;
    std::array<uint32_t, 6> afterScissor{};
    ViewportRecord viewport;
    BlendConstantsRecord blendConstants;
    std::array<uint32_t, 2> afterBlendConstants{};
    DepthRangeRecord depthRange;
    std::array<uint32_t, 6> afterDepthRange{};

    constexpr void SetTargetExtent(uint32_t width, uint32_t height)
    {
        // An empty extent counts as one pixel, so 0 by 5 gives maxima of 1 and 5.
        viewport.maxX = static_cast<float>(width > 0 ? width : 1);
        viewport.maxY = static_cast<float>(height > 0 ? height : 1);
    }
};
static_assert(offsetof(DynamicStateBlock, scissor) == 96 && offsetof(DynamicStateBlock, viewport) == 128);
static_assert(offsetof(DynamicStateBlock, blendConstants) == 192 && offsetof(DynamicStateBlock, depthRange) == 224);
static_assert(sizeof(DynamicStateBlock) == 256);

struct DynamicStatePointers {
    ScissorRectsPointerCommand scissor;
    ViewportTransformPointerCommand viewport;
    DepthRangePointerCommand depthRange;
    BlendTablePointerCommand blend;
    BlendConstantsPointerCommand blendConstants;

    /// Points at the records of the `DynamicStateBlock` at this offset from the dynamic-state base.
    static constexpr DynamicStatePointers To(uint64_t block)
    {
        // For a block at 512 the scissor is at 608, the viewport at 640, the blend constants at
        // 704 and the depth range at 736.
        return {
            ScissorRectsPointerCommand(block + offsetof(DynamicStateBlock, scissor)),
            ViewportTransformPointerCommand(block + offsetof(DynamicStateBlock, viewport)),
            DepthRangePointerCommand(block + offsetof(DynamicStateBlock, depthRange)),
            BlendTablePointerCommand(block + offsetof(DynamicStateBlock, blend)),
            BlendConstantsPointerCommand(block + offsetof(DynamicStateBlock, blendConstants)),
        };
    }
};

} // namespace NUVRA
