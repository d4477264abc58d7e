/*
 * Wraps the runtime's allocation and fence calls for one device, filling the argument blocks on
 * the stack. Allocation and deallocation both ask CoreLayerAllocates, so what one table created is
 * also released through it. Allocation and waiting return the runtime's result, while
 * CreateMonitoredFence throws on failure.
 */
#include "platform/runtime_callbacks.h"

#include "base/exception.h"

#include <velna/rla_resource_info.h>
#include <velna/submission_callbacks.h>

namespace NUVRA {
namespace {

AllocationElement ElementFor(const RlaResourceInfo& info)
{
    AllocationElement element{.systemMemory = info.GetSystemMemory(true),
                              .privateData = &info,
                              .privateDataSize = RlaPrivateDataSize,
                              .presentSourceId = info.GetVideoPresentSource()};
    // Stereo is looked at for primaries only; other surfaces leave both flags unset.
    if (info.GetFlags()->usage.Has(RlaUsageFlag::Primary)) {
        element.flags.Set(AllocationFlag::Primary);
        element.flags.Set(AllocationFlag::Stereo, info.GetStereoMode() == RlaStereoMode::Stereo);
    }
    return element;
}

} // namespace

HRESULT RuntimeCallbacks::CreateAllocation(RlaResourceInfo& info, KernelHandle& handle, RuntimeResourceHandle resource,
                                           std::optional<uint32_t> priority) const
{
    // One element serves both paths. The kernel thunk is given it as a plain AllocationElement, so
    // a priority reaches the core layer only, and there the override flag tells a requested 0 from
    // no request.
    ExtendedAllocationElement element{ElementFor(info), 0, priority.value_or(0)};
    HRESULT result = S_OK;
    if (CoreLayerAllocates()) {
        element.flags.Set(AllocationFlag::OverridePriority, priority.has_value());
        AllocateArgs<ExtendedAllocationElement> args{.resource = resource, .count = 1, .elements = &element};
        result = Core<CoreLayer::pfnAllocateCb>(&args);
    } else {
        result = Kernel<KernelThunk::pfnAllocateCb>(
            AllocateArgs<AllocationElement>{.resource = resource, .count = 1, .elements = &element});
    }
    // Either path writes the new handle into this element, and on failure the caller's handle
    // keeps its old value.
    if (!Failed(result)) {
        handle = element.allocation;
    }
    return result;
}

void RuntimeCallbacks::Deallocate(const DeallocateArgs& args) const
{
    if (CoreLayerAllocates()) {
        Core<CoreLayer::pfnDeallocateCb>(&args);
    } else {
        Kernel<KernelThunk::pfnDeallocate2Cb>(args);
    }
}

MonitoredFence RuntimeCallbacks::CreateMonitoredFence() const
{
    using Args = CreateSynchronizationObjectArgs;
    Args args{.type = Args::MonitoredFence, .flags = Args::NoGpuAccess};
    ThrowUnlessOk(Kernel<KernelThunk::pfnCreateSynchronizationObject2Cb>(args));
    return {args.object, args.valueAddress};
}

void RuntimeCallbacks::DestroyFence(KernelHandle fence) const
{
    Kernel<KernelThunk::pfnDestroySynchronizationObjectCb>(DestroySynchronizationObjectArgs{fence});
}

HRESULT RuntimeCallbacks::WaitFromCpu(KernelHandle fence, uint64_t value) const
{
    return Kernel<KernelThunk::pfnWaitForSynchronizationObjectFromCpuCb>(
        WaitFromCpuArgs{.count = 1, .objects = &fence, .values = &value});
}

} // namespace NUVRA
