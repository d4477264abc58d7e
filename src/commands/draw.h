#pragma once

#include <cstdint>

namespace NUVRA {

class CommandList;
class GraphicsPipelineState;
struct DrawPlan;

// Neither draw records anything without a graphics pipeline, or with a count of 0.

void DrawInstanced(CommandList& list, uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                   uint32_t startInstance);

void DrawIndexedInstanced(CommandList& list, uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                          int32_t baseVertex, uint32_t startInstance);

/// Fails with E_INVALIDARG where the pipeline writes a draw index into a parameter that the bound root signature has
/// no room for. Direct and indirect draws ask it before they record anything.
void RequireDrawIndexRoom(const CommandList& list, const DrawPlan& plan);

/// Comes right before the command of every draw. On most adapters it writes nothing.
void RepeatHullState(CommandList& list, const GraphicsPipelineState& pipeline);

} // namespace NUVRA
