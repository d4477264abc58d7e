#pragma once

#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "sim/rla/rla.h"
#include "sim/runtime/resource.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/test_device.h"

namespace NUVRA {

using sim::BufferDesc;
using sim::TextureDesc;

/// A device, with a view of what its driver asks of the layout library.
struct ResourceBench : TestDevice {
    using TestDevice::TestDevice;

    AdapterSettings& Settings() const { return ObjectOf(adapter.Get()).Context().settings; }
    Device& Driver() const { return ObjectOf(device.Get()); }
    const sim::Allocation& AllocationOf(const sim::Resource& resource) const
    {
        return *runtime.memory.Find(resource.AllocationHandle());
    }

    sim::RlaProbe rla;
};

class ResourceTest : public testing::Test, public ResourceBench {};

inline Resource& Inside(const sim::Resource& resource)
{
    return ObjectOf(resource.Get());
}

/// A heap that is given its size, so that no query comes before the creation.
inline HeapDesc Sized(HeapDesc heap, uint64_t size = 1 << 24)
{
    heap.byteSize = size;
    return heap;
}

inline Flags<ResourceFlag> ResourceFlags(uint32_t bits)
{
    return Flags<ResourceFlag>(bits);
}

} // namespace NUVRA
