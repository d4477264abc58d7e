#pragma once

#include <velna/ddi_descriptors.h>

namespace NUVRA {

class DescriptorHeapRegistry;

/// What a copy moves: descriptors of one type, between heaps that the registry knows.
struct DescriptorCopyKind {
    const DescriptorHeapRegistry& heaps;
    DescriptorHeapType type;
    uint32_t size; ///< Of one descriptor of the type.
};

/// One side of a descriptor copy: a list of ranges, walked as if they were one.
class DescriptorRanges {
public:
    /// Without `sizes`, every range holds one descriptor.
    DescriptorRanges(uint32_t count, const CpuDescriptorHandle* starts, const uint32_t* sizes);

    bool Exhausted() const { return index_ == count_; }

    /// Copies until either side is exhausted. A null start, or a run that either side's heap cannot hold, fails with
    /// E_INVALIDARG before anything is copied.
    void CopyFrom(DescriptorRanges source, const DescriptorCopyKind& kind) const;

private:
    /// Calls `run` with the target, the source and the bytes of each run, in order, until either side is exhausted.
    template <class Run>
    static void Walk(DescriptorRanges target, DescriptorRanges source, uint32_t descriptorSize, Run run);

    uint32_t LeftInRange() const { return (sizes_ ? sizes_[index_] : 1) - consumed_; }
    CpuDescriptorHandle Current(uint32_t descriptorSize) const;
    void Advance(uint32_t descriptors);

    const uint32_t count_;
    const CpuDescriptorHandle* const starts_;
    const uint32_t* const sizes_;
    uint32_t index_ = 0;
    uint32_t consumed_ = 0;
};

} // namespace NUVRA
