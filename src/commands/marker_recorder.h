#pragma once

#include "commands/recording_arena.h"

#include <velna/adapter_record.h>
#include <velna/ddi_commands.h>

#include <array>
#include <cstddef>
#include <vector>

namespace NUVRA {

class CommandStream;

/// Where a command was written, and its bytes as they were then, so that a submission can restore or change it.
struct SavedCommand {
    BlockLocation location;
    std::array<std::byte, 16> head{};
    uint64_t tail = 0; ///< Dwords 4 and 5 of a sync.

    bool Saved() const { return location.cpuPointer != nullptr; }
};

/// The 16 bytes that start each chunk of a list's timestamp arena. The runtime reads them with the chunk's slots.
struct TimestampChunkHeader {
    uint32_t submission; ///< The sequence number of the submission that wrote the slots.
    uint32_t slotCount;  ///< The 8-byte slots reserved in the chunk.
    /// 16 for a later list of a timed chain, which leaves its first two slots unwritten; else 0.
    uint32_t skippedBytes;
    uint32_t reserved;
};
static_assert(sizeof(TimestampChunkHeader) == 16 && offsetof(TimestampChunkHeader, slotCount) == 4 &&
              offsetof(TimestampChunkHeader, skippedBytes) == 8);

/// Takes the GPU timestamps of an instrumented list: at the start, at every marker and, for timing, at the end. The
/// slots are 8 bytes each, in the list's timestamp arena, whose chunks count them in their headers.
class MarkerRecorder {
public:
    MarkerRecorder(CommandStream& stream, RecordingArena& timestamps, const AdapterRecord& record)
        : stream_(stream), timestamps_(timestamps), record_(record)
    {}

    void Begin(Flags<Instrumentation> flags);
    void WriteMarker(uint64_t marker);
    void End();

    bool Timed() const;
    Flags<Instrumentation> InstrumentationFlags() const { return flags_; }

    /// The chunks of the recording, from its first to its last.
    const ArenaChunk* FirstChunk() const { return firstChunk_; }
    const ArenaChunk* LastChunk() const { return lastChunk_; }
    const ChunkList& Chunks() const { return timestamps_.Chunks(); }

    const std::vector<uint32_t>& MarkerIds() const { return markerIds_; }
    uint32_t MarkerHigh() const { return markerHigh_; }
    /// The slot next to the start timestamp.
    uint64_t EndSlot() const { return endSlot_; }
    const SavedCommand& EndCommand() const { return endCommand_; }
    const SavedCommand& StartCommandLow() const { return startCommandLow_; }
    const SavedCommand& StartCommandHigh() const { return startCommandHigh_; }
    const std::array<std::byte, sizeof(TimestampChunkHeader)>& FirstChunkHeader() const { return firstChunkHeader_; }

    /// Added to each marker's id while a bundle is replayed into the list.
    uint32_t markerBase = 0;

    // What the queue hands to the runtime for one submission of the list.
    std::vector<uint64_t> chunkAddresses;
    std::vector<uint32_t> chunkSizes;
    std::vector<KernelHandle> chunkHandles;

private:
    uint64_t ReserveSlot();
    /// Stores the timestamp register pair; returns where the two stores lie.
    std::array<SavedCommand, 2> WriteTimestampRegisters(uint64_t slot);
    void WriteTimestampSync(uint64_t slot);

    CommandStream& stream_;
    RecordingArena& timestamps_;
    const AdapterRecord& record_;

    Flags<Instrumentation> flags_;
    const ArenaChunk* firstChunk_ = nullptr;
    const ArenaChunk* lastChunk_ = nullptr;
    std::vector<uint32_t> markerIds_;
    uint64_t endSlot_ = 0;
    uint32_t markerHigh_ = 0;
    SavedCommand endCommand_;
    SavedCommand startCommandLow_;
    SavedCommand startCommandHigh_;
    std::array<std::byte, sizeof(TimestampChunkHeader)> firstChunkHeader_{};
};

} // namespace NUVRA
