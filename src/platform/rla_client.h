#pragma once

#include "base/loaded_library.h"
#include "base/pinned.h"

#include <velna/rla.h>

#include <array>
#include <memory>

namespace NUVRA {

struct DestroyRlaInfo {
    RlaContext* context = nullptr;

    void operator()(RlaResourceInfo* info) const noexcept { context->DestroyResourceInfo(info); }
};

/// Owns one layout of the Rla library.
using RlaInfo = std::unique_ptr<RlaResourceInfo, DestroyRlaInfo>;

/// An adapter's connection to the resource-layout library.
class RlaClient : Pinned {
public:
    /// Fails with E_FAIL without the library. The library keeps pointers into `record`, in which one feature may be
    /// withdrawn first.
    explicit RlaClient(AdapterRecord& record);

    RlaContext& Context() const { return *context_; }

    /// 0 for a usage that no hardware record needs a policy for.
    uint32_t CachePolicy(RlaUsage usage) const { return cachePolicies_[static_cast<uint8_t>(usage)]; }

    /// Fails with E_OUTOFMEMORY when the library has no layout for the request.
    RlaInfo CreateInfo(const RlaSurfaceRequest& request) const;
    /// Empty when the library has no layout for the request.
    RlaInfo TryCreateInfo(const RlaSurfaceRequest& request) const;
    RlaInfo Adopt(RlaResourceInfo* info) const { return RlaInfo(info, {context_.get()}); }

    /// Introduces a device to the library, for good, and returns the GPU address ranges that it is to use.
    GpuAddressRanges RegisterDevice(const RlaDeviceRecord& device) const;

private:
    struct DestroyContext {
        RlaAdapterDestroyFunction* destroy;

        void operator()(RlaContext* context) const noexcept { destroy(&context); }
    };

    const AdapterRecord& record_;
    LoadedLibrary library_;
    std::unique_ptr<RlaContext, DestroyContext> context_;
    std::array<uint32_t, 256> cachePolicies_{};
};

} // namespace NUVRA
