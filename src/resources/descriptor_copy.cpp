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

template <class Run>
void DescriptorRanges::Walk(DescriptorRanges target, DescriptorRanges source, uint32_t descriptorSize, Run run)
{
    while (!target.Exhausted() && !source.Exhausted()) {
        const uint32_t descriptors = std::min(target.LeftInRange(), source.LeftInRange());
        run(target.Current(descriptorSize), source.Current(descriptorSize), uint64_t{descriptors} * descriptorSize);
        target.Advance(descriptors);
        source.Advance(descriptors);
    }
}

void DescriptorRanges::CopyFrom(DescriptorRanges source, const DescriptorCopyKind& kind) const
{
    // Every run is placed before the first is copied, so that a copy that is refused leaves every heap as it was.
    Walk(*this, source, kind.size, [&](CpuDescriptorHandle to, CpuDescriptorHandle from, uint64_t bytes) {
        Require(kind.heaps.HoldBoth(kind.type, to, from, bytes));
    });
    Walk(*this, source, kind.size, [](CpuDescriptorHandle to, CpuDescriptorHandle from, uint64_t bytes) {
        // Overlapping runs are the caller's mistake, but they must still leave whole descriptors.
        std::memmove(to, from, bytes);
    });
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
