/*
 * Turns the requests in a kernel's constants into byte offsets, and keeps them with the size of
 * the block and the two addresses that Fill writes later.
 */
#include "pipelines/driver_constant_layout.h"

#include "hw/record.h"

#include <velna/zxsc_kernels.h>

namespace NUVRA {

uint32_t OffsetOf(const KernelConstants& constants, const KernelRequest& request, uint32_t value)
{
    // Adding in 64 bits keeps the sum from wrapping: index 0xFFFFFFFF plus value 1 gives
    // 0x100000000, which fails the count test, where 32 bits would name entry 0.
    const uint64_t index = uint64_t{request.index} + value;
    const bool exists = request.enabled && index < constants.locations.count;
    return exists ? Low32(constants.locations.data[index].offset) : ConstantSlot<uint32_t>::Absent;
}

DriverConstantLayout::DriverConstantLayout(const KernelConstants& constants, uint64_t shaderDataAddress,
                                           uint64_t scratchAddress)
    : size_(Low32(constants.entryCount * DriverConstantEntrySize)),
      heapAddressSlot_(OffsetOf(constants, constants.heapAddress)),
      shaderDataSlot_(OffsetOf(constants, constants.shaderDataAddress)),
      reservedSlot_(OffsetOf(constants, constants.reservedAddress)),
      scratchSlot_(OffsetOf(constants, constants.scratchAddress)),
      staticSamplerSlot_(OffsetOf(constants, constants.staticSamplerValue)),
      shaderDataAddress_(CanonicalAddress(shaderDataAddress)), scratchAddress_(CanonicalAddress(scratchAddress))
{}

} // namespace NUVRA
