#pragma once

#include "commands/command_services.h"
#include "commands/command_stream.h"
#include "commands/hardware_context.h"
#include "commands/queue_fence.h"
#include "commands/unit_balance_state.h"

#include <optional>
#include <span>
#include <vector>

namespace NUVRA {

/// Runs command lists, and batches of its own, on one kernel context. The runtime makes one call on it at a time.
class CommandQueue : Pinned {
public:
    /// Returns once the GPU has put the context into the state that every list expects.
    CommandQueue(const CommandServices& services, RuntimeCommandQueueHandle runtimeQueue,
                 Flags<QueueCreationFlag> flags);

    const CommandServices& Services() const { return services_; }
    /// Unique in the process, from 1.
    uint64_t Id() const { return id_; }
    HardwareContext& Context() const { return *context_; }

    /// Orders page-table updates against the queue's work.
    QueueFence& TileMappingFence() { return *tileMappingFence_; }

    /// Links the lists into one chain and submits that once.
    void ExecuteCommandLists(std::span<const CommandListHandle> lists);

    /// A batch that is begun and never submitted does not run.
    void BeginInternalBatch();
    CommandStream& InternalBatch() { return batchStream_; }
    const QueueFence& InternalBatchFence() const { return *batchFences_.back(); }
    /// Does nothing when no batch is open.
    void SubmitInternalBatch();

    /// The segments of the internal batches. Any thread may ask.
    std::vector<GpuAllocation> InternalBatchAllocations() const { return commandBufferPool_.LiveAllocations(); }

    /// What a vendor extension has said about the queue.
    uint32_t extensionValue = 0;
    /// The performance tool's name for the queue; 0 for none.
    uint64_t toolHandle = 0;

private:
    void InitRenderContext();

    void RequireDistinct(std::span<const CommandListHandle> lists);
    void SubmitCommandList(const CommandList& list, uint64_t requiredPagingValue, bool metaCommandWork);

    /// Adjusts the timing commands of the lists of a call so that the chain is timed as one, and gathers what each
    /// submission of the call reports of them.
    void GatherListMarkers(std::span<const CommandListHandle> lists);
    /// What the submission of `list` reports; nothing for a list without markers.
    std::optional<SubmissionMarkers> MarkersOf(const CommandList& list);
    void ReportToToolHooks(std::span<const CommandListHandle> lists);
    void SignalToolHookFence();

    const CommandServices& services_;
    const uint64_t id_;

    // The context goes first at teardown and the memory that it runs last, so most of these are made by the
    // constructor's body, in an order of their own.
    GpuMemoryPool commandBufferPool_;
    CommandStream batchStream_{&commandBufferPool_};
    GpuMemoryPool systemRoutineSurfacePool_;
    UnitBalanceState unitBalance_;
    PoolAllocation systemRoutineSurface_;
    /// One for each buffer of the ring, from the back. A busy buffer is appended to, so the first is never left.
    std::array<std::optional<QueueFence>, 3> batchFences_;
    std::optional<QueueFence> tileMappingFence_;
    std::unique_ptr<HardwareContext> context_;

    bool batchOpen_ = false;
    /// Behind the fence's own value after a signal has failed.
    uint64_t lastSignalledBatch_ = 0;
    /// Kept for its capacity.
    std::vector<const CommandList*> sortedLists_;

    // What the submissions of one call report of markers; they stay valid until the next call.
    /// Those that report marker lists count from 1, and the others count before they report.
    uint32_t submissionSequence_ = services_.adapter.markerListsRequested ? 1 : 0;
    std::vector<uint64_t> timestampAddresses_;
    std::vector<uint32_t> timestampSizes_;
    std::vector<KernelHandle> timestampHandles_;
    std::vector<QueueMarkerRecord> listRecords_;
};

/// A queue's failures are its device's.
void ReportError(CommandQueue& queue, HRESULT code);

} // namespace NUVRA
