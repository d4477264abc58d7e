/*
 * Executes rectangle-list draws and depth clear commands by writing to the affected surfaces.
 * RunInternalDraw picks a path from the bound state: without a valid pixel shader it writes depth
 * and stencil, otherwise the shader's operation selects a kernel run or a clear. Kernel runs and
 * depth draws first turn the vertices into DrawnRectangle values. RunDepthOperation takes its
 * rectangle from the command instead, and joins the depth draws in WriteDepthStencil.
 */
#include "sim/gpu/internal_work.h"

#include "hw/kernel_tag.h"
#include "hw/raster_commands.h"
#include "hw/shader_commands.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/pixel_kernels.h"

namespace NUVRA::sim {
namespace {

using Shader = PixelShaderStateCommand;

struct VertexPosition {
    float x, y, z, w;
};

uint32_t PixelOf(float coordinate)
{
    // The clamp works in double because UINT32_MAX has no exact float: it would round up to 2^32,
    // which the cast cannot hold. So -3.5 gives 0 and 12.75 gives 12.
    return static_cast<uint32_t>(std::clamp<double>(coordinate, 0, UINT32_MAX));
}

/// The corners come in the order bottom right, bottom left, top left.
std::vector<DrawnRectangle> RectanglesOf(const GpuDraw& draw)
{
    const size_t pitch = draw.state.VertexBuffer(0).Get(VertexBufferState::Pitch);
    std::vector<DrawnRectangle> rectangles;
    // Leftover vertices that do not fill a group of three are ignored: 7 vertices give two
    // rectangles.
    for (size_t first = 0; first + 3 <= draw.arguments.vertexCount; first += 3) {
        const size_t topLeftOffset = (first + 2) * pitch;
        const auto bottomRight = draw.rectangleVertices.At<VertexPosition>(first * pitch);
        const auto bottomLeft = draw.rectangleVertices.At<VertexPosition>((first + 1) * pitch);
        const auto topLeft = draw.rectangleVertices.At<VertexPosition>(topLeftOffset);
        // The fourth corner is implied, so the left x and the bottom y must match exactly.
        if (bottomLeft.x != topLeft.x || bottomLeft.y != bottomRight.y) {
            throw GpuFault("three vertices do not make a rectangle");
        }
        DrawnRectangle& rectangle = rectangles.emplace_back();
        rectangle.pixels = {PixelOf(topLeft.x), PixelOf(topLeft.y), PixelOf(bottomRight.x), PixelOf(bottomRight.y)};
        rectangle.depth = topLeft.z;
        // What follows the 16 position bytes is the kernel's data, taken from the top left vertex
        // alone; with a pitch of 16 it stays zero.
        if (pitch > sizeof topLeft) {
            rectangle.data = draw.rectangleVertices.At<decltype(rectangle.data)>(topLeftOffset + sizeof topLeft);
        }
    }
    return rectangles;
}

struct DepthStencilWrite {
    PixelRect pixels;
    uint32_t sampleMask;
    std::optional<float> depth;
    std::optional<uint32_t> stencil;
};

void WriteDepthStencil(const GpuState& state, const GpuBus& bus, const DepthStencilWrite& write)
{
    const auto depth = state.Get<DepthSurfaceCommand>();
    const uint32_t samples = 1u << state.Get<SampleCountStateCommand>().Get(SampleCountStateCommand::Log2SampleCount);
    const auto fill = [&](const BoundSurface& surface, double value) {
        surface.Fill(write.pixels, surface.Format().Encode({value}), write.sampleMask);
    };
    if (write.depth) {
        fill(BoundSurface::Depth(bus, depth, samples), *write.depth);
    }
    // A stencil value is dropped without a fault when the stencil surface is not enabled; depth
    // has no such check here.
    if (write.stencil && state.Enables<StencilSurfaceCommand>(StencilSurfaceCommand::Enable)) {
        fill(BoundSurface::Stencil(bus, depth, state.Get<StencilSurfaceCommand>(), samples), *write.stencil);
    }
}

void DrawDepthStencil(const GpuDraw& draw, const GpuBus& bus)
{
    using Tests = DepthStencilTestCommand;
    const auto tests = draw.state.Get<Tests>();
    for (const DrawnRectangle& rectangle : RectanglesOf(draw)) {
        DepthStencilWrite write{rectangle.pixels,
                                draw.state.Get<CoverageMaskCommand>().Get(CoverageMaskCommand::SampleMask)};
        if (tests.Has(Tests::DepthWrite)) {
            write.depth = rectangle.depth;
        }
        // The reference value is written only if all these conditions hold; with another pass
        // operation the stencil is left alone.
        if (tests.Has(Tests::StencilTest) && tests.Has(Tests::StencilWrite) && tests.Has(Tests::Front.writeMask) &&
            tests.Get<StencilUpdate>(Tests::Front.pass) == StencilUpdate::Replace) {
            write.stencil = tests.Get(Tests::Front.reference);
        }
        WriteDepthStencil(draw.state, bus, write);
    }
}

void FastClear(const SurfaceState& target, const GpuBus& bus)
{
    // The colour comes from memory, at the address in the surface state, and the fill covers the
    // whole surface whatever rectangle was drawn.
    const auto color = bus.Read<decltype(AuxStateRecord::clearValue)>(target.Get(SurfaceState::ClearValueAddress));
    FillTarget(bus, target, BoundSurface::Target(bus, target).Whole(), color);
}

void RunKernel(const GpuDraw& draw, const GpuBus& bus)
{
    const uint32_t id = InternalKernelOf(draw, bus);
    if (id == 0) {
        throw GpuFault("rectangles are drawn with a kernel that is not a built-in one");
    }
    for (const DrawnRectangle& rectangle : RectanglesOf(draw)) {
        RunPixelKernel(id, bus, draw.pixelTable.surfaces, rectangle);
    }
}

bool IsInternal(const GpuDraw& draw)
{
    return draw.topology == Topology::RectangleList && draw.state.Has<Shader>();
}

bool ShadesPixels(const GpuDraw& draw)
{
    return draw.state.Enables<PixelShaderTraitsCommand>(PixelShaderTraitsCommand::Valid);
}

PixelOperation OperationOf(const GpuDraw& draw)
{
    return draw.state.Get<Shader>().Get<PixelOperation>(Shader::Operation);
}

} // namespace

uint32_t InternalKernelOf(const GpuDraw& draw, const GpuBus& bus)
{
    // The order matters: OperationOf reads the shader state that IsInternal has found present.
    if (!IsInternal(draw) || !ShadesPixels(draw) || OperationOf(draw) != PixelOperation::RunKernel) {
        return 0;
    }
    const uint64_t start = draw.state.Get<Shader>().Get(Shader::KernelStart);
    // The kernel start is relative to the instruction base. The signature check keeps other bytes
    // found there from passing as an id.
    const auto tag = bus.Read<KernelTag>(draw.state.Base(StateBase::Instruction) + start);
    return tag.signature == KernelTag::Signature ? tag.id : 0;
}

void RunInternalDraw(const GpuDraw& draw, GpuContext&, const GpuBus& bus)
{
    if (!IsInternal(draw)) {
        return;
    }
    // Tested before the surface table, since a draw that only writes depth and stencil needs none.
    if (!ShadesPixels(draw)) {
        return DrawDepthStencil(draw, bus);
    }
    if (draw.pixelTable.surfaces.empty()) {
        throw GpuFault("rectangles are drawn without a surface table");
    }
    switch (OperationOf(draw)) {
    case PixelOperation::RunKernel: return RunKernel(draw, bus);
    case PixelOperation::FastClear: return FastClear(draw.pixelTable.surfaces[0], bus);
    default: return;
    }
}

void RunDepthOperation(const GpuDepthOperation& operation, GpuContext&, const GpuBus& bus)
{
    using Op = DepthHierarchyOpCommand;
    const Op& command = operation.command;
    DepthStencilWrite write{
        {command.Get(Op::Left), command.Get(Op::Top), command.Get(Op::Right), command.Get(Op::Bottom)},
        command.Get(Op::SampleMask)};
    if (command.Has(Op::ClearDepth)) {
        write.depth = operation.state.Get<DepthClearValueCommand>().Get<float>(DepthClearValueCommand::Value);
    }
    if (command.Has(Op::ClearStencil)) {
        write.stencil = command.Get(Op::StencilValue);
    }
    // With neither clear flag set, the command changes no memory.
    if (write.depth || write.stencil) {
        WriteDepthStencil(operation.state, bus, write);
    }
}

} // namespace NUVRA::sim
