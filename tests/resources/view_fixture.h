#pragma once

#include "hw/surface_state.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"
#include "tests/resources/resource_fixture.h"

namespace NUVRA {

using SurfaceDwords = std::array<uint32_t, 16>;
inline constexpr SurfaceDwords NullDwords{0xE31D4000, 0x80000000, 0, 0, 0, 0, 0, 0x09770000};

/// The second dword of a surface state that is not protected, without its array pitch and flags.
inline uint32_t PolicyDword(uint32_t usage)
{
    return 0x80000000 | (sim::CachePolicyOf(RlaUsage{usage}) & 0x7E) << 24;
}

inline uint64_t AddressIn(std::span<const uint32_t> dwords, size_t first)
{
    return uint64_t{dwords[first + 1]} << 32 | dwords[first];
}

/// While it lives, a layout gives answers that the stand-in library never does.
class UnusualLayout : Pinned {
public:
    explicit UnusualLayout(RlaResourceInfo& info) : table(*info.table), info_(info), original_(info.table)
    {
        info.table = &table;
    }
    ~UnusualLayout() { info_.table = original_; }

    template <class S, auto Value>
    void Answer()
    {
        table.Set<S>([](auto...) { return Value; });
    }

    /// Bit 1, pair 3, nibble 9 and mode 1.
    void AnswerCodes()
    {
        Answer<RlaInfoSlot::GetSurfaceBit, 1u>();
        Answer<RlaInfoSlot::GetSurfacePair, 3u>();
        Answer<RlaInfoSlot::GetSurfaceNibble, 9u>();
        Answer<RlaInfoSlot::GetSurfaceMode, 1u>();
    }

    RlaResourceInfo::Table table;

private:
    RlaResourceInfo& info_;
    const RlaResourceInfo::Table* original_;
};

} // namespace NUVRA
