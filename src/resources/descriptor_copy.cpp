#include "resources/descriptor_copy.h"

#include "base/exception.h"
#include "resources/descriptor_heap_registry.h"

#include <algorithm>
#include <cstring>

namespace NUVRA {

DescriptorRanges::DescriptorRanges(uint32_t count, const CpuDescriptorHandle* starts, const uint32_t* sizes)
    : count_(count), starts_(starts), sizes_(sizes)
{
    Advance(0);
}

void DescriptorRanges::CopyFrom(DescriptorRanges source, const DescriptorCopyKind& kind)
{
    while (!Exhausted() && !source.Exhausted()) {
        const uint32_t run = std::min(LeftInRange(), source.LeftInRange());
        const uint64_t bytes = uint64_t{run} * kind.size;
        const CpuDescriptorHandle to = Current(kind.size);
        const CpuDescriptorHandle from = source.Current(kind.size);
        Require(kind.heaps.HoldBoth(kind.type, to, from, bytes));
        // Overlapping runs are the caller's mistake, but they must still leave whole descriptors.
        std::memmove(to, from, bytes);
        Advance(run);
        source.Advance(run);
    }
}

CpuDescriptorHandle DescriptorRanges::Current(uint32_t descriptorSize) const
{
    Require(starts_ && starts_[index_]);
    return starts_[index_] + size_t{consumed_} * descriptorSize;
}

void DescriptorRanges::Advance(uint32_t descriptors)
{
    consumed_ += descriptors;
    while (!Exhausted() && LeftInRange() == 0) {
        ++index_;
        consumed_ = 0;
    }
}

} // namespace NUVRA
