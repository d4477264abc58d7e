/*
 * Takes a pipeline's GPU blocks from the device pools at construction, then copies kernels into
 * the code block and shader data into the blob block. Each of the two has its own cursor, which
 * only moves forward, so the sizes given at the start must cover everything placed later.
 */
#include "pipelines/program_memory.h"

#include "base/bytes.h"
#include "base/exception.h"
#include "memory/device_pools.h"
#include "shaders/kernel_sizes.h"

#include <algorithm>

namespace NUVRA {
namespace {

KernelPlacement CopyInto(const GpuAllocation& block, uint64_t offset, ByteSpan bytes)
{
    Require(offset + bytes.size() <= block.size);
    std::ranges::copy(bytes, block.cpuAddress + offset);
    return {block.cpuAddress + offset, block.heapOffset + offset};
}

} // namespace

ProgramMemory::ProgramMemory(DevicePools& pools, const ProgramSizes& sizes)
    : sizes_(sizes), codeBlock_(pools.pipelineKernels.Allocate(sizes.codeBytes)),
      blobBlock_(pools.pipelineBlobs.Allocate(sizes.blobBytes)),
      bufferBlock_(pools.pipelineBuffers.Allocate(sizes.bufferBytes)),
      secondBufferBlock_(pools.pipelineBuffers.Allocate(sizes.secondBuffer ? sizes.bufferBytes : 0)),
      pagingFence_(std::max(codeBlock_->pagingFence, blobBlock_->pagingFence))
{}

KernelPlacement ProgramMemory::PlaceKernel(KernelCode code)
{
    if (code.data == nullptr || code.count == 0) {
        return {};
    }
    // Has to be worked out before codeUsed_ moves on, as it depends on what was used before this
    // kernel.
    const uint64_t offset = NextKernelOffset(codeUsed_);
    codeUsed_ = UsedAfterKernel(codeUsed_, code.count);
    // Bounds the whole used length, while CopyInto bounds only the bytes it copies.
    Require(codeUsed_ <= codeBlock_->size);
    return CopyInto(*codeBlock_, offset, {code.data, code.count});
}

KernelPlacement ProgramMemory::PlaceShaderData(const KernelConstants& constants)
{
    if (!constants.hasShaderData) {
        return {};
    }
    const ByteSpan data(constants.shaderData.data, constants.shaderData.count);
    // The exchange hands over the old cursor and moves it past the data, so after pieces of 64 and
    // 32 bytes the next starts at 96.
    return CopyInto(*blobBlock_, std::exchange(blobUsed_, blobUsed_ + data.size()), data);
}

} // namespace NUVRA
