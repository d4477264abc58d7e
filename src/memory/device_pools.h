#pragma once

#include "base/align.h"
#include "memory/gpu_memory_pool.h"
#include "memory/internal_kernel_cache.h"
#include "memory/memory_context.h"

namespace NUVRA {

/// A page for synchronisation commands that must write somewhere and whose value nobody reads.
class PostSyncScratchPage {
public:
    explicit PostSyncScratchPage(MemoryContext& memory) : pool_(memory, PostSyncScratchPool) {}

    uint64_t Address() const { return address_; }

private:
    GpuMemoryPool pool_;
    PoolAllocation page_ = pool_.Allocate(PageSize);
    /// Barriers ask for it in every call, and the page never moves.
    const uint64_t address_ = page_->heapOffset;
};

/// The pools that all of a device's objects share.
struct DevicePools {
    explicit DevicePools(MemoryContext& memory)
        : pipelineKernels(memory, InstructionHeapPool), internalKernels(memory, InstructionHeapPool),
          generalState(memory, GeneralStateHeapPool), scratchSpace(memory, ScratchSpacePool),
          pipelineBlobs(memory, PipelineBlobPool), pipelineBuffers(memory, PipelineBufferPool), postSyncPage(memory)
    {}

    GpuMemoryPool pipelineKernels;
    GpuMemoryPool internalKernels;
    /// Nothing is allocated here; it gives the GPU's general-state base.
    GpuMemoryPool generalState;
    GpuMemoryPool scratchSpace;
    GpuMemoryPool pipelineBlobs;
    GpuMemoryPool pipelineBuffers;
    PostSyncScratchPage postSyncPage;
    InternalKernelCache kernelCache{internalKernels};
};

} // namespace NUVRA
