#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace NUVRA {
class AdapterRecord;
}

namespace KSEL {

struct Context;

/// Four words of bits. In a kernel's record they say what it supports, in a request what the operation needs; a
/// kernel serves a request when every bit of the request is also set in the kernel's word.
struct CapabilityMasks {
    uint32_t broadcast = 0; ///< Byte t for tensor t (input, filter, bias, output): N, C, D, H, W.
    uint32_t layout = 0;    ///< Byte t: the layout classes the tensor may have.
    uint32_t dataType = 0;  ///< Byte t: the element types.
    uint32_t features = 0;  ///< What the operation does; the bits differ between convolutions and GEMMs.

    bool operator==(const CapabilityMasks&) const = default;
};

/// Byte `tensor` of a per-tensor word of the masks.
constexpr uint32_t TensorByte(uint32_t word, size_t tensor)
{
    return word >> 8 * tensor & 0xFF;
}

/// A per-tensor word from the bytes of the four tensors; each value is cut to its byte.
constexpr uint32_t PerTensorWord(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3)
{
    return (t0 & 0xFF) | (t1 & 0xFF) << 8 | (t2 & 0xFF) << 16 | (t3 & 0xFF) << 24;
}

struct KernelRecord {
    const char* source = nullptr; ///< Zero-terminated; null for a kernel that the library does not have.
    uint64_t sourceLength = 0;    ///< A constant of the kernel's description keys, not the size of `source`.
    uint64_t kernelTag = 0;
    uint32_t minGeneration = 0;
    uint32_t id = 0;
    std::string displayName;
    std::string kernelName;
    CapabilityMasks capabilities;
};

/// By kernel id. Records never move, so the selectors keep pointers into them.
extern std::map<uint32_t, KernelRecord> kernelDatabase;

/// Enters the kernels that the platform can run and the context's filters let through. A null platform takes all.
void FillKernelDatabase(const NUVRA::AdapterRecord* platformInfo, const Context& context);

} // namespace KSEL
