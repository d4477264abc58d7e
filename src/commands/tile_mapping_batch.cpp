/*
 * Collects page-table updates in fixed arrays and hands them to the page-table manager, either
 * when an array is full or at Submit. Updates are ordered with the queue's work by a fence, unless
 * GPU commands make them. On adapters whose page tables the driver writes, an internal batch is
 * open from construction until Submit, so the two have to come in pairs.
 */
#include "commands/tile_mapping_batch.h"

#include "base/exception.h"
#include "commands/command_queue.h"
#include "memory/page_table_manager.h"

namespace NUVRA {
namespace {

bool UsesInternalBatch(const AdapterRecord& record)
{
    return record.Has(AdapterFlag::DriverPageTables);
}

/// Otherwise the kernel driver makes the updates, and a fence keeps them in order with the queue's work.
bool UpdatesByGpuCommands(const AdapterRecord& record)
{
    return UsesInternalBatch(record) && !record.Has(AdapterFlag::NoPageTableCommands);
}

} // namespace

TileMappingBatch::TileMappingBatch(CommandQueue& queue)
    : queue_(queue), context_{.queue = &queue, .batch = static_cast<TileUpdateSink*>(this)}
{
    if (UsesInternalBatch(queue.Services().adapter.record)) {
        queue.BeginInternalBatch();
        context_.batchFence = queue.InternalBatchFence().SyncObject();
        context_.batchFenceValue = queue.InternalBatchFence().value;
    }
}

void TileMappingBatch::Submit()
{
    // A threshold of 1 hands over every array that is not empty. It comes before the submission
    // because updates made by GPU commands are written into the internal batch while it is open.
    ThrowIfFailed(Flush(1));
    if (UsesInternalBatch(queue_.Services().adapter.record)) {
        queue_.SubmitInternalBatch();
    }
}

// The array must have a free place on entry; FlushFullArrays provides it by emptying those that
// have reached Capacity.
void TileMappingBatch::Append(const RequestedTileUpdate& requested, TileUpdateContext& context)
{
    Require(requested.array < arrays_.size(), E_FAIL);
    Array& array = arrays_[requested.array];
    array.entries[array.count] = requested.update;
    array.entryData[array.count] = requested.entryData;
    array.updateContexts[array.count] = &context;
    ++array.count;
}

HRESULT TileMappingBatch::Flush(uint32_t threshold)
{
    const auto isDue = [&](const Array& array) { return array.count >= threshold; };
    if (std::ranges::none_of(arrays_, isDue)) {
        return S_OK;
    }

    const bool fenced = !UpdatesByGpuCommands(queue_.Services().adapter.record);
    QueueFence& fence = queue_.TileMappingFence();
    // The signal follows the work already queued, so the first update waits for that work. With a
    // fence value of 7 and two due arrays, the updates get 7 and 8, the queue then waits for 9,
    // and the next flush starts at 10.
    HRESULT result = queue_.Context().SignalOnContext(fence.SyncObject(), fence.value);
    for (Array& array : arrays_) {
        // After a failure the remaining arrays keep their updates, and the wait below is skipped.
        if (!Failed(result) && isDue(array)) {
            // Each update waits for the value that it is given, and signals the next.
            result = HandOver(array, fenced ? fence.value++ : 0);
        }
    }
    if (fenced && !Failed(result)) {
        result = queue_.Context().WaitOnContext(fence.SyncObject(), fence.value++);
    }
    return result;
}

HRESULT TileMappingBatch::HandOver(Array& array, uint64_t fenceValue)
{
    const UpdateGpuVirtualAddressArgs request{.context = queue_.Context().ContextHandle(),
                                              .fence = queue_.TileMappingFence().SyncObject(),
                                              .count = std::exchange(array.count, 0),
                                              .updates = array.entries.data(),
                                              .fenceValue = fenceValue,
                                              .entryData = array.entryData.data()};
    return queue_.Services().pageTables.Rla().Update(array.updateContexts.data(), &request, 0);
}

} // namespace NUVRA
