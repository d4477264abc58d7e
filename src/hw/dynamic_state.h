/*
 * Defines the viewport, depth range, scissor and blend constant records as they lie in memory, and
 * one template for the commands that point at them. A record is written to dynamic state at its
 * Alignment, and its offset from the base then goes into the matching command. The aliases at the
 * end fix the header, the record type and whether bit 0 marks the pointer as valid.
 */
#pragma once

#include "hw/blend_state.h"
#include "hw/record.h"

namespace NUVRA {

// Records that live in dynamic state, and the commands that point at them by their offset from its base.

struct ViewportRecord {
    static constexpr size_t Alignment = 64;

    float scaleX = 0;
    float scaleY = 0;
    float scaleZ = 0;
    float offsetX = 0;
    float offsetY = 0;
    float offsetZ = 0;
    // Keeps the guard band at byte 32, after six floats and these two.
    std::array<float, 2> reserved{};
    float guardBandMinX = -1;
    float guardBandMaxX = 1;
    float guardBandMinY = -1;
    float guardBandMaxY = 1;
    float minX = 0;
    float maxX = 0;
    float minY = 0;
    float maxY = 0;
};
static_assert(sizeof(ViewportRecord) == 64);

struct DepthRangeRecord {
    // Applies to the start of an array only; the elements follow each other every 8 bytes.
    static constexpr size_t Alignment = 32;

    float minDepth = 0;
    float maxDepth = 1;
};

/// The maxima are inclusive.
struct ScissorRectRecord {
    static constexpr size_t Alignment = 32;
    static constexpr uint16_t MaxCoordinate = 0x3FFF;

    // As the maxima are inclusive, an all-zero rectangle still covers pixel (0, 0). Only minima
    // above the maxima leave nothing.
    static constexpr ScissorRectRecord Empty() { return {MaxCoordinate, MaxCoordinate, 0, 0}; }

    uint16_t minX = 0;
    uint16_t minY = 0;
    uint16_t maxX = 0;
    uint16_t maxY = 0;

    friend constexpr bool operator==(ScissorRectRecord, ScissorRectRecord) = default;
};

struct BlendConstantsRecord {
    static constexpr size_t Alignment = 64;

    uint32_t controls = 0;
    uint32_t alphaReference = 127;
    std::array<float, 4> blendFactor{};
};
static_assert(sizeof(BlendConstantsRecord) == 24);

/// Points at a `Pointee`, or at an array with one for each viewport.
template <uint32_t HeaderDword, class Pointee, bool HasValidBit = false>
struct DynamicStatePointerCommand
    : Command<DynamicStatePointerCommand<HeaderDword, Pointee, HasValidBit>, HeaderDword> {
    using Target = Pointee;

    // The alignment must be a power of two: 64 makes the field start at bit 6, 32 at bit 5, which
    // leaves bit 0 free for the valid bit.
    static constexpr Field Offset = Aligned(1, std::countr_zero(Pointee::Alignment));

    // With HasValidBit, even a default command is marked valid and points at offset 0.
    constexpr DynamicStatePointerCommand() : DynamicStatePointerCommand(0) {}
    constexpr explicit DynamicStatePointerCommand(uint64_t offset)
    {
        this->Set(Offset, offset).Set(Bit(1, 0), HasValidBit);
    }
};

using ScissorRectsPointerCommand = DynamicStatePointerCommand<0x780F0000, ScissorRectRecord>;
using ViewportTransformPointerCommand = DynamicStatePointerCommand<0x78210000, ViewportRecord>;
using DepthRangePointerCommand = DynamicStatePointerCommand<0x78230000, DepthRangeRecord>;
using BlendTablePointerCommand = DynamicStatePointerCommand<0x78240000, BlendStateRecord, true>;
using BlendConstantsPointerCommand = DynamicStatePointerCommand<0x780E0000, BlendConstantsRecord, true>;

} // namespace NUVRA
