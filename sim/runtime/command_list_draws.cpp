/*
 * Forwards bindings, fixed-function state, draws and dispatches to the driver, with one table
 * entry for each method. A vector is passed as a 32-bit count and a pointer to the caller's own
 * elements, so it must stay unchanged until the call returns. The methods keep no state and check
 * no ranges: what they are given reaches the driver as it is.
 */
#include "sim/runtime/command_list.h"

namespace NUVRA::sim {

void CommandList::SetDescriptorHeaps(const std::vector<DescriptorHeapHandle>& heaps) const
{
    // An empty vector gives a count of 0, and its data pointer may then be null or not.
    Call<ListSlot::SetDescriptorHeaps>(static_cast<uint32_t>(heaps.size()), heaps.data());
}

void CommandList::SetGraphicsRootSignature(RootSignatureHandle signature) const
{
    Call<ListSlot::SetGraphicsRootSignature>(signature);
}

void CommandList::SetGraphicsRootConstant(uint32_t parameter, uint32_t value, uint32_t position) const
{
    Call<ListSlot::SetGraphicsRoot32BitConstant>(parameter, value, position);
}

void CommandList::SetGraphicsRootConstants(uint32_t parameter, const std::vector<uint32_t>& values,
                                           uint32_t position) const
{
    // The count comes from the vector and the position goes last. For the values {7, 8} at
    // position 3 the driver gets a count of 2 and sets constants 3 and 4.
    Call<ListSlot::SetGraphicsRoot32BitConstants>(parameter, static_cast<uint32_t>(values.size()), values.data(),
                                                  position);
}

void CommandList::SetGraphicsRootTable(uint32_t parameter, GpuDescriptorHandle baseDescriptor) const
{
    // Only the start of the table is passed, with no length beside it.
    Call<ListSlot::SetGraphicsRootDescriptorTable>(parameter, baseDescriptor);
}

void CommandList::SetGraphicsRootConstantBuffer(uint32_t parameter, uint64_t address) const
{
    // The buffer is named by its GPU address alone, and no size goes with it.
    Call<ListSlot::SetGraphicsRootConstantBufferView>(parameter, address);
}

void CommandList::SetComputeRootSignature(RootSignatureHandle signature) const
{
    // Compute has bindings of its own, so a signature or argument set for graphics has to be set
    // here again before a dispatch can use it.
    Call<ListSlot::SetComputeRootSignature>(signature);
}

void CommandList::SetComputeRootConstant(uint32_t parameter, uint32_t value, uint32_t position) const
{
    Call<ListSlot::SetComputeRoot32BitConstant>(parameter, value, position);
}

void CommandList::SetComputeRootConstants(uint32_t parameter, const std::vector<uint32_t>& values,
                                          uint32_t position) const
{
    Call<ListSlot::SetComputeRoot32BitConstants>(parameter, static_cast<uint32_t>(values.size()), values.data(),
                                                 position);
}

void CommandList::SetComputeRootTable(uint32_t parameter, GpuDescriptorHandle baseDescriptor) const
{
    Call<ListSlot::SetComputeRootDescriptorTable>(parameter, baseDescriptor);
}

void CommandList::SetComputeRootConstantBuffer(uint32_t parameter, uint64_t address) const
{
    Call<ListSlot::SetComputeRootConstantBufferView>(parameter, address);
}

void CommandList::SetViewports(const std::vector<Viewport>& viewports) const
{
    Call<ListSlot::RsSetViewports>(static_cast<uint32_t>(viewports.size()), viewports.data());
}

void CommandList::SetScissorRects(const std::vector<Rect>& rectangles) const
{
    Call<ListSlot::RsSetScissorRects>(static_cast<uint32_t>(rectangles.size()), rectangles.data());
}

void CommandList::SetVertexBuffers(uint32_t startSlot, const std::vector<VertexBufferView>& views) const
{
    // The views fill consecutive slots: two views with a `startSlot` of 3 go to slots 3 and 4.
    Call<ListSlot::IaSetVertexBuffers>(startSlot, static_cast<uint32_t>(views.size()), views.data());
}

void CommandList::SetStreamOutputTargets(uint32_t startSlot, const std::vector<StreamOutputBufferView>& views) const
{
    Call<ListSlot::SoSetTargets>(startSlot, static_cast<uint32_t>(views.size()), views.data());
}

void CommandList::SetRenderTargets(const std::vector<CpuDescriptorHandle>& targets,
                                   CpuDescriptorHandle depthStencil) const
{
    // The 0 says that the handles are not the start of one contiguous range, so the driver reads
    // one handle for each target. Without targets or a depth stencil it gets null pointers in
    // their place. The depth stencil goes by the address of the parameter, which is valid only
    // during the call.
    Call<ListSlot::OmSetRenderTargets>(static_cast<uint32_t>(targets.size()),
                                       targets.empty() ? nullptr : targets.data(), 0u,
                                       depthStencil ? &depthStencil : nullptr);
}

void CommandList::SetSamplePositions(uint32_t samplesPerPixel, const std::vector<SamplePosition>& positions) const
{
    // The positions are those of a single pixel. The vector's length is not passed on, so it has
    // to hold at least `samplesPerPixel` entries.
    Call<ListSlot::SetSamplePositions>(samplesPerPixel, 1u, positions.data());
}

void CommandList::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance) const
{
    Call<ListSlot::DrawInstanced>(vertexCount, instanceCount, startVertex, startInstance);
}

void CommandList::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) const
{
    // The base vertex is added after the index is fetched: with a base of -4, index 10 reads
    // vertex 6.
    Call<ListSlot::DrawIndexedInstanced>(indexCount, instanceCount, startIndex, baseVertex, startInstance);
}

void CommandList::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) const
{
    // The three counts multiply, so 4, 2 and 1 start 8 groups.
    Call<ListSlot::Dispatch>(groupsX, groupsY, groupsZ);
}

} // namespace NUVRA::sim
