#pragma once

// What the pixel-shader compiler can gain from knowing a pipeline's blend state. Component masks are `ColorWrite` bits.

#include <velna/zxsc_graphics.h>

namespace NUVRA {

using RenderTargetFormats = std::array<DxgiFormat, MaxRenderTargets>;
using OutputMasks = std::array<uint8_t, MaxRenderTargets>;
using BlendClasses = std::array<BlendClass, MaxRenderTargets>;

/// The components that a render target of the format stores.
uint8_t GetFormatComponentMask(DxgiFormat format);

/// The halves of the blend equation, `ColorWrite::Color` and `ColorWrite::Alpha`, that touch some of the `written`
/// components and do more than pass the source through. Zero means that blending can be switched off.
uint8_t BlendedComponents(const RenderTargetBlendDesc& target, uint8_t written);

bool UsesSecondSource(const RenderTargetBlendDesc& target);

/// Switches blending off for the targets where it changes nothing. Returns whether there was one.
bool ReduceBlend(BlendDesc& blend, const RenderTargetFormats& formats, uint32_t targetCount);

/// The components that the pixel shader has to write to each of its outputs.
OutputMasks ComputeOutputMasks(const BlendDesc& blend, const RenderTargetFormats& formats, uint32_t targetCount);

/// For additive equations. `alphaKept` says that the target's alpha stays whatever the shader writes.
BlendClass ClassifyBlendEquation(const RenderTargetBlendDesc& target, bool alphaKept);

BlendClasses ClassifyBlends(const BlendDesc& blend, const RenderTargetFormats& formats);

} // namespace NUVRA
