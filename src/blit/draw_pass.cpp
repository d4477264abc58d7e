#include "blit/draw_pass.h"

namespace NUVRA::DrawPassDetail {

static_assert(sizeof(PositionVertex) == Pieces::PositionVertexPitch && sizeof(DataVertex) == Pieces::DataVertexPitch);

namespace {

/// Where both chunks have room, as they nearly always do, neither moves and no command is written for them.
BlockLocation ReserveTable(CommandList& list, const BatchSizes& sizes)
{
    RecordingArena& tables = list.arenas.bindingTables;
    if (list.arenas.surfaceStates.Fits(sizes.surfaceBytes, sizeof(SurfaceState)) &&
        tables.Fits(sizes.tableBytes, SurfaceTableAlignment)) [[likely]] {
        return tables.AllocateFitting(sizes.tableBytes, SurfaceTableAlignment);
    }
    return ReserveInternalBindingTable(list, sizes.tableBytes, sizes.surfaceBytes);
}

} // namespace

// Each piece is taken straight into its place in the result.
[[gnu::flatten]] BatchSpace ReserveBatch(CommandList& list, const BatchSizes& sizes, InternalKernel kernel)
{
    const bool hasTable = sizes.tableBytes != 0;
    ListArenas& arenas = list.arenas;
    return {.tables = hasTable ? ReserveTable(list, sizes) : BlockLocation{},
            // Either way the table is reserved, it leaves room for the surface states.
            .surfaces = hasTable ? arenas.surfaceStates.AllocateFitting(sizes.surfaceBytes, sizeof(SurfaceState))
                                 : BlockLocation{},
            .dynamicState = arenas.dynamicState.Allocate(sizeof(DynamicStateBlock), DynamicStateBlock::Alignment),
            .vertices = arenas.vertexData.Allocate(sizes.vertexBytes),
            .kernelStart = kernel != InternalKernel::None
                               ? list.Services().pools.kernelCache.GetOrAllocate(RecordOf(kernel)).heapOffset
                               : 0,
            .commands = list.StreamInternal().Reserve(sizes.commandBytes)};
}

void BindKernel(const InternalKernelRecord& kernel, uint64_t start, PixelShaderStateCommand& shader,
                PixelShaderTraitsCommand& traits)
{
    struct Dispatch {
        PixelDispatch enable;
        /// The most instructions of a kernel that counts as short; an 8-wide kernel is never asked.
        std::optional<uint32_t> longestShortKernel;
    };
    const Dispatch dispatch = kernel.kind == KernelWidth::Simd32   ? Dispatch{PixelDispatch::Simd32, 150}
                              : kernel.kind == KernelWidth::Simd16 ? Dispatch{PixelDispatch::Simd16, 80}
                                                                   : Dispatch{PixelDispatch::Simd8, std::nullopt};

    // The kernel runs at its own width only, whatever the template would allow.
    using Shader = PixelShaderStateCommand;
    shader.Set(Shader::KernelStart, start)
        .Set(Shader::DispatchEnables, dispatch.enable)
        .Set(Shader::MaxThreadsMinusOne, Pieces::AllPixelThreadsMinusOne)
        .Set(Shader::DispatchRegisterStart, kernel.dispatchRegisterStart);
    if (dispatch.longestShortKernel) {
        traits.Set(PixelShaderTraitsCommand::ShortKernel,
                   kernel.instructionCount != 0 && kernel.instructionCount <= *dispatch.longestShortKernel);
    }
}

} // namespace NUVRA::DrawPassDetail
