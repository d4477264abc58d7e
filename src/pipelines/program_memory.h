#pragma once

#include "memory/gpu_memory_pool.h"

#include <velna/zxsc_kernels.h>

namespace NUVRA {

struct DevicePools;

/// Where a kernel or its data was copied to; zero when there is none.
struct KernelPlacement {
    const std::byte* cpuAddress = nullptr;
    uint64_t gpuAddress = 0; ///< Of a kernel: from the instruction base.
};

struct ProgramSizes {
    uint64_t codeBytes = 0;
    uint64_t blobBytes = 0;
    uint64_t bufferBytes = 0; ///< Of each program buffer. A compile asks for none.
    bool secondBuffer = false;
};

/// The GPU memory that one pipeline's kernels run from. It is filled front to back while the pipeline is built.
class ProgramMemory {
public:
    ProgramMemory(DevicePools& pools, const ProgramSizes& sizes);

    // Both fail with E_INVALIDARG when the block was sized too small.
    KernelPlacement PlaceKernel(KernelCode code);
    KernelPlacement PlaceShaderData(const KernelConstants& constants);

    const ProgramSizes& Sizes() const { return sizes_; }
    const GpuAllocation& CodeBlock() const { return *codeBlock_; }
    const GpuAllocation& BlobBlock() const { return *blobBlock_; }

    /// The paging fence value that a submission which runs these kernels has to wait for.
    uint64_t PagingFence() const { return pagingFence_; }

private:
    ProgramSizes sizes_;
    PoolAllocation codeBlock_;
    PoolAllocation blobBlock_;
    PoolAllocation bufferBlock_;
    PoolAllocation secondBufferBlock_;
    uint64_t pagingFence_;
    uint64_t codeUsed_ = 0;
    uint64_t blobUsed_ = 0;
};

} // namespace NUVRA
