#include "commands/command_list.h"
#include "commands/command_queue.h"
#include "platform/handles.h"

#include <cstring>

namespace NUVRA {
namespace {

constexpr uint32_t ListMarkers = 3;
constexpr uint32_t RecorderMarkers = 1;

/// The lists of a call that have work: the first, the last, and the start timestamp of the first.
struct MarkerListRange {
    size_t first = 0;
    size_t last = 0;
    /// Null when the first cannot head a timed chain: without timing commands it has no slot for the end timestamp,
    /// and without markers its slots are not reported.
    const MarkerRecorder* firstTimed = nullptr;
};

const MarkerRecorder* RecorderOf(const CommandList& list)
{
    return list.markerRecorder ? &*list.markerRecorder : nullptr;
}

/// Whether the list's timing commands are adjusted to time the chain.
bool AdjustsTiming(const MarkerRecorder* recorder)
{
    return recorder && recorder->Timed() && !recorder->MarkerIds().empty();
}

MarkerListRange FindMarkerListRange(std::span<const CommandListHandle> lists)
{
    MarkerListRange range;
    bool found = false;
    for (size_t i = 0; i < lists.size(); ++i) {
        const CommandList& list = ObjectOf(lists[i]);
        if (list.streams.ExecutionOrder().Empty()) {
            continue;
        }
        const MarkerRecorder* recorder = RecorderOf(list);
        if (!found) {
            found = true;
            range.first = range.last = i;
            range.firstTimed = AdjustsTiming(recorder) ? recorder : nullptr;
        }
        // The chain ends with the last list whose end command is redirected; one after it that keeps its own end
        // would leave the end slot of the first list unwritten.
        if (AdjustsTiming(recorder)) {
            range.last = i;
        }
    }
    return range;
}

void Restore(const SavedCommand& command, bool withTail = false)
{
    std::memcpy(command.location.cpuPointer, command.head.data(), command.head.size());
    if (withTail) {
        Store(command.location.cpuPointer + command.head.size(), command.tail);
    }
}

void Clear(const SavedCommand& command, size_t size)
{
    std::memset(command.location.cpuPointer, 0, size);
}

/// The end timestamp of the chain goes next to the start timestamp of its first list.
void RedirectEnd(const SavedCommand& end, uint64_t slot)
{
    Restore(end, true);
    using Sync = PipelineSyncCommand;
    auto command = Load<Sync>(end.location.cpuPointer);
    command.Set(Sync::Address, slot);
    Store(end.location.cpuPointer, command);
}

/// Zero bytes do nothing, so the chain is timed from the start of its first list to the end of its last.
void AdjustTimingCommands(const MarkerRecorder& recorder, size_t i, const MarkerListRange& range)
{
    constexpr size_t SyncSize = sizeof(PipelineSyncCommand);
    const SavedCommand& end = recorder.EndCommand();
    if (range.first == range.last || !range.firstTimed) {
        Restore(recorder.StartCommandLow());
        Restore(recorder.StartCommandHigh());
        Restore(end, true);
    } else if (i == range.first) {
        Restore(recorder.StartCommandLow());
        Restore(recorder.StartCommandHigh());
        Clear(end, SyncSize);
    } else {
        Clear(recorder.StartCommandLow(), recorder.StartCommandLow().head.size());
        Clear(recorder.StartCommandHigh(), recorder.StartCommandHigh().head.size());
        if (i == range.last) {
            RedirectEnd(end, range.firstTimed->EndSlot());
        } else {
            Clear(end, SyncSize);
        }
    }
}

template <class Visit>
void ForEachChunk(const MarkerRecorder& recorder, Visit visit)
{
    bool inside = false;
    for (const ArenaChunk& chunk : recorder.Chunks()) {
        inside |= &chunk == recorder.FirstChunk();
        if (inside) {
            visit(chunk);
        }
        if (&chunk == recorder.LastChunk()) {
            return;
        }
    }
}

/// A timed list's first chunk starts with the header it was recorded with again, changed where the list is not the
/// first of a timed chain.
void RestoreFirstChunkHeader(const ArenaChunk& chunk, const MarkerRecorder& recorder, bool later)
{
    std::memcpy(chunk.allocation.cpuAddress, recorder.FirstChunkHeader().data(), sizeof(TimestampChunkHeader));
    if (later) {
        auto header = Load<TimestampChunkHeader>(chunk.allocation.cpuAddress);
        header.slotCount -= 2;
        header.skippedBytes = 16;
        Store(chunk.allocation.cpuAddress, header);
    }
}

void StampSequence(const ArenaChunk& chunk, uint32_t sequence)
{
    Store(chunk.allocation.cpuAddress + offsetof(TimestampChunkHeader, submission), sequence);
}

} // namespace

void CommandQueue::GatherListMarkers(std::span<const CommandListHandle> lists)
{
    timestampAddresses_.clear();
    timestampSizes_.clear();
    timestampHandles_.clear();
    listRecords_.clear();
    if (lists.empty() || !services_.adapter.markerListsRequested) {
        return;
    }
    // The chain is timed as one range only when its head list is instrumented.
    const MarkerListRange range = ObjectOf(lists[0]).IsInstrumented() ? FindMarkerListRange(lists) : MarkerListRange{};
    for (size_t i = 0; i < lists.size(); ++i) {
        const CommandList& list = ObjectOf(lists[i]);
        const MarkerRecorder* recorder = RecorderOf(list);
        if (list.streams.ExecutionOrder().Empty() || !recorder) {
            continue;
        }
        QueueMarkerRecord record{.runtimeList = reinterpret_cast<uint64_t>(list.Identity().runtimeHandle)};
        if (!recorder->MarkerIds().empty()) {
            // A list without timing commands has nothing to adjust, and no header to restore.
            const bool timed = recorder->Timed();
            if (timed) {
                AdjustTimingCommands(*recorder, i, range);
            }
            const bool later = i != range.first && range.firstTimed;
            ForEachChunk(*recorder, [&](const ArenaChunk& chunk) {
                if (timed && &chunk == recorder->FirstChunk()) {
                    RestoreFirstChunkHeader(chunk, *recorder, later);
                }
                StampSequence(chunk, submissionSequence_);
                timestampHandles_.push_back(chunk.allocation.handle);
                timestampAddresses_.push_back(reinterpret_cast<uint64_t>(chunk.allocation.cpuAddress));
                timestampSizes_.push_back(Low32(chunk.allocation.size));
            });
            record.markerHigh = recorder->MarkerHigh();
            record.markerCount = Low32(recorder->MarkerIds().size());
            record.markerIds = reinterpret_cast<uint64_t>(recorder->MarkerIds().data());
        }
        listRecords_.push_back(record);
    }
}

std::optional<SubmissionMarkers> CommandQueue::MarkersOf(const CommandList& list)
{
    if (!list.IsInstrumented() || !list.markerRecorder) {
        return std::nullopt;
    }
    SubmissionMarkers markers;
    if (services_.adapter.markerListsRequested) {
        markers.version = ListMarkers;
        markers.sequence = submissionSequence_++;
        if (!listRecords_.empty()) {
            markers.word = Low32(listRecords_.size());
            markers.array = reinterpret_cast<uint64_t>(listRecords_.data());
            markers.handles = timestampHandles_;
            markers.addresses = timestampAddresses_;
            markers.sizes = timestampSizes_;
        }
        return markers;
    }

    // Only the markers of the list's first recorder are reported.
    MarkerRecorder& recorder = const_cast<CommandList&>(list).markerRecorder.value();
    markers.version = RecorderMarkers;
    markers.sequence = ++submissionSequence_;
    recorder.chunkHandles.clear();
    recorder.chunkAddresses.clear();
    recorder.chunkSizes.clear();
    if (!recorder.MarkerIds().empty()) {
        markers.word = recorder.MarkerHigh();
        markers.count = Low32(recorder.MarkerIds().size());
        markers.array = reinterpret_cast<uint64_t>(recorder.MarkerIds().data());
        ForEachChunk(recorder, [&](const ArenaChunk& chunk) {
            StampSequence(chunk, markers.sequence);
            recorder.chunkHandles.push_back(chunk.allocation.handle);
            recorder.chunkAddresses.push_back(reinterpret_cast<uint64_t>(chunk.allocation.cpuAddress));
            recorder.chunkSizes.push_back(Low32(chunk.allocation.size));
        });
        markers.handles = recorder.chunkHandles;
        markers.addresses = recorder.chunkAddresses;
        markers.sizes = recorder.chunkSizes;
    }
    return markers;
}

} // namespace NUVRA
