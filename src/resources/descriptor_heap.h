#pragma once

#include "base/exception.h"
#include "hw/sampler_state.h"
#include "memory/gpu_memory_pool.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_descriptors.h>

namespace NUVRA {

inline constexpr uint32_t MaxViewDescriptors = 0x100000;

/// The distance between two descriptors of each type.
inline constexpr std::array<uint32_t, DescriptorHeapTypeCount> DescriptorSizes{
    sizeof(SurfaceState), sizeof(SamplerState), RtvDescriptor::StoredSize, DsvDescriptor::StoredSize};

/// The distance between two descriptors. Fails with E_INVALIDARG for an unknown type.
inline uint32_t DescriptorSize(DescriptorHeapType type)
{
    const auto index = static_cast<uint32_t>(type);
    Require(index < DescriptorSizes.size());
    return DescriptorSizes[index];
}

/// One block of descriptors that never moves: GPU memory if shaders read it, else host memory.
class DescriptorHeap : Pinned {
public:
    DescriptorHeap(MemoryContext& memory, const DescriptorHeapArgs& args, uint32_t id);

    DescriptorHeapType Type() const { return args_.type; }
    uint32_t Count() const { return args_.descriptorCount; }
    uint32_t Id() const { return id_; }

    /// Null unless the heap is CPU-visible.
    CpuDescriptorHandle CpuStart() const { return cpuStart_; }
    GpuDescriptorHandle GpuStart() const { return gpuStart_; }

    /// The whole block, in which a header of default descriptors precedes the application's. Host memory has no
    /// kernel handle.
    const GpuAllocation& Storage() const { return *storage_; }
    /// Whether the GPU can reach the block: a heap that is not shader visible lives in host memory.
    bool InGpuMemory() const { return storage_->handle != 0; }

private:
    const DescriptorHeapArgs args_;
    const uint32_t id_;
    GpuMemoryPool pool_;
    PoolAllocation storage_;
    CpuDescriptorHandle cpuStart_ = nullptr;
    GpuDescriptorHandle gpuStart_ = 0;
};

} // namespace NUVRA
