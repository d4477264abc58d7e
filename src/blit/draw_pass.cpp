#include "blit/draw_pass.h"

namespace NUVRA::DrawPassDetail {

static_assert(sizeof(PositionVertex) == Pieces::PositionVertexPitch && sizeof(DataVertex) == Pieces::DataVertexPitch);

[[gnu::flatten]] void ReserveBatch(CommandList& list, const BatchSizes& sizes, InternalKernel kernel, BatchSpace& space)
{
    if (sizes.tableBytes != 0) {
        RecordingArena& tables = list.arenas.bindingTables;
        RecordingArena& surfaces = list.arenas.surfaceStates;
        // Where both chunks have room, as they nearly always do, neither moves and no command is written for them.
        if (surfaces.Fits(sizes.surfaceBytes, sizeof(SurfaceState)) &&
            tables.Fits(sizes.tableBytes, SurfaceTableAlignment)) [[likely]] {
            space.tables = tables.Allocate(sizes.tableBytes, SurfaceTableAlignment);
        } else {
            space.tables = ReserveInternalBindingTable(list, sizes.tableBytes, sizes.surfaceBytes);
        }
        space.surfaces = surfaces.Allocate(sizes.surfaceBytes, sizeof(SurfaceState));
    }
    space.dynamicState = list.arenas.dynamicState.Allocate(sizeof(DynamicStateBlock), DynamicStateBlock::Alignment);
    space.vertices = list.arenas.vertexData.Allocate(sizes.vertexBytes);
    if (kernel != InternalKernel::None) {
        space.kernelStart = list.Services().pools.kernelCache.GetOrAllocate(RecordOf(kernel)).heapOffset;
    }
    space.commands = list.StreamInternal().Reserve(sizes.commandBytes);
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
