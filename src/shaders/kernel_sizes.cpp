#include "shaders/kernel_sizes.h"

#include "hw/compute_commands.h"

namespace NUVRA {

ComputeKernelSizes MeasureCs(const ComputeKernelHead& head, uint64_t rootArgumentSize)
{
    if (head.code.data == nullptr) {
        return {};
    }
    const uint64_t supplied = AlignUp(rootArgumentSize, ComputeDataUnit) +
                              uint64_t{DriverConstantEntrySize} * static_cast<uint32_t>(head.constants.entryCount);
    return {.codeBytes = UsedAfterKernel(0, head.code.count),
            .blobBytes = 2 * DataBlockSize(head.constants),
            .dataBytes = head.indirectDataSize > supplied ? head.indirectDataSize - supplied : 0};
}

} // namespace NUVRA
