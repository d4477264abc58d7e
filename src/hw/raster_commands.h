/*
 * Builds the fixed-function state for clipping, triangle setup, rasterization and sampling. The
 * records are plain values: a static function or constructor gives a usable starting state, and
 * callers chain `Set` to change single fields before the record goes into a stream. Several
 * settings span more than one command, such as the fan vertex and the sample count, so a change to
 * one command may need a matching change in another.
 */
#pragma once

#include "hw/record.h"
#include "hw/surface_state.h"

namespace NUVRA {

// The header and three dwords of state. Start from `Disabled()` or `Enabled()`, because a
// default-constructed command has zero point widths.
struct ClipperStateCommand : Command<ClipperStateCommand, 0x78120002> {
    static constexpr Field CountStatistics = Bit(1, 10);
    static constexpr Field CullEarly = Bit(1, 18);
    static constexpr Field FanLeadingVertex{.dword = 2, .low = 0, .high = 1};
    static constexpr Field LinearInterpolation =
        Bit(2, 8); ///< The pixel kernel has inputs without perspective correction.
    static constexpr Field SkipPerspectiveDivide = Bit(2, 9);
    static constexpr Field TestGuardBand = Bit(2, 26);
    static constexpr Field TestViewport = Bit(2, 28);
    static constexpr Field DepthFromZero = Bit(2, 30);
    static constexpr Field Enable = Bit(2, 31);
    static constexpr Field MaxViewportIndex{.dword = 3, .low = 0, .high = 3};
    static constexpr Field ForceFirstSlice = Bit(3, 5); ///< No stage writes the render-target array index.
    static constexpr Field MaxPointWidth{.dword = 3, .low = 6, .high = 16};
    static constexpr Field MinPointWidth{.dword = 3, .low = 17, .high = 27};

    static constexpr ClipperStateCommand Disabled()
    {
        ClipperStateCommand command;
        command.Set(CullEarly, true).Set(FanLeadingVertex, 1).Set(DepthFromZero, true);
        // The limits span the point widths that the 11-bit fields can express, from the smallest
        // above zero to 0x7FF, the largest.
        return command.Set(ForceFirstSlice, true).Set(MaxPointWidth, 0x7FF).Set(MinPointWidth, 1);
    }

    // Builds on `Disabled()`, so a change to the shared defaults there reaches both states.
    static constexpr ClipperStateCommand Enabled()
    {
        return Disabled().Set(Enable, true).Set(TestGuardBand, true).Set(TestViewport, true).Set(CountStatistics, true);
    }
};

enum class FaceFill { Solid, Wireframe };
// Zero is not among these values, so a zeroed rasterizer command does not mean `None`.
enum class FaceCulling { None = 1, Front = 2, Back = 3 };

/// Which generation of rasterization rules applies.
enum class RasterRules { Initial, Legacy, Current };

struct RasterizerStateCommand : Command<RasterizerStateCommand, 0x78500003> {
    static constexpr Field ClipNear = Bit(1, 0);
    static constexpr Field ScissorTest = Bit(1, 1);
    static constexpr Field SmoothLines = Bit(1, 2);
    static constexpr Field BackFill{.dword = 1, .low = 3, .high = 4};
    static constexpr Field FrontFill{.dword = 1, .low = 5, .high = 6};
    static constexpr Field BiasPoints = Bit(1, 7);
    static constexpr Field BiasWireframe = Bit(1, 8);
    static constexpr Field BiasSolid = Bit(1, 9);
    static constexpr Field Multisample = Bit(1, 12);
    static constexpr Field Culling{.dword = 1, .low = 16, .high = 17};
    static constexpr Field ForcedSampleCount{.dword = 1, .low = 18, .high = 20};
    static constexpr Field FrontCounterClockwise = Bit(1, 21);
    static constexpr Field Rules{.dword = 1, .low = 22, .high = 23};
    static constexpr Field Conservative = Bit(1, 24);
    static constexpr Field ClipFar = Bit(1, 26);
    // Pass a `float`. The integer overload of `Set` would store 1 as the bits 0x00000001 rather
    // than as 1.0f, which is 0x3F800000.
    static constexpr Field DepthBias{.dword = 2}; ///< A float, as are the next two.
    static constexpr Field SlopeScaledDepthBias{.dword = 3};
    static constexpr Field DepthBiasClamp{.dword = 4};

    static constexpr RasterizerStateCommand Default()
    {
        // What is not set here stays zero: solid fill on both faces, and no scissor test,
        // multisampling, depth bias or clipping against the near and far planes.
        return RasterizerStateCommand{}.Set(Culling, FaceCulling::None).Set(FrontCounterClockwise, true);
    }
};

struct TriangleSetupStateCommand : Command<TriangleSetupStateCommand, 0x78130002> {
    static constexpr Field ViewportTransform = Bit(1, 1);
    static constexpr Field CountStatistics = Bit(1, 10);
    // One pixel is 128. The 18-bit field would cut a larger value to its low bits, so clamp before
    // setting it.
    static constexpr Field LineWidth{.dword = 1, .low = 12, .high = 29}; ///< In 128ths of a pixel.
    static constexpr Field LineEndWidth{.dword = 2, .low = 16, .high = 17};
    static constexpr Field PointWidth{.dword = 3, .low = 0, .high = 10}; ///< In eighths of a pixel.
    static constexpr Field FixedPointWidth = Bit(3, 11);
    static constexpr Field TrueLineDistance = Bit(3, 14);
    static constexpr Field FanLeadingVertex{.dword = 3, .low = 25, .high = 26};

