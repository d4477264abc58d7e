// Records one frame: a target and a depth buffer that it clears, a viewport and a scissor, a pipeline with a root
// constant, two draws and a dispatch. Submits it, and once it has run prints what the GPU executed and what each draw
// saw.

#include "sim/runtime/first_frame.h"

#include "sim/runtime/command_queue.h"
#include "sim/runtime/gpu_scheduler.h"

#include <cstdio>

using namespace NUVRA;

namespace {

constexpr size_t ListedCommands = 40;

void PrintDraw(size_t index, const sim::GpuDraw& draw)
{
    const ViewportRecord& viewport = draw.dynamic.viewports[0];
    const ScissorRectRecord& scissor = draw.dynamic.scissors[0];
    std::printf("draw %zu: %u vertices x %u instances, viewport %g..%g x %g..%g, scissor %u..%u x %u..%u, "
                "root constant %u\n",
                index, draw.arguments.vertexCount, draw.arguments.instanceCount, viewport.minX, viewport.maxX,
                viewport.minY, viewport.maxY, scissor.minX, scissor.maxX, scissor.minY, scissor.maxY,
                draw.Constants(GraphicsStage::Pixel, 0).At(0));
}

} // namespace

int main()
{
    const sim::Adapter adapter;
    const sim::Device device(adapter);
    const sim::CommandQueue queue(device);
    const sim::CommandAllocator allocator(device);
    sim::Gpu& gpu = device.runtime.Scheduler().gpu;

    const sim::FirstFrame frame(device);
    const sim::CommandList list(allocator);
    frame.Record(list);

    // The simulated GPU runs a batch as it is submitted, so the frame is done when the call returns.
    queue.Execute({list});

    const sim::ExecutionLog& log = gpu.Log();
    std::printf("\nthe last %zu of the %zu commands that ran:\n%s\n", ListedCommands, log.commands.size(),
                log.Listing(ListedCommands).c_str());
    const std::vector<sim::GpuDraw> draws = sim::FirstFrame::Draws(log);
    for (size_t index = 0; index < draws.size(); ++index) {
        PrintDraw(index, draws[index]);
    }
    std::printf("%zu draws, %zu more for the clears, and %zu %s; the launch ran %llu thread groups\n", draws.size(),
                log.draws.size() - draws.size(), log.launches.size(), log.launches.size() == 1 ? "launch" : "launches",
                log.launches.empty() ? 0ull : static_cast<unsigned long long>(log.launches[0].GroupCount()));
    return draws.size() == 2 && log.launches.size() == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
