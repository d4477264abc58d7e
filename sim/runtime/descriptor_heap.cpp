/*
 * Creates a descriptor heap and writes descriptors into it. The constructor asks the driver for
 * the descriptor size and for both start handles, from which slot addresses are computed. Each
 * Write overload picks the create entry and the heap type that its view needs, and WriteThrough
 * checks both type and index before it calls the driver.
 */
#include "sim/runtime/descriptor_heap.h"

namespace NUVRA::sim {

// The initializers run in the order of the members' declarations: the heap must exist before Get()
// can supply its handle to the two start queries.
DescriptorHeap::DescriptorHeap(const Device& device, DescriptorHeapType type, uint32_t count,
                               Flags<DescriptorHeapFlag> flags)
    : device_(&device), args_{type, count, flags},
      heap_(device.Create<NUVRA::DescriptorHeap, DeviceSlot::CalcPrivateDescriptorHeapSize,
                          DeviceSlot::CreateDescriptorHeap, DeviceSlot::DestroyDescriptorHeap>(args_)),
      increment_(device.Call<DeviceSlot::GetDescriptorSizeInBytes>(type)),
      cpuStart_(device.Call<DeviceSlot::GetCpuDescriptorHandleForHeapStart>(Get())),
      gpuStart_(device.Call<DeviceSlot::GetGpuDescriptorHandleForHeapStart>(Get()))
{}

template <class S, class Args>
CpuDescriptorHandle DescriptorHeap::WriteThrough(DescriptorHeapType type, uint32_t index, const Args& args) const
{
    // A heap of 4 descriptors takes the indices 0 to 3; index 4 throws, as does a render target
    // view on a sampler heap. The driver is not called in either case.
    if (type != args_.type || index >= args_.descriptorCount) {
        throw std::out_of_range("the heap has no such descriptor");
    }
    // Call throws when the driver fails, so a handle is returned only for a descriptor whose
    // creation succeeded.
    device_->Call<S>(&args, Cpu(index));
    return Cpu(index);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const ConstantBufferViewArgs& view) const
{
    return WriteThrough<DeviceSlot::CreateConstantBufferView>(DescriptorHeapType::CbvSrvUav, index, view);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const ShaderResourceViewArgs& view) const
{
    return WriteThrough<DeviceSlot::CreateShaderResourceView>(DescriptorHeapType::CbvSrvUav, index, view);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const UnorderedAccessViewArgs& view) const
{
    return WriteThrough<DeviceSlot::CreateUnorderedAccessView>(DescriptorHeapType::CbvSrvUav, index, view);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const RenderTargetViewArgs& view) const
{
    return WriteThrough<DeviceSlot::CreateRenderTargetView>(DescriptorHeapType::Rtv, index, view);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const DepthStencilViewArgs& view) const
{
    return WriteThrough<DeviceSlot::CreateDepthStencilView>(DescriptorHeapType::Dsv, index, view);
}

CpuDescriptorHandle DescriptorHeap::Write(uint32_t index, const SamplerDesc& sampler) const
{
    // The temporary SamplerArgs points at the caller's description; both live until the driver's
    // entry has returned.
    return WriteThrough<DeviceSlot::CreateSampler>(DescriptorHeapType::Sampler, index, SamplerArgs{&sampler});
}

} // namespace NUVRA::sim
