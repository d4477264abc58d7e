#pragma once

#include <velna/ddi_draws.h>

#include <cstdint>

// Viewports and scissors, and the clamps that some targets need. Like the other setters, these write the state in
// force and leave the saving of the application's arguments to the entries.

namespace NUVRA {

class CommandList;

inline constexpr uint32_t MaxViewports = 16;

/// Viewports, scissors and what they are clamped to.
struct RasterState {
    uint32_t largestViewportRight = 0;
    uint32_t largestViewportBottom = 0;
    uint32_t largestScissorRight = 0;
    uint32_t largestScissorBottom = 0;
    bool scissorsClamped = false;
};

/// Clamping changes the viewports it is given.
void SetViewports(CommandList& list, uint32_t count, Viewport* viewports, bool clampToDepthBuffer);
/// An application's scissors are written at the next draw, once it is known what they must be clamped to.
void SetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles, bool reissuing);

/// Before a draw on a depth buffer that is smaller than the viewports, with only the stencil test on.
void ClampViewportsToDepthBuffer(CommandList& list);

} // namespace NUVRA
