#pragma once

#include "commands/recording_arena.h"
#include "hw/depth_commands.h"
#include "hw/stream_output_commands.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_draws.h>

#include <array>
#include <optional>

// The render targets, the depth-stencil surface and the stream-output buffers. Like the other setters, these write
// the state in force and leave the saving of the application's arguments to the entries.

namespace NUVRA {

class CommandList;

inline constexpr uint32_t StreamOutputSlots = 4;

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

void SetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets, bool singleHandleRange,
                      const CpuDescriptorHandle* depthStencil);
void SetStreamOutputTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views);
/// Every draw writes the bound buffers again.
void EmitStreamOutputBuffers(CommandList& list);

} // namespace NUVRA
