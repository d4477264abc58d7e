#pragma once

#include "base/bytes.h"

namespace NUVRA {

struct KernelConstants;
struct KernelRequest;

/// Where a kernel reads one value in its block of driver constants. Writing to a slot that the kernel does not have,
/// or that lies outside the block, does nothing.
template <class Value>
class ConstantSlot {
public:
    ConstantSlot() = default;
    explicit ConstantSlot(uint32_t offset) : offset_(offset) {}

    bool Exists() const { return offset_ != Absent; }

    void Write(std::span<std::byte> block, Value value) const
    {
        if (LiesIn(block)) {
            Store(block.data() + offset_, value);
        }
    }

    Value Read(ByteSpan block) const { return LiesIn(block) ? Load<Value>(block.data() + offset_) : Value{}; }

    /// Whether a write would change the block.
    bool Differs(ByteSpan block, Value value) const { return LiesIn(block) && Read(block) != value; }

    static constexpr uint32_t Absent = UINT32_MAX;

private:
    bool LiesIn(ByteSpan block) const { return size_t{offset_} + sizeof(Value) <= block.size(); }

    uint32_t offset_ = Absent;
};

/// The offset that a request stands for, or that of an absent slot. A request for several values names the first.
uint32_t OffsetOf(const KernelConstants& constants, const KernelRequest& request, uint32_t value = 0);

/// The block of values that a kernel asks the driver for.
class DriverConstantLayout {
public:
    DriverConstantLayout() = default;
    DriverConstantLayout(const KernelConstants& constants, uint64_t shaderDataAddress, uint64_t scratchAddress);

    /// A multiple of 32 bytes; 0 when the kernel has no block.
    uint32_t Size() const { return size_; }

    /// Writes what stays the same for as long as the pipeline is bound.
    void Fill(std::span<std::byte> block, uint32_t staticSamplerValue) const
    {
        shaderDataSlot_.Write(block, shaderDataAddress_);
        reservedSlot_.Write(block, 0);
        scratchSlot_.Write(block, scratchAddress_);
        staticSamplerSlot_.Write(block, staticSamplerValue);
    }

    /// Takes the address of the CBV/SRV/UAV heap.
    ConstantSlot<uint64_t> HeapAddress() const { return heapAddressSlot_; }

private:
    uint32_t size_ = 0;
    ConstantSlot<uint64_t> heapAddressSlot_;
    ConstantSlot<uint64_t> shaderDataSlot_;
    ConstantSlot<uint64_t> reservedSlot_;
    ConstantSlot<uint64_t> scratchSlot_;
    ConstantSlot<uint32_t> staticSamplerSlot_;
    uint64_t shaderDataAddress_ = 0;
    uint64_t scratchAddress_ = 0;
};

} // namespace NUVRA
