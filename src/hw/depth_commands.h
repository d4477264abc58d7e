#pragma once

#include "hw/record.h"
#include "hw/surface_state.h"

namespace NUVRA {

enum class DepthFormat { Float32 = 1, Unorm24 = 3, Unorm16 = 5 };

struct DepthSurfaceCommand : Command<DepthSurfaceCommand, 0x78050006> {
    static constexpr Field PitchMinusOne{.dword = 1, .low = 0, .high = 17};
    static constexpr Field Format{.dword = 1, .low = 18, .high = 20};
    static constexpr Field HasHierarchy = Bit(1, 22);
    static constexpr Field ExtentRounding = Bit(1, 23);
    static constexpr Field StencilWrite = Bit(1, 27);
    static constexpr Field DepthWrite = Bit(1, 28);
    static constexpr Field Type{.dword = 1, .low = 29, .high = 31};
    static constexpr AddressField Address{.dword = 2};
    static constexpr Field Mip{.dword = 4, .low = 0, .high = 3};
    static constexpr Field WidthMinusOne{.dword = 4, .low = 4, .high = 17};
    static constexpr Field HeightMinusOne{.dword = 4, .low = 18, .high = 31};
    static constexpr Field CachePolicy{.dword = 5, .low = 0, .high = 6};
    static constexpr Field Protected = Bit(5, 0); ///< Shares the lowest bit of the cache policy: set it afterwards.
    static constexpr Field FirstArrayElement{.dword = 5, .low = 10, .high = 20};
    static constexpr Field DepthMinusOne{.dword = 5, .low = 21, .high = 31};
    static constexpr Field MipTailStart{.dword = 6, .low = 26, .high = 29};
    static constexpr Field TiledResourceMode{.dword = 6, .low = 30, .high = 31};
    static constexpr Field ArrayPitch{.dword = 7, .low = 0, .high = 14, .dropped = 2}; ///< In rows.
    static constexpr Field ViewExtentMinusOne{.dword = 7, .low = 21, .high = 31};

    static constexpr DepthSurfaceCommand Null()
    {
        return DepthSurfaceCommand{}.Set(Type, SurfaceType::Null).Set(Format, DepthFormat::Float32);
    }
};

/// The stencil plane. It takes its extent, mip level and slices from the depth surface.
struct StencilSurfaceCommand : Command<StencilSurfaceCommand, 0x78060003> {
    static constexpr Field PitchMinusOne{.dword = 1, .low = 0, .high = 16};
    static constexpr Field ExtentRounding = Bit(1, 21);
    static constexpr Field CachePolicy{.dword = 1, .low = 22, .high = 28};
    static constexpr Field Protected = Bit(1, 22); ///< Shares the lowest bit of the cache policy.
    static constexpr Field Enable = Bit(1, 31);
    static constexpr AddressField Address{.dword = 2};
    static constexpr Field ArrayPitch{.dword = 4, .low = 0, .high = 14, .dropped = 2};
};

struct DepthHierarchySurfaceCommand : Command<DepthHierarchySurfaceCommand, 0x78070003> {
    static constexpr Field PitchMinusOne{.dword = 1, .low = 0, .high = 16};
    static constexpr Field ExtentRounding = Bit(1, 22);
    static constexpr Field CachePolicy{.dword = 1, .low = 25, .high = 31};
    static constexpr Field Protected = Bit(1, 25); ///< Shares the lowest bit of the cache policy.
    static constexpr AddressField Address{.dword = 2};
    static constexpr Field ArrayPitch{.dword = 4, .low = 0, .high = 14, .dropped = 2};
};

/// The depth of the pixels that the hierarchy marks as cleared.
struct DepthClearValueCommand : Command<DepthClearValueCommand, 0x78040001> {
    static constexpr Field Value{.dword = 1};
    static constexpr Field Valid = Bit(2, 0);

