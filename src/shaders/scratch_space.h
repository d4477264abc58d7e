#pragma once

#include "memory/gpu_memory_pool.h"
#include "shaders/shader_stage.h"

#include <map>

namespace NUVRA {

/// The scratch buffers that kernels share, one for each per-thread size of 1 KB << class.
class ScratchSpace : Pinned {
public:
    static constexpr uint32_t SizeClassCount = 12;

    explicit ScratchSpace(GpuMemoryPool& pool) : pool_(pool) {}
    ~ScratchSpace();

    /// The buffer of a size class. Its first user's `size` decides how large it is. Any thread may ask.
    /// A class that does not exist is E_INVALIDARG.
    const GpuAllocation& Buffer(uint32_t sizeClass, uint64_t size);

private:
    GpuMemoryPool& pool_;
    std::mutex mutex_;
    std::array<PoolAllocation, SizeClassCount> slots_;
};

/// A device's scratch space for each shader stage.
class ScratchSpaceMap {
public:
    explicit ScratchSpaceMap(GpuMemoryPool& pool);

    ScratchSpace& operator[](ShaderStage stage) { return spaces_.at(stage); }

private:
    std::map<ShaderStage, ScratchSpace> spaces_;
};

} // namespace NUVRA
