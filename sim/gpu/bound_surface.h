#pragma once

#include "hw/depth_commands.h"
#include "sim/gpu/gpu_bus.h"
#include "sim/gpu/texel_format.h"
#include "sim/rla/surface_layout.h"

namespace NUVRA::sim {

/// Pixels from `left` and `top` up to `right` and `bottom`.
struct PixelRect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;

    uint32_t Width() const { return right > left ? right - left : 0; }
};

/// A place in a `BoundSurface`. Its slice counts from the first that the surface names.
struct TexelPosition {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t slice = 0;
    uint32_t sample = 0;
};

/// One mip of a surface, as a surface state or the depth commands describe it. What lies outside it, or in a tile that
/// is not mapped, reads as zero and drops what is written.
class BoundSurface {
public:
    static BoundSurface Target(const GpuBus& bus, const SurfaceState& state);
    static BoundSurface Source(const GpuBus& bus, const SurfaceState& state);
    static BoundSurface Depth(const GpuBus& bus, const DepthSurfaceCommand& depth, uint32_t samples);
    static BoundSurface Stencil(const GpuBus& bus, const DepthSurfaceCommand& depth,
                                const StencilSurfaceCommand& stencil, uint32_t samples);

    const TexelFormat& Format() const { return *format_; }
    uint32_t ElementBytes() const { return layout_.elementBytes; }
    uint32_t Samples() const { return layout_.samples; }
    PixelRect Whole() const { return {0, 0, width_, height_}; }
    PixelRect Clip(PixelRect rect) const;
    uint64_t AddressOf(TexelPosition at) const;

    // These take any number of whole elements of one row.
    void Read(TexelPosition at, std::span<std::byte> elements) const;
    void Write(TexelPosition at, std::span<const std::byte> elements) const;

    Element ReadElement(TexelPosition at) const;
    void WriteElement(TexelPosition at, const Element& element) const;

    /// Writes the samples of the first slice that have their bit in `sampleMask`.
    void Fill(PixelRect rect, const Element& element, uint32_t sampleMask = ~0u) const;

private:
    BoundSurface(const GpuBus& bus, SurfaceFormat format);
    BoundSurface(const GpuBus& bus, const SurfaceState& state, uint32_t mip);
    BoundSurface(const GpuBus& bus, SurfaceFormat format, const DepthSurfaceCommand& depth, uint32_t samples);

    template <class Byte, class Visit>
    void ForEachRun(TexelPosition at, std::span<Byte> elements, Visit visit) const;

    const GpuBus* bus_;
    const TexelFormat* format_;
    SurfaceLayout layout_;
    uint64_t base_ = 0;
    ElementPosition origin_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

} // namespace NUVRA::sim
