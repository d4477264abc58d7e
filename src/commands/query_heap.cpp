#include "commands/query_heap.h"

#include "base/exception.h"

#include <array>

namespace NUVRA {

uint32_t QueryElementSize(QueryHeapType type)
{
    // A begin and an end of occlusion, statistics and stream-output queries; one value of timestamps. The runtime
    // never asks for type 6.
    static constexpr std::array<uint32_t, 8> Sizes{16, 8, 192, 32, 64, 8, 0, 240};
    const auto index = static_cast<uint32_t>(type);
    return index < Sizes.size() ? Sizes[index] : 0;
}

QueryHeap::QueryHeap(MemoryContext& memory, const QueryHeapArgs* args) : pool_(memory, QueryHeapPool)
{
    Require(args != nullptr);
    type_ = args->type;
    count_ = args->count;
    allocation_ = pool_.Allocate(uint64_t{QueryElementSize(type_)} * count_);
}

} // namespace NUVRA
