#pragma once

#include <velna/flags.h>

#include <cstdint>

namespace NUVRA {

/// The parts of the application's state that the next draw must write again. An internal operation marks what it
/// overwrites, and each setter clears the mark of what it has written.
enum class Restore : uint32_t {
    RenderTargets = 1u << 0,
    DepthStencil = 1u << 1,
    Scissors = 1u << 2,
    Viewports = 1u << 3,
    Topology = 1u << 4,
    BlendFactor = 1u << 5,
    VertexBuffer0 = 1u << 6,

    AfterInternalDraw = RenderTargets | Scissors | Viewports | Topology | BlendFactor | VertexBuffer0,
};
void IsFlagEnum(Restore);

} // namespace NUVRA
