#pragma once

#include "base/pinned.h"
#include "memory/tile_update_sink.h"

#include <velna/rla_tile_mappings.h>

namespace NUVRA {

/// The page-table updates of one tile-mapping call, on their way from the Rla library to its page-table manager.
/// It lives on the caller's stack, so that mapping tiles needs no heap.
class TileMappingBatch final : TileUpdateSink, Pinned {
public:
    /// Opens an internal batch on the queue if the adapter's page tables are the driver's to write.
    explicit TileMappingBatch(CommandQueue& queue);

    TileUpdateContext& Context() { return context_; }

    /// Has what is left carried out, behind the work that the queue has been given so far.
    void Submit();

private:
    static constexpr uint32_t Capacity = 1024;

    struct Array {
        std::array<PageTableUpdate, Capacity> entries;
        std::array<uint64_t, Capacity> entryData;
        std::array<void*, Capacity> updateContexts;
        uint32_t count = 0;
    };

    HRESULT FlushFullArrays() override { return Flush(Capacity); }
    void Append(const RequestedTileUpdate& requested, TileUpdateContext& context) override;

    /// Hands over the arrays that hold at least `threshold` updates.
    HRESULT Flush(uint32_t threshold);
    HRESULT HandOver(Array& array, uint64_t fenceValue);

    CommandQueue& queue_;
    TileUpdateContext context_;
    std::array<Array, TileUpdateArrayCount> arrays_;
};

} // namespace NUVRA