    constexpr DepthClearValueCommand() = default;
    constexpr explicit DepthClearValueCommand(float depth) { Set(Value, depth).Set(Valid, true); }
};

enum class TestFunction { Always, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual };
enum class StencilUpdate { Keep, Zero, Replace, IncrementSaturated, DecrementSaturated, Increment, Decrement, Invert };

/// Where the state of one face lies in a `DepthStencilTestCommand`.
struct StencilFaceFields {
    Field function;
    Field pass;
    Field depthFail;
    Field fail;
    Field writeMask;
    Field readMask;
    Field reference;
};

struct DepthStencilTestCommand : Command<DepthStencilTestCommand, 0x784E0002> {
    static constexpr Field DepthWrite = Bit(1, 0);
    static constexpr Field DepthTest = Bit(1, 1);
    static constexpr Field StencilWrite = Bit(1, 2);
    static constexpr Field StencilTest = Bit(1, 3);
    static constexpr Field TwoSidedStencil = Bit(1, 4);
    static constexpr Field DepthFunction{.dword = 1, .low = 5, .high = 7};

    static constexpr StencilFaceFields Front{.function{1, 8, 10},
                                             .pass{1, 23, 25},
                                             .depthFail{1, 26, 28},
                                             .fail{1, 29, 31},
                                             .writeMask{2, 16, 23},
                                             .readMask{2, 24, 31},
                                             .reference{3, 8, 15}};
    static constexpr StencilFaceFields Back{.function{1, 20, 22},
                                            .pass{1, 11, 13},
                                            .depthFail{1, 14, 16},
                                            .fail{1, 17, 19},
                                            .writeMask{2, 0, 7},
                                            .readMask{2, 8, 15},
                                            .reference{3, 0, 7}};
    static_assert(Front.reference.dword == Back.reference.dword);

    constexpr DepthStencilTestCommand& SetStencilReference(uint32_t reference)
    {
        return Set(Front.reference, reference).Set(Back.reference, reference);
    }

    /// Both faces' reference fields with `reference` in them, and every other bit clear.
    static constexpr uint32_t StencilReferenceBits(uint8_t reference)
    {
        return DepthStencilTestCommand{}.SetStencilReference(reference).dwords[Front.reference.dword];
    }

    /// `SetStencilReference` for a command whose reference fields are clear, with the bits made by
    /// `StencilReferenceBits`.
    constexpr DepthStencilTestCommand& AddStencilReference(uint32_t referenceBits)
    {
        dwords[Front.reference.dword] |= referenceBits;
        return *this;
    }
};

/// Clears or resolves a rectangle of the bound depth buffer without a draw. Its right and bottom edges are exclusive.
struct DepthHierarchyOpCommand : Command<DepthHierarchyOpCommand, 0x78520003> {
    static constexpr Field Log2SampleCount{.dword = 1, .low = 13, .high = 15};
    static constexpr Field StencilValue{.dword = 1, .low = 16, .high = 23};
    static constexpr Field WholeSubresource = Bit(1, 25);
    static constexpr Field ResolveHierarchy = Bit(1, 27); ///< Brings the hierarchy up to date with the depth surface.
    static constexpr Field ResolveDepth = Bit(1, 28);     ///< Brings the depth surface up to date with the hierarchy.
    static constexpr Field ClearDepth = Bit(1, 30);
    static constexpr Field ClearStencil = Bit(1, 31);
    static constexpr Field Left{.dword = 2, .low = 0, .high = 15};
    static constexpr Field Top{.dword = 2, .low = 16, .high = 31};
    static constexpr Field Right{.dword = 3, .low = 0, .high = 15};
    static constexpr Field Bottom{.dword = 3, .low = 16, .high = 31};
    static constexpr Field SampleMask{.dword = 4, .low = 0, .high = 15};

    /// The command without an operation, which must close a run of them.
    static constexpr DepthHierarchyOpCommand End() { return DepthHierarchyOpCommand{}.Set(SampleMask, 0xFFFF); }

    constexpr DepthHierarchyOpCommand& SetSampleCount(uint32_t sampleCount)
    {
        const uint32_t code = SampleCountCode(sampleCount);
        return Set(Log2SampleCount, code).Set(SampleMask, (1u << (1u << code)) - 1);
    }
};

} // namespace NUVRA