    /// Takes positions as pixel coordinates.
    static constexpr TriangleSetupStateCommand Default()
    {
        TriangleSetupStateCommand command;
        // The fan vertex matches the one in `ClipperStateCommand::Disabled()`. Keep the two alike,
        // so that both stages agree on the leading vertex of a fan.
        command.Set(LineEndWidth, 2).Set(TrueLineDistance, true).Set(FanLeadingVertex, 1);
        // 8 eighths make a point one pixel wide, and `FixedPointWidth` selects this width.
        // `ViewportTransform` stays off, which is why positions are taken as pixels.
        return command.Set(PointWidth, 8).Set(FixedPointWidth, true);
    }
};

struct SampleCountStateCommand : Command<SampleCountStateCommand, 0x780D0000> {
    static constexpr Field Log2SampleCount{.dword = 1, .low = 1, .high = 3};

    constexpr SampleCountStateCommand() : SampleCountStateCommand(1) {}
    // Takes the sample count itself, not its logarithm; `SampleCountCode` converts it to what the
    // field stores.
    constexpr explicit SampleCountStateCommand(uint32_t samples) { Set(Log2SampleCount, SampleCountCode(samples)); }
};

struct CoverageMaskCommand : Command<CoverageMaskCommand, 0x78180000> {
    static constexpr uint32_t AllSamples = 0xFFFF;

    static constexpr Field SampleMask{.dword = 1, .low = 0, .high = 15};

    // A default-constructed mask has no sample enabled, so nothing is drawn until a mask such as
    // `AllSamples` is given.
    constexpr CoverageMaskCommand() : CoverageMaskCommand(0) {}
    constexpr explicit CoverageMaskCommand(uint32_t sampleMask) { Set(SampleMask, sampleMask); }
};

/// Where the samples of a pixel lie, for all five sample counts at once.
struct SamplePositionsCommand : Command<SamplePositionsCommand, 0x791C0007> {
    static constexpr SamplePositionsCommand Standard()
    {
        SamplePositionsCommand command;
        // This replaces the whole array, including the dword that the constructor filled, so
        // `Header` has to be listed again.
        command.dwords = {Header,     0xC75A7599, 0xB3DBAD36, 0x2C42816E, 0x10EFF408,
                          0xF1BF173D, 0x53D97B95, 0xAE2AE662, 0x008844CC};
        return command;
    }

    static constexpr SamplePositionsCommand Centered()
    {
        SamplePositionsCommand command;
        // Visits 1 + 2 + 4 + 8 + 16 = 31 positions. Each becomes the byte 0x88, since an offset of
        // 0 is stored as 8.
        for (uint32_t sampleCount = 1; sampleCount <= 16; sampleCount *= 2) {
            for (uint32_t sample = 0; sample < sampleCount; ++sample) {
                command.SetPosition(sampleCount, sample, 0, 0);
            }
        }
        return command;
    }

    /// The count is 1, 2, 4, 8 or 16. Positions are in sixteenths of a pixel from its centre, -8 to 7.
    constexpr SamplePositionsCommand& SetPosition(uint32_t sampleCount, uint32_t sample, int x, int y)
    {
        // Each offset is stored as 0 to 15 with x in the upper four bits: x = 4, y = -4 gives 12
        // and 4, the byte 0xC4. An offset of 8 wraps round to -8; the masks keep such a y from
        // spilling into x.
        return Set(Position(sampleCount, sample), ((x + 8) & 15) << 4 | ((y + 8) & 15));
    }

private:
    // Finds the byte of one sample. `sample` must be below `sampleCount`, or the result is a byte
    // of another pattern: sample 16 of 16 would land in dword 5.
    static constexpr Field Position(uint32_t sampleCount, uint32_t sample)
    {
        switch (sampleCount) {
        case 16: return Packed(1, 8, sample);
        // The two dwords of the 8-sample pattern are in reverse order: samples 0 to 3 are in dword
        // 6 and samples 4 to 7 in dword 5. Sample 5 is thus byte 1 of dword 5.
        case 8: return Packed(sample < 4 ? 6 : 5, 8, sample % 4);
        case 4: return Packed(7, 8, sample);
        case 2: return Packed(8, 8, sample);
        // The single sample shares dword 8 with the 2-sample pattern, which fills bytes 0 and 1,
        // so it takes byte 2. Unlisted counts end up here too.
        default: return Packed(8, 8, 2);
        }
    }
};

/// The size of a coarse pixel.
struct ShadingRateStateCommand : Command<ShadingRateStateCommand, 0x78220007> {
    static constexpr Field Width{.dword = 1, .low = 7, .high = 9}; ///< 1, 2 or 4 pixels, as is the height.
    static constexpr Field Mode{.dword = 1, .low = 11, .high = 12};
    static constexpr Field Height{.dword = 1, .low = 23, .high = 25};

    constexpr ShadingRateStateCommand() : ShadingRateStateCommand(1) {}
    // The height does not follow the width: passing only 4 gives coarse pixels of 4 by 1.
    constexpr explicit ShadingRateStateCommand(uint32_t width, uint32_t height = 1)
    {
        constexpr uint32_t SameRateEverywhere = 3;
        Set(Mode, SameRateEverywhere).Set(Width, width).Set(Height, height);
    }
};

} // namespace NUVRA
