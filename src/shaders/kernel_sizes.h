#pragma once

#include "base/align.h"

#include <velna/zxsc_kernels.h>

namespace NUVRA {

inline constexpr uint64_t KernelAlignment = 64;

/// The GPU fetches instructions ahead, so this much must be mapped behind every kernel.
inline constexpr uint64_t KernelPadding = 512;

/// Where a kernel goes in a code block of which `used` bytes are taken.
constexpr uint64_t NextKernelOffset(uint64_t used)
{
    return AlignUp(used, KernelAlignment);
}

/// How much of the block is taken once that kernel is in.
constexpr uint64_t UsedAfterKernel(uint64_t used, uint64_t kernelSize)
{
    return NextKernelOffset(used) + kernelSize + KernelPadding;
}

/// What a kernel needs in its pipeline's data block.
inline uint64_t DataBlockSize(const KernelConstants& constants)
{
    return constants.shaderData.count + sizeof(uint64_t) * constants.addressListCount;
}

struct ComputeKernelSizes {
    uint64_t codeBytes = 0;
    uint64_t blobBytes = 0;
    uint64_t dataBytes = 0; ///< The payload: the indirect data less root arguments and driver constants.
};

/// All zero for a record without a kernel.
ComputeKernelSizes MeasureCs(const ComputeKernelHead& head, uint64_t rootArgumentSize);

} // namespace NUVRA
