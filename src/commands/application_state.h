#pragma once

#include "commands/target_bindings.h"
#include "commands/viewport_state.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_draws.h>
#include <velna/state_descs.h>

#include <array>

namespace NUVRA {

class CommandList;

/// What the application set last, kept so that it can be written again after an internal operation has overwritten
/// the hardware's copy.
struct SavedApplicationState {
    uint32_t topology = 0;
    VertexBufferView vertexBuffer0{};
    uint32_t viewportCount = 0;
    std::array<Viewport, MaxViewports> viewports{};
    uint32_t scissorCount = 0;
    std::array<Rect, MaxViewports> scissors{};
    std::array<float, 4> blendFactor{};
    uint32_t renderTargetCount = 0;
    std::array<RtvDescriptor, MaxRenderTargets> renderTargets{};
    DsvDescriptor depthStencil{};
    bool depthStencilPresent = false;
};

// The setters. Each writes the state in force; the saving of the application's arguments is done by the entries, so
// that the list can call these again for itself.

void SetTopology(CommandList& list, uint32_t topology);
void SetIndexBuffer(CommandList& list, const IndexBufferView* view);
void SetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views);

void SetBlendFactor(CommandList& list, const std::array<float, 4>& factor);
void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, const SamplePosition* positions);

/// Writes again what internal operations have overwritten since the application set it.
void RestoreApplicationState(CommandList& list);

} // namespace NUVRA
