/*
 * Turns a surface state or the depth commands into a base address, a memory layout, an origin and
 * an extent, and moves texels through them. The factories fill these in; afterwards the surface is
 * only read, and each access adds the origin to the caller's position. Reads, writes and fills end
 * in ForEachRun, which applies the right and bottom bounds and skips unmapped tiles, so callers
 * need not check either.
 */
#include "sim/gpu/bound_surface.h"

#include "sim/gpu/gpu_fault.h"

#include <vector>

namespace NUVRA::sim {
namespace {

// The format comes straight from a command field, so a value outside the three cases is possible
// and throws.
SurfaceFormat StorageOf(DepthFormat format)
{
    switch (format) {
    case DepthFormat::Float32: return SurfaceFormat::R32Float;
    case DepthFormat::Unorm24: return SurfaceFormat::R24UnormX8;
    case DepthFormat::Unorm16: return SurfaceFormat::R16Unorm;
    }
    throw GpuFault("unknown depth format");
}

} // namespace

// Leaves width and height at zero, so a surface that gets no extent later transfers nothing.
BoundSurface::BoundSurface(const GpuBus& bus, SurfaceFormat format)
    : bus_(&bus), format_(&TexelFormat::Of(format)), layout_{.elementBytes = format_->Bytes()}
{}

BoundSurface::BoundSurface(const GpuBus& bus, const SurfaceState& state, uint32_t mip)
    : BoundSurface(bus, state.Get<SurfaceFormat>(SurfaceState::Format))
{
    using State = SurfaceState;
    const auto type = state.Get<SurfaceType>(State::Type);
    base_ = state.Get(State::BaseAddress);
    // The extent is still zero here, which makes a null surface read as zeros and drop writes.
    if (type == SurfaceType::Null) {
        return;
    }
    // A buffer is a single row of elements; it keeps a zero origin and takes no mip.
    if (type == SurfaceType::Buffer || type == SurfaceType::StructuredBuffer) {
        width_ = state.BufferSizeMinusOne() + 1;
        height_ = 1;
        return;
    }

    origin_ = {.x = state.Get(State::XOffset),
               .y = state.Get(State::YOffset),
               .slice = state.Get(State::FirstArrayElement),
               .mip = mip};
    width_ = MipExtent(state.Get(State::WidthMinusOne), mip, state.Has(State::ExtentRounding));
    height_ = MipExtent(state.Get(State::HeightMinusOne), mip, state.Has(State::ExtentRounding));
    // The layout needs the height as the state gives it, whereas height_ is what MipExtent makes
    // of it for the chosen mip.
    layout_.height = state.Get(State::HeightMinusOne) + 1;
    layout_.samples = 1u << state.Get(State::Log2SampleCount);
    layout_.pitch = state.Get(State::PitchMinusOne) + 1;
    layout_.qPitch = state.Get(State::ArrayPitch);
    if (const auto alignment = state.Get<SurfaceAlignment>(State::VerticalAlignment);
        alignment != SurfaceAlignment::None) {
        layout_.rowAlignment = ElementsOf(alignment);
    }
    if (state.Has(State::TiledResourceMode)) {
        // Samples() reads layout_.samples, so the sample count must be set before the tile shape
        // is chosen.
        layout_.tile = StandardTileShape(type == SurfaceType::Texture3D, ElementBytes(), Samples());
    }
    if (type == SurfaceType::Texture3D) {
        layout_.depth = state.Get(State::DepthMinusOne) + 1;
        if (const uint32_t tail = state.Get(State::MipTailStart); tail != 0 && tail != State::NoMipTail) {
            layout_.mipTail = tail;
        }
    }
}

// Does what depth and stencil share; the caller still has to set base address, pitch and array
// pitch. A null depth type leaves the extent at zero for both.
BoundSurface::BoundSurface(const GpuBus& bus, SurfaceFormat format, const DepthSurfaceCommand& depth, uint32_t samples)
    : BoundSurface(bus, format)
{
    using Command = DepthSurfaceCommand;
    origin_ = {.slice = depth.Get(Command::FirstArrayElement), .mip = depth.Get(Command::Mip)};
    layout_.height = depth.Get(Command::HeightMinusOne) + 1;
    layout_.samples = samples;
    if (depth.Get<SurfaceType>(Command::Type) != SurfaceType::Null) {
        width_ = MipExtent(depth.Get(Command::WidthMinusOne), origin_.mip, depth.Has(Command::ExtentRounding));
        height_ = MipExtent(depth.Get(Command::HeightMinusOne), origin_.mip, depth.Has(Command::ExtentRounding));
    }
}

BoundSurface BoundSurface::Target(const GpuBus& bus, const SurfaceState& state)
{
    return {bus, state, state.Get(SurfaceState::TargetMip)};
}

BoundSurface BoundSurface::Source(const GpuBus& bus, const SurfaceState& state)
{
    return {bus, state, state.Get(SurfaceState::MostDetailedMip)};
}

BoundSurface BoundSurface::Depth(const GpuBus& bus, const DepthSurfaceCommand& depth, uint32_t samples)
{
    using Command = DepthSurfaceCommand;
    BoundSurface surface(bus, StorageOf(depth.Get<DepthFormat>(Command::Format)), depth, samples);
    surface.base_ = depth.Get(Command::Address);
    surface.layout_.pitch = depth.Get(Command::PitchMinusOne) + 1;
    surface.layout_.qPitch = depth.Get(Command::ArrayPitch);
    if (depth.Has(Command::TiledResourceMode)) {
        surface.layout_.tile = StandardTileShape(false, surface.ElementBytes(), samples);
    }
    return surface;
}

// Slice, mip and extent come from the depth command, while address and pitches come from the
// stencil's own.
BoundSurface BoundSurface::Stencil(const GpuBus& bus, const DepthSurfaceCommand& depth,
                                   const StencilSurfaceCommand& stencil, uint32_t samples)
{
    using Command = StencilSurfaceCommand;
    BoundSurface surface(bus, SurfaceFormat::R8Uint, depth, samples);
    surface.base_ = stencil.Get(Command::Address);
    surface.layout_.pitch = stencil.Get(Command::PitchMinusOne) + 1;
    surface.layout_.qPitch = stencil.Get(Command::ArrayPitch);
    return surface;
}

PixelRect BoundSurface::Clip(PixelRect rect) const
{
    // Left and top stay as they are, so a rectangle beyond the edge comes out inverted: 100 to 200
    // on a width of 64 becomes 100 to 64, whose Width() is 0.
    return {rect.left, rect.top, std::min(rect.right, width_), std::min(rect.bottom, height_)};
}

uint64_t BoundSurface::AddressOf(TexelPosition at) const
{
    return base_ +
           layout_.Offset({origin_.x + at.x, origin_.y + at.y, origin_.slice + at.slice, origin_.mip, at.sample});
}

/// Visits the parts of a row that lie inside the surface and are contiguous in memory.
template <class Byte, class Visit>
void BoundSurface::ForEachRun(TexelPosition at, std::span<Byte> elements, Visit visit) const
{
    // The span must hold whole elements, since a partial one gives a count of zero and the loop
    // would not advance. With tiles 128 wide, width 256 and origin 0, 200 elements from x = 100 go
    // as runs of 28 and 128; the last 44 fall outside.
    while (!elements.empty() && at.x < width_ && at.y < height_) {
        size_t count = std::min<size_t>(elements.size() / ElementBytes(), width_ - at.x);
        bool backed = true;
        if (layout_.tile) {
            // Tile edges are counted from the start of the layout, not of the view, hence the
            // origin in the remainder.
            count = std::min<size_t>(count, layout_.tile->width - (origin_.x + at.x) % layout_.tile->width);
            std::array<std::byte, 1> probe;
            // One byte speaks for the whole run, because a run never crosses into the next tile.
            backed = bus_->ReadMapped(AddressOf(at), probe) != 0;
        }
        if (backed) {
            visit(AddressOf(at), elements.first(count * ElementBytes()));
        }
        elements = elements.subspan(count * ElementBytes());
        at.x += static_cast<uint32_t>(count);
    }
}

void BoundSurface::Read(TexelPosition at, std::span<std::byte> elements) const
{
    // ForEachRun skips what is outside or unmapped, so those bytes must be zero beforehand.
    std::ranges::fill(elements, std::byte{});
    ForEachRun(at, elements, [&](uint64_t address, std::span<std::byte> run) { bus_->ReadBytes(address, run); });
}

void BoundSurface::Write(TexelPosition at, std::span<const std::byte> elements) const
{
    ForEachRun(at, elements, [&](uint64_t address, std::span<const std::byte> run) { bus_->WriteBytes(address, run); });
}

Element BoundSurface::ReadElement(TexelPosition at) const
{
    // Bytes past the format's element size stay zero.
    Element element{};
    Read(at, std::span(element).first(ElementBytes()));
    return element;
}

void BoundSurface::WriteElement(TexelPosition at, const Element& element) const
{
    Write(at, std::span(element).first(ElementBytes()));
}

void BoundSurface::Fill(PixelRect rect, const Element& element, uint32_t sampleMask) const
{
    // Clipping first bounds the row buffer by the surface's width, however large the rectangle is.
    rect = Clip(rect);
    std::vector<std::byte> row(size_t{rect.Width()} * ElementBytes());
    for (size_t i = 0; i < row.size(); ++i) {
        row[i] = element[i % ElementBytes()];
    }
    for (uint32_t sample = 0; sample < Samples(); ++sample) {
        // The mask test sits in the loop condition, so an unselected sample writes no rows: mask 5
        // on four samples fills samples 0 and 2.
        for (uint32_t y = rect.top; y < rect.bottom && (sampleMask >> sample & 1); ++y) {
            Write({.x = rect.left, .y = y, .sample = sample}, row);
        }
    }
}

} // namespace NUVRA::sim
