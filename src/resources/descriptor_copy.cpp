#include "resources/descriptor_copy.h"

#include "base/exception.h"

#include <algorithm>
#include <cstring>

namespace NUVRA {

DescriptorRanges::DescriptorRanges(uint32_t count, const CpuDescriptorHandle* starts, const uint32_t* sizes)
    : count_(count), starts_(starts), sizes_(sizes)
{
    Advance(0);
}

void DescriptorRanges::CopyFrom(DescriptorRanges source, uint32_t descriptorSize)
{
    while (!Exhausted() && !source.Exhausted()) {
        const uint32_t run = std::min(LeftInRange(), source.LeftInRange());
        std::memcpy(Current(descriptorSize), source.Current(descriptorSize), size_t{run} * descriptorSize);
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
