#pragma once

#include "hw/record.h"

namespace NUVRA {

// The compiler delivers these commands ready-made; the driver adds where the kernel and its scratch memory lie.
// A kernel start is an offset from the instruction base, and scratch size class k stands for 1 KB << k a thread.
// The fields that the stages share have the same names, so that one template can patch them all.

struct VertexShaderStateCommand : Command<VertexShaderStateCommand, 0x78100007> {
    static constexpr AddressField KernelStart{.dword = 1, .low = 6};
    static constexpr Field ScratchSizeClass{.dword = 4, .low = 0, .high = 3};
    static constexpr Field ScratchBase = Aligned(4, 10);
    static constexpr Field ScratchBaseHigh{.dword = 5};
    static constexpr Field InputLength{.dword = 6, .low = 11, .high = 16};
    static constexpr Field MaxThreadsMinusOne{.dword = 7, .low = 22, .high = 31};
    static constexpr Field OutputLength{.dword = 8, .low = 16, .high = 20};
    static constexpr Field OutputOffset{.dword = 8, .low = 21, .high = 26};

    static constexpr VertexShaderStateCommand Absent()
    {
        return VertexShaderStateCommand{}.Set(InputLength, 1).Set(OutputLength, 1);
    }
};

struct HullShaderStateCommand : Command<HullShaderStateCommand, 0x781B0007> {
    static constexpr Field MaxThreadsMinusOne{.dword = 2, .low = 8, .high = 16};
    static constexpr Field CountStatistics = Bit(2, 29);
    static constexpr AddressField KernelStart{.dword = 3, .low = 6};
    static constexpr Field ScratchSizeClass{.dword = 5, .low = 0, .high = 3};
    static constexpr Field ScratchBase = Aligned(5, 10);
    static constexpr Field ScratchBaseHigh{.dword = 6};
    static constexpr Field InputLength{.dword = 7, .low = 11, .high = 16};

    static constexpr HullShaderStateCommand Absent()
    {
        return HullShaderStateCommand{}.Set(CountStatistics, true).Set(InputLength, 1);
    }
};

struct TessellatorStateCommand : Command<TessellatorStateCommand, 0x781C0002> {
    static constexpr Field MaxOddFactor{.dword = 2};
    static constexpr Field MaxEvenFactor{.dword = 3};

    static constexpr TessellatorStateCommand Absent()
    {
        return TessellatorStateCommand{}.Set(MaxOddFactor, 63.0f).Set(MaxEvenFactor, 64.0f);
    }
};

struct DomainShaderStateCommand : Command<DomainShaderStateCommand, 0x781D0009> {
    /// The dispatch mode in which the second kernel runs too.
    static constexpr uint32_t BothKernels = 2;

    static constexpr AddressField KernelStart{.dword = 1, .low = 6};
    static constexpr Field ScratchSizeClass{.dword = 4, .low = 0, .high = 3};
    static constexpr Field ScratchBase = Aligned(4, 10);
    static constexpr Field ScratchBaseHigh{.dword = 5};
    static constexpr Field InputLength{.dword = 6, .low = 11, .high = 17};
    static constexpr Field DispatchMode{.dword = 7, .low = 3, .high = 4};
    static constexpr Field CountStatistics = Bit(7, 10);
    static constexpr Field MaxThreadsMinusOne{.dword = 7, .low = 21, .high = 30};
    static constexpr AddressField SecondKernelStart{.dword = 9, .low = 6};

    static constexpr DomainShaderStateCommand Absent()
    {
        return DomainShaderStateCommand{}.Set(InputLength, 1).Set(CountStatistics, true);
    }
};

struct GeometryShaderStateCommand : Command<GeometryShaderStateCommand, 0x78110008> {
    static constexpr AddressField KernelStart{.dword = 1, .low = 6};
    static constexpr Field ScratchSizeClass{.dword = 4, .low = 0, .high = 3};
    static constexpr Field ScratchBase = Aligned(4, 10);
    static constexpr Field ScratchBaseHigh{.dword = 5};
    static constexpr Field OutputTopology{.dword = 6, .low = 17, .high = 22};
    static constexpr Field DropAdjacency = Bit(7, 3);
    static constexpr Field CountStatistics = Bit(7, 10);
    static constexpr Field MaxThreadsMinusOne{.dword = 8, .low = 0, .high = 8};

