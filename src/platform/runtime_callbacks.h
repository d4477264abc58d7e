#pragma once

#include <velna/runtime_callbacks.h>

#include <optional>

namespace NUVRA {

struct RlaResourceInfo;

/// A synchronisation object whose value the CPU can read.
struct MonitoredFence {
    KernelHandle handle;
    uint64_t* valueAddress;
};

/// A device's way of calling the runtime.
class RuntimeCallbacks {
public:
    RuntimeCallbacks(RuntimeDeviceHandle device, const KernelThunkTable& kernelThunks, const CoreLayerTable& coreLayer,
                     InterfaceVersion version)
        : device_(device), kernelThunks_(kernelThunks), coreLayer_(coreLayer), version_(version)
    {}

    RuntimeDeviceHandle RuntimeDevice() const { return device_; }
    InterfaceVersion Version() const { return version_; }
    const KernelThunkTable& KernelThunks() const { return kernelThunks_; }
    const CoreLayerTable& CoreLayerCallbacks() const { return coreLayer_; }

    /// Calls a kernel thunk with the device's handle and one argument block.
    template <class S, class Args>
    HRESULT Kernel(Args&& args) const
    {
        return kernelThunks_.Call<S>(device_, &args);
    }

    /// Calls a core-layer callback with the device's handle and the given arguments.
    template <class S, class... Args>
    auto Core(Args... args) const
    {
        return coreLayer_.Call<S>(device_, args...);
    }

    /// Later interfaces moved allocation from the kernel thunks into the core layer.
    bool CoreLayerAllocates() const { return version_ >= Interface::C0014; }

    /// Creates the kernel allocation that `info` describes. `handle` is written on success only.
    HRESULT CreateAllocation(RlaResourceInfo& info, KernelHandle& handle, RuntimeResourceHandle resource = nullptr,
                             std::optional<uint32_t> priority = {}) const;
    void Deallocate(const DeallocateArgs& args) const;

    /// Its value starts at 0. Throws the runtime's failure.
    MonitoredFence CreateMonitoredFence() const;
    void DestroyFence(KernelHandle fence) const;
    HRESULT WaitFromCpu(KernelHandle fence, uint64_t value) const;

private:
    RuntimeDeviceHandle device_;
    const KernelThunkTable& kernelThunks_;
    const CoreLayerTable& coreLayer_;
    InterfaceVersion version_;
};

} // namespace NUVRA
