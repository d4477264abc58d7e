#include "shaders/scratch_space.h"

#include "base/exception.h"

namespace NUVRA {

ScratchSpace::~ScratchSpace()
{
    for (PoolAllocation& slot : slots_) {
        slot = {};
    }
}

const GpuAllocation& ScratchSpace::Buffer(uint32_t sizeClass, uint64_t size)
{
    Require(sizeClass < SizeClassCount);
    const std::lock_guard lock(mutex_);
    PoolAllocation& slot = slots_[sizeClass];
    if (!slot) {
        slot = pool_.Allocate(size);
    }
    return *slot;
}

ScratchSpaceMap::ScratchSpaceMap(GpuMemoryPool& pool)
{
    using enum ShaderStage;
    for (const ShaderStage stage : {Vertex, Hull, Domain, Geometry, Pixel, Mesh, Amplification, Compute}) {
        spaces_.try_emplace(stage, pool);
    }
}

} // namespace NUVRA
