#pragma once

#include "base/align.h"
#include "base/exception.h"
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

/// Topologies above this have no hardware code.
inline constexpr uint32_t MaxTopology = 64;
/// As many as the slot field of a vertex-buffer record can name.
inline constexpr uint32_t VertexBufferSlots = 64;

// What a caller names must fit the state that holds it. Each check fails with E_INVALIDARG, before anything is kept
// or written; the entries make them, and so do the bundles as they keep a call.

inline void CheckTopology(uint32_t topology)
{
    Require(topology <= MaxTopology);
}

/// Viewports and scissors alike.
inline void CheckViewportCount(uint32_t count)
{
    Require(count <= MaxViewports);
}

/// No slots at all name nothing, wherever they start.
inline void CheckSlots(uint32_t startSlot, uint32_t count, uint32_t slots)
{
    Require(count == 0 || RangeWithin(startSlot, count, slots));
}

// The setters. Each writes the state in force; the saving of the application's arguments is done by the entries, so
// that the list can call these again for itself.

void SetTopology(CommandList& list, uint32_t topology);
void SetIndexBuffer(CommandList& list, const IndexBufferView* view);
void SetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views);

void SetBlendFactor(CommandList& list, const std::array<float, 4>& factor);
/// Reads the positions of the first pixel only, `SamplePositionsRead(samplesPerPixel)` of them.
void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, const SamplePosition* positions);

/// A count of samples that the GPU cannot place leaves every sample in the centre, and reads nothing.
constexpr uint32_t SamplePositionsRead(uint32_t samplesPerPixel)
{
    return IsPowerOfTwo(samplesPerPixel) && samplesPerPixel <= 16 ? samplesPerPixel : 0;
}

/// Writes again what internal operations have overwritten since the application set it.
void RestoreApplicationState(CommandList& list);

} // namespace NUVRA
