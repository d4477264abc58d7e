/*
 * Creates the resources, views and pipelines of a small test frame and records it into a command
 * list. Graphics work comes first, then a compute dispatch that uses the same root signature, and
 * each of the three pieces of work has its own root constant so that it can be told apart. Draws
 * picks the frame's own draws out of an execution log.
 */
#include "sim/runtime/first_frame.h"

#include "sim/runtime/views.h"

#include <velna/ddi_clears.h>

#include <algorithm>

namespace NUVRA::sim {

// Members are built in declaration order: each heap and texture precedes the view written from
// them, and the signature precedes both pipelines.
FirstFrame::FirstFrame(const Device& device)
    : target(Texture(device, {.width = Width, .height = Height, .flags = ResourceFlag::AllowRenderTarget})),
      depth(Texture(device, {.format = DxgiFormat::D32_FLOAT,
                             .width = Width,
                             .height = Height,
                             .flags = ResourceFlag::AllowDepthStencil})),
      targets(device, DescriptorHeapType::Rtv, 1), depths(device, DescriptorHeapType::Dsv, 1),
      targetView(targets.Write(0, TextureRtv(target))), depthView(depths.Write(0, TextureDsv(depth))),
      vertices(Buffer(device, VertexCount * VertexStride)), signature(MakeRootSignature(device, {Constants(1)})),
      pipeline(device, signature), kernel(device, signature)
{}

void FirstFrame::Record(const CommandList& list) const
{
    list.Call<ListSlot::ClearRenderTargetView>(targetView, Background.data(), 0u, nullptr);
    constexpr uint32_t DepthOnly = 1;
    list.Call<ListSlot::ClearDepthStencilView>(depthView, DepthOnly, FarDepth, 0u, 0u, nullptr);
    list.SetRenderTargets({targetView}, depthView);
    list.SetViewports({{0, 0, Width, Height, 0, 1}});
    list.SetScissorRects({{0, 0, Width, Height / 2}});
    list.SetTopology(static_cast<uint32_t>(Topology::TriangleList));
    // The view covers 36 vertices of 12 bytes, 432 bytes in all.
    list.SetVertexBuffers(
        0, {{.address = vertices.GpuAddress(), .size = VertexCount * VertexStride, .stride = VertexStride}});
    list.SetGraphicsRootSignature(signature);
    list.SetPipelineState(pipeline);
    list.SetGraphicsRootConstant(0, 1);
    list.Draw(VertexCount);
    list.SetGraphicsRootConstant(0, 2);
    // Six vertices, four instances, with the pipeline and vertex buffer of the first draw.
    list.Draw(6, 4);
    list.SetComputeRootSignature(signature);
    list.SetComputeRootConstant(0, 3);
    list.SetPipelineState(kernel);
    // 320 / 8 by 200 / 8 gives 40 by 25 groups.
    list.Dispatch(Width / 8, Height / 8);
    list.Close();
}

std::vector<GpuDraw> FirstFrame::Draws(const ExecutionLog& log)
{
    std::vector<GpuDraw> draws;
    // Topology is the only mark used to tell draws apart, so a draw added to Record must also be a
    // triangle list to be found here.
    std::ranges::copy_if(log.draws, std::back_inserter(draws),
                         [](const GpuDraw& draw) { return draw.topology == Topology::TriangleList; });
    return draws;
}

} // namespace NUVRA::sim
