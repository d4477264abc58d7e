#include "blit/draw_pass.h"

namespace NUVRA::DrawPassDetail {

static_assert(sizeof(PositionVertex) == Pieces::PositionVertexPitch && sizeof(DataVertex) == Pieces::DataVertexPitch);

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
