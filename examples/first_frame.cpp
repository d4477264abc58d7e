// Records one frame: a target and a depth buffer, a viewport and a scissor, a pipeline with a root constant, two
// draws and a dispatch. Submits it, and once it has run prints what the GPU executed and what each draw saw.

#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"
#include "sim/runtime/views.h"

#include <cstdio>

using namespace NUVRA;

namespace {

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 200;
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

    const sim::Resource target =
        sim::Texture(device, {.width = Width, .height = Height, .flags = ResourceFlag::AllowRenderTarget});
    const sim::Resource depth = sim::Texture(
        device,
        {.format = DxgiFormat::D32_FLOAT, .width = Width, .height = Height, .flags = ResourceFlag::AllowDepthStencil});
    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 1);
    const sim::DescriptorHeap depths(device, DescriptorHeapType::Dsv, 1);
    const CpuDescriptorHandle targetView = targets.Write(0, sim::TextureRtv(target));
    const CpuDescriptorHandle depthView = depths.Write(0, sim::TextureDsv(depth));
    const sim::Resource vertices = sim::Buffer(device, 36 * 12);

    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(1)});
    const sim::GraphicsPipeline pipeline(device, signature);
    const sim::ComputePipeline kernel(device, signature);

    const sim::CommandList list(allocator);
    list.SetRenderTargets({targetView}, depthView);
    list.SetViewports({{0, 0, Width, Height, 0, 1}});
    list.SetScissorRects({{0, 0, Width, Height / 2}});
    list.SetTopology(4);
    list.SetVertexBuffers(0, {{.address = vertices.GpuAddress(), .size = 36 * 12, .stride = 12}});
    list.SetGraphicsRootSignature(signature);
    list.SetPipelineState(pipeline);
    list.SetGraphicsRootConstant(0, 1);
    list.Draw(36);
    list.SetGraphicsRootConstant(0, 2);
    list.Draw(6, 4);
    list.SetComputeRootSignature(signature);
    list.SetComputeRootConstant(0, 3);
    list.SetPipelineState(kernel);
    list.Dispatch(Width / 8, Height / 8);
    list.Close();

    // The simulated GPU runs a batch as it is submitted, so the frame is done when the call returns.
    queue.Execute({list});

    const sim::ExecutionLog& log = gpu.Log();
    std::printf("\nthe last %zu of the %zu commands that ran:\n%s\n", ListedCommands, log.commands.size(),
                log.Listing(ListedCommands).c_str());
    for (size_t index = 0; index < log.draws.size(); ++index) {
        PrintDraw(index, log.draws[index]);
    }
    std::printf("%zu draws and %zu launches; the launch ran %llu thread groups\n", log.draws.size(),
                log.launches.size(),
                log.launches.empty() ? 0ull : static_cast<unsigned long long>(log.launches[0].GroupCount()));
    return log.draws.size() == 2 && log.launches.size() == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
