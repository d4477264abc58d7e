/*
 * Lays out blend state bit by bit: one dword of shared controls, then two dwords for each of eight
 * render targets. BlendEnableStateCommand carries part of the same state again in a packing of its
 * own. A change to the first target's factors or enable bit therefore has to reach both.
 */
#pragma once

#include "hw/record.h"

namespace NUVRA {

// The codes fit the five-bit factor fields. An inverse is its counterpart with bit 4 set:
// SourceColor is 0x02 and InverseSourceColor 0x12, and likewise One is 0x01 and Zero 0x11.
// SourceAlphaSaturated has no inverse, hence the gap at 0x16.
enum class BlendWeight {
    One = 0x01,
    SourceColor = 0x02,
    SourceAlpha = 0x03,
    DestinationAlpha = 0x04,
    DestinationColor = 0x05,
    SourceAlphaSaturated = 0x06,
    ConstantColor = 0x07,
    ConstantAlpha = 0x08,
    SecondSourceColor = 0x09,
    SecondSourceAlpha = 0x0A,
    Zero = 0x11,
    InverseSourceColor = 0x12,
    InverseSourceAlpha = 0x13,
    InverseDestinationAlpha = 0x14,
    InverseDestinationColor = 0x15,
    InverseConstantColor = 0x17,
    InverseConstantAlpha = 0x18,
    InverseSecondSourceColor = 0x19,
    InverseSecondSourceAlpha = 0x1A,
};

enum class BlendFunction { Add, Subtract, ReverseSubtract, Minimum, Maximum };

/// Each code is the truth table of its operation.
enum class LogicFunction {
    // Bit 2*s+d of a code is the result for source bit s and destination bit d. Copy is 12, or
    // 1100 in binary, set just where s is 1; Xor is 6, or 0110. The values come from the position
    // in this list, so its order must not change.
    Clear,
    Nor,
    AndInverted,
    CopyInverted,
    AndReverse,
    Invert,
    Xor,
    Nand,
    And,
    Equivalent,
    Keep,
    OrInverted,
    Copy,
    OrReverse,
    Or,
    Set
};

/// How one render target is blended.
struct BlendEntry : Record<BlendEntry, 2> {
    static constexpr uint32_t AllChannels = 0xF;
    static constexpr uint32_t ClampBeforeAndAfter = 3;

    // Covers the same four bits as the single-channel fields below. A set bit stops writes, and
    // blue, not red, is the lowest.
    static constexpr Field DisabledChannels{.dword = 0, .low = 0, .high = 3};
    static constexpr Field DisableBlue = Bit(0, 0);
    static constexpr Field DisableGreen = Bit(0, 1);
    static constexpr Field DisableRed = Bit(0, 2);
    static constexpr Field DisableAlpha = Bit(0, 3);
    static constexpr Field AlphaFunction{.dword = 0, .low = 5, .high = 7};
    static constexpr Field DestinationAlphaFactor{.dword = 0, .low = 8, .high = 12};
    static constexpr Field SourceAlphaFactor{.dword = 0, .low = 13, .high = 17};
    static constexpr Field ColorFunction{.dword = 0, .low = 18, .high = 20};
    static constexpr Field DestinationColorFactor{.dword = 0, .low = 21, .high = 25};
    static constexpr Field SourceColorFactor{.dword = 0, .low = 26, .high = 30};
    static constexpr Field BlendEnable = Bit(0, 31);
    static constexpr Field Clamping{.dword = 1, .low = 0, .high = 1};
    static constexpr Field ClampToFormatRange = Bit(1, 3);
    static constexpr Field LogicOperation{.dword = 1, .low = 27, .high = 30};
    static constexpr Field LogicEnable = Bit(1, 31);
};

struct BlendControls : Record<BlendControls, 1> {
    static constexpr Field SeparateAlpha = Bit(0, 30);
    static constexpr Field AlphaToCoverage = Bit(0, 31);
};

/// The blend state of all render targets. It lives in dynamic state.
struct BlendStateRecord {
    // The record's 68 bytes run past one such unit, so aligned records in a row start 128 bytes
    // apart.
    static constexpr size_t Alignment = 64;

    // Must stay ahead of the targets: target i starts at byte 4 + 8 * i, so target 3 at byte 28.
    BlendControls controls;
    std::array<BlendEntry, 8> targets;

    friend constexpr bool operator==(const BlendStateRecord&, const BlendStateRecord&) = default;
};
static_assert(sizeof(BlendStateRecord) == 68);

/// Repeats the blend state of the first render target for the pixel stage, which does not read the record.
struct BlendEnableStateCommand : Command<BlendEnableStateCommand, 0x784D0000> {
    // The bit positions differ from those in BlendControls and BlendEntry, so values have to be
    // moved field by field.
    static constexpr Field SeparateAlpha = Bit(1, 7);
    static constexpr Field DestinationColorFactor{.dword = 1, .low = 9, .high = 13};
    static constexpr Field SourceColorFactor{.dword = 1, .low = 14, .high = 18};
    static constexpr Field DestinationAlphaFactor{.dword = 1, .low = 19, .high = 23};
    static constexpr Field SourceAlphaFactor{.dword = 1, .low = 24, .high = 28};
    static constexpr Field BlendEnable = Bit(1, 29);
    static constexpr Field AnyTargetWritten = Bit(1, 30);
    static constexpr Field AlphaToCoverage = Bit(1, 31);

    static constexpr BlendEnableStateCommand Default()
    {
        // Zero is not a BlendWeight code, so all four factors get a real one, although blending is
        // not enabled here.
        BlendEnableStateCommand command;
        command.Set(SourceColorFactor, BlendWeight::One).Set(DestinationColorFactor, BlendWeight::One);
        command.Set(SourceAlphaFactor, BlendWeight::One).Set(DestinationAlphaFactor, BlendWeight::One);
        return command.Set(SeparateAlpha, true);
    }
};

} // namespace NUVRA
