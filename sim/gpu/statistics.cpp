/*
 * Turns the arguments of a draw or a compute launch into additions to the 64-bit statistics
 * registers of the context. A draw also adds its pixels to the context's own running total.
 */
#include "sim/gpu/statistics.h"

#include "hw/stream_output_commands.h"

namespace NUVRA::sim {

void CountDraw(const GpuDraw& draw, uint64_t pixelsPerPrimitive, GpuContext& context)
{
    if (!draw.state.Enables<VertexFetchCountersCommand>(VertexFetchCountersCommand::Enable)) {
        return;
    }
    // Widened before the multiplication so that the product is formed in 64 bits: 100,000 vertices
    // by 100,000 instances give 10,000,000,000.
    const uint64_t vertices = uint64_t{draw.arguments.vertexCount} * draw.arguments.instanceCount;
    const uint64_t primitives = draw.PrimitiveCount();
    const uint64_t pixels = primitives * pixelsPerPrimitive;
    const bool streamsOut = draw.state.Enables<StreamOutputStateCommand>(StreamOutputStateCommand::Enable);

    using enum Register;
    // Without stream output its two entries add zero, which leaves those counters as they were.
    const std::pair<Register, uint64_t> increments[] = {
        {InputVertices, vertices},
        {VertexInvocations, vertices},
        {InputPrimitives, primitives},
        {ClipperInvocations, primitives},
        {ClipperPrimitives, primitives},
        {PixelInvocations, pixels},
        {AlternatePixelInvocations, pixels},
        {StreamOutputPrimitivesWritten(0), streamsOut ? primitives : 0},
        {StreamOutputStorageNeeded(0), streamsOut ? primitives : 0},
    };
    for (const auto& [counter, amount] : increments) {
        context.registers.Add64(counter, amount);
    }
    context.pixelCount += pixels;
}

void CountLaunch(const GpuLaunch& launch, GpuContext& context)
{
    // The command holds the thread count less one. A field of 3 means 4 threads, so 2 groups at 16
    // lanes count 2 * 4 * 16 = 128 invocations.
    const uint32_t threads = launch.command.Get(ComputeLaunchCommand::ThreadsPerGroupMinusOne) + 1;
    const uint32_t lanes = SimdWidthOf(launch.command.Get(ComputeLaunchCommand::SimdCode));
    context.registers.Add64(Register::ComputeInvocations, launch.GroupCount() * threads * lanes);
}

} // namespace NUVRA::sim
