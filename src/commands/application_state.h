#pragma once

#include "commands/recording_arena.h"
#include "hw/depth_commands.h"
#include "hw/stream_output_commands.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_draws.h>
#include <velna/state_descs.h>

#include <array>
#include <optional>

namespace NUVRA {

class CommandList;

inline constexpr uint32_t MaxViewports = 16;
inline constexpr uint32_t StreamOutputSlots = 4;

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

/// Viewports, scissors and what they are clamped to.
struct RasterState {
    uint32_t largestViewportRight = 0;
    uint32_t largestViewportBottom = 0;
    uint32_t largestScissorRight = 0;
    uint32_t largestScissorBottom = 0;
    bool scissorsClamped = false;
};

/// The targets of the pixel and stream-output stages.
struct TargetBindings {
    /// The pixel stage's table of the last OMSetRenderTargets. Entry 8 names the null surface of the sample count.
    BlockLocation renderTargetTable;
    BlockLocation firstRenderTarget;
    /// The last one bound whose clear value lives in the resource.
    std::optional<DsvDescriptor> trackedDepthStencil;
    uint8_t streamOutputMask = 0;
    /// A bound slot's command lies in a segment, and is copied from there before each draw.
    std::array<const std::byte*, StreamOutputSlots> streamOutputCommands{};
};

// The setters. Each writes the state in force; the saving of the application's arguments is done by the entries, so
// that the list can call these again for itself.

void SetTopology(CommandList& list, uint32_t topology);
void SetIndexBuffer(CommandList& list, const IndexBufferView* view);
void SetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views);

/// Clamping changes the viewports it is given.
void SetViewports(CommandList& list, uint32_t count, Viewport* viewports, bool clampToDepthBuffer);
/// An application's scissors are written at the next draw, once it is known what they must be clamped to.
void SetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles, bool reissuing);
void SetBlendFactor(CommandList& list, const std::array<float, 4>& factor);
void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, const SamplePosition* positions);

void SetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets, bool singleHandleRange,
                      const CpuDescriptorHandle* depthStencil);
void SetStreamOutputTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views);
/// Every draw writes the bound buffers again.
void EmitStreamOutputBuffers(CommandList& list);

/// Before a draw on a depth buffer that is smaller than the viewports, with only the stencil test on.
void ClampViewportsToDepthBuffer(CommandList& list);

/// Writes again what internal operations have overwritten since the application set it.
void RestoreApplicationState(CommandList& list);

} // namespace NUVRA
