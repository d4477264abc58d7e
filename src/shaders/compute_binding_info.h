#pragma once

#include <velna/flags.h>

#include <array>
#include <cstdint>
#include <vector>

namespace NUVRA {

/// How a kernel expects the descriptor tables among its root arguments.
enum class KernelProgramMode : uint32_t { VectorCompute, OpenCl, BufferAddresses, BindingTable };

enum class ComputeBindingFlag : uint32_t {
    Built = 0x01, ///< Without it the root arguments reach the kernel as they are.
    WriteReadLengths = 0x02,
    TableIndices = 0x04,
    TrailingWorkSizes = 0x08, ///< The work sizes follow the root arguments.
    HasArgumentWords = 0x10,
    WriteTableEntryCount = 0x20,
};
void IsFlagEnum(ComputeBindingFlag);

/// A value that the kernel expects at an offset of its cross-thread data.
struct WorkSizeArgument {
    uint32_t offset;
    uint32_t value;
};

/// How a kernel that was not compiled from a shader takes its arguments. For a shader it stays as constructed.
struct ComputeBindingInfo {
    KernelProgramMode mode{};
    Flags<ComputeBindingFlag> flags;
    std::array<WorkSizeArgument, 3> workSizes{};
    std::vector<uint64_t> argumentWords;
};

} // namespace NUVRA
