#include "entry/ddi_tables.h"
#include "entry/device/descriptor_target.h"
#include "entry/device/device_entry.h"
#include "platform/extension_request.h"
#include "resources/shader_views.h"
#include "resources/target_views.h"

#include <velna/ddi_descriptors.h>

namespace NUVRA::DdiDevice {
namespace {

/// An application brackets a resource and its first view with one request, which has done its work by now.
void EndResourceRequest()
{
    ExtensionRequestSlot::Take(ExtensionFunction::Resource);
}

void CreateShaderResourceView(Device& device, const ShaderResourceViewArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::CbvSrvUav>(device, descriptor);
    EndResourceRequest();
    WriteShaderResourceView(device.Memory().Rla(), *args, descriptor);
}

void CreateConstantBufferView(Device& device, const ConstantBufferViewArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::CbvSrvUav>(device, descriptor);
    WriteConstantBufferView(device.Memory().Rla(), *args, descriptor);
}

void CreateUnorderedAccessView(Device& device, const UnorderedAccessViewArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::CbvSrvUav>(device, descriptor);
    WriteUnorderedAccessView(device.Memory().Rla(), *args, descriptor);
}

void CreateRenderTargetView(Device& device, const RenderTargetViewArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::Rtv>(device, descriptor);
    EndResourceRequest();
    WriteRenderTargetView(device.Memory().Adapter(), *args, descriptor);
}

void CreateDepthStencilView(Device& device, const DepthStencilViewArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::Dsv>(device, descriptor);
    WriteDepthStencilView(device.Memory().Rla(), *args, descriptor);
}

void CreateSamplerFeedbackView(Device& device, ResourceHandle, ResourceHandle feedback, CpuDescriptorHandle descriptor)
{
    RequireDescriptorTarget<DescriptorHeapType::CbvSrvUav>(device, descriptor);
    WriteSamplerFeedbackView(device.Memory().Rla(), ObjectOrNull(feedback), descriptor);
}

} // namespace

TableRows ViewEntries()
{
    static const TableRow rows[] = {
        ForwardedEntry<DeviceSlot::CreateShaderResourceView, CreateShaderResourceView>(),
        ForwardedEntry<DeviceSlot::CreateConstantBufferView, CreateConstantBufferView>(),
        ForwardedEntry<DeviceSlot::CreateUnorderedAccessView, CreateUnorderedAccessView>(),
        ForwardedEntry<DeviceSlot::CreateRenderTargetView, CreateRenderTargetView>(),
        ForwardedEntry<DeviceSlot::CreateDepthStencilView, CreateDepthStencilView>(),
        ForwardedEntry<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView, CreateSamplerFeedbackView>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
