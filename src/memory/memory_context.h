#pragma once

#include "memory/gpu_ranges.h"
#include "memory/heap_address_space.h"
#include "platform/adapter_context.h"
#include "platform/paging_queue.h"

#include <memory>

namespace NUVRA {

enum class AddressMode : uint32_t {
    /// The kernel driver maps each allocation into one of the ranges that Rla reports.
    Mapped = 0,
    /// An allocation's GPU address is its CPU address.
    Shared = 1,
};

/// The roles of Rla's address ranges.
enum class AddressRangeId : uint32_t {
    General = 0,
    SecondGeneral = 1,
    ReservedResources = 5,
    Instructions = 6,
    DynamicState = 8,
};

/// What a device needs to obtain GPU memory. Lower folders take this in place of the device.
class MemoryContext : Pinned {
public:
    MemoryContext(AdapterContext& adapter, const RuntimeCallbacks& callbacks);

    AdapterContext& Adapter() const { return adapter_; }
    const RlaClient& Rla() const { return adapter_.rla; }
    const RuntimeCallbacks& Callbacks() const { return callbacks_; }
    const PagingQueue& Paging() const { return pagingQueue_; }

    AddressMode Mode() const { return addressSpace_ ? AddressMode::Shared : AddressMode::Mapped; }

    /// In `AddressMode::Shared` only.
    HeapAddressSpace& AddressSpace() const { return *addressSpace_; }

    GpuAddressRange Range(AddressRangeId id) const { return ranges_[static_cast<size_t>(id)]; }

    /// Where the device's heaps and reserved buffers lie, which heaps and resources keep as they come and go.
    GpuRanges& LiveRanges() const { return liveRanges_; }

    /// The range in which an allocation outside the state heaps is mapped.
    GpuAddressRange GeneralRangeFor(const RlaResourceInfo& info) const
    {
        return Range(info.GetAddressWindowKind() ? AddressRangeId::SecondGeneral : AddressRangeId::General);
    }

private:
    AdapterContext& adapter_;
    const RuntimeCallbacks& callbacks_;
    const std::unique_ptr<HeapAddressSpace> addressSpace_;
    const PagingQueue pagingQueue_;
    const GpuAddressRanges ranges_;
    mutable GpuRanges liveRanges_;
};

} // namespace NUVRA