    static constexpr GeometryShaderStateCommand Absent()
    {
        return GeometryShaderStateCommand{}.Set(OutputTopology, 1).Set(DropAdjacency, true).Set(CountStatistics, true);
    }
};

enum class PixelDispatch : uint32_t { Simd8 = 1, Simd16 = 2, Simd32 = 4 };
void IsFlagEnum(PixelDispatch);

/// What a draw does to its render target. Everything but `RunKernel` works on the auxiliary data and has no kernel.
enum class PixelOperation { RunKernel = 0, ResolveFastClear = 1, ResolveFully = 3, FastClear = 4, Discard = 6 };

struct PixelShaderStateCommand : Command<PixelShaderStateCommand, 0x7820000A> {
    static constexpr AddressField KernelStart{.dword = 1, .low = 6};
    static constexpr Field SurfaceCount{.dword = 3, .low = 18, .high = 25};
    static constexpr Field KeepDenormals = Bit(3, 26);
    static constexpr Field UniformFlow = Bit(3, 31);
    static constexpr Field ScratchSizeClass{.dword = 4, .low = 0, .high = 3};
    static constexpr Field ScratchBase = Aligned(4, 10);
    static constexpr Field DispatchEnables{.dword = 6, .low = 0, .high = 2};
    static constexpr Field Operation{.dword = 6, .low = 6, .high = 8};
    static constexpr Field MaxThreadsMinusOne{.dword = 6, .low = 23, .high = 31};
    static constexpr Field DispatchRegisterStart{.dword = 7, .low = 16, .high = 22};

    /// The stage has three kernel slots, for different dispatch widths. Slot 0 is `KernelStart`.
    static constexpr AddressField KernelStartOfSlot(uint32_t slot)
    {
        return slot == 0 ? KernelStart : AddressField{.dword = 6 + 2 * slot, .low = 6};
    }

    /// The lanes of the kernel in a slot, or 0. A lone width takes slot 0; otherwise each width has its own slot.
    constexpr uint32_t WidthOfSlot(uint32_t slot) const
    {
        const uint32_t widths = 8 * Get(DispatchEnables);
        if (std::has_single_bit(widths)) {
            return slot == 0 ? widths : 0;
        }
        return widths & std::array{8u, 32u, 16u}[slot];
    }

    static constexpr PixelShaderStateCommand Absent()
    {
        return PixelShaderStateCommand{}.Set(DispatchEnables, PixelDispatch::Simd16).Set(MaxThreadsMinusOne, 2);
    }
};

/// What the rest of the pipeline has to know about the pixel kernel.
struct PixelShaderTraitsCommand : Command<PixelShaderTraitsCommand, 0x784F0000> {
    static constexpr Field WritesMemory = Bit(1, 2);
    static constexpr Field AlternateCounter = Bit(1, 4); ///< Invocations are counted in the second register.
    static constexpr Field DepthOutput = Bit(1, 5);
    static constexpr Field PerSample = Bit(1, 6);
    static constexpr Field ReadsAttributes = Bit(1, 8);
    static constexpr Field ShortKernel = Bit(1, 9);
    static constexpr Field WritesNoTarget = Bit(1, 30);
    static constexpr Field Valid = Bit(1, 31);
};

struct PixelDispatchStateCommand : Command<PixelDispatchStateCommand, 0x78140000> {
    static constexpr Field LineEdgeWidth{.dword = 1, .low = 6, .high = 7};
    static constexpr Field LineEndWidth{.dword = 1, .low = 8, .high = 9};
    static constexpr Field PerspectiveInterpolation = Bit(1, 11);
    static constexpr Field CountStatistics = Bit(1, 31);

    static constexpr PixelDispatchStateCommand Uncounted()
    {
        return PixelDispatchStateCommand{}.Set(LineEdgeWidth, 2).Set(LineEndWidth, 2);
    }

    static constexpr PixelDispatchStateCommand Absent() { return Uncounted().Set(CountStatistics, true); }
};

/// Routes the outputs of the last geometry stage to the inputs of the pixel shader.
struct AttributeRoutingStateCommand : Command<AttributeRoutingStateCommand, 0x781F0004> {
    static constexpr Field ReadOffset{.dword = 1, .low = 5, .high = 10};
    static constexpr Field ReadLength{.dword = 1, .low = 11, .high = 15};
    static constexpr Field AttributeCount{.dword = 1, .low = 22, .high = 27};
    static constexpr Field FlatAttributes{.dword = 3}; ///< One bit for each attribute that is not interpolated.
    static constexpr Field ActiveComponentsLow{.dword = 4};
    static constexpr Field ActiveComponentsHigh{.dword = 5};

    static constexpr AttributeRoutingStateCommand ReadingNothing()
    {
        return AttributeRoutingStateCommand{}.Set(ActiveComponentsLow, ~0u).Set(ActiveComponentsHigh, ~0u);
    }

    static constexpr AttributeRoutingStateCommand Absent()
    {
        return ReadingNothing().Set(ReadOffset, 1).Set(ReadLength, 1);
    }
};

struct AttributeSwizzleStateCommand : Command<AttributeSwizzleStateCommand, 0x78510009> {
    static constexpr uint32_t AttributeCount = 16;

    static constexpr Field Source(uint32_t attribute) { return Packed(1, 16, attribute); }

    static constexpr AttributeSwizzleStateCommand Identity()
    {
        AttributeSwizzleStateCommand command;
        for (uint32_t attribute = 0; attribute < AttributeCount; ++attribute) {
            command.Set(Source(attribute), attribute);
        }
        return command;
    }
};

} // namespace NUVRA
