/*
 * Records GPU timestamps for a list and its markers, counting the slots used in each chunk's
 * header. Begin must come first, since it sets the flags and the first chunk, then come the
 * markers, and End closes the recording. With timing on, the start and end commands are also saved
 * with their locations.
 */
#include "commands/marker_recorder.h"

#include "commands/command_stream.h"
#include "hw/register_commands.h"

#include <velna/ddi_commands.h>

#include <cstring>

namespace NUVRA {
namespace {

constexpr uint64_t SlotSize = 8;
constexpr size_t SlotCountOffset = offsetof(TimestampChunkHeader, slotCount);

// A negative change works by unsigned wrap-around: 5 plus 0xFFFFFFFF gives 4.
void AddToSlotCount(const ArenaChunk& chunk, int32_t change)
{
    std::byte* const count = chunk.allocation.cpuAddress + SlotCountOffset;
    Store(count, Load<uint32_t>(count) + static_cast<uint32_t>(change));
}

// The head takes as much of the command as it can hold, and a longer command has its next eight
// bytes in the tail.
template <class Command>
SavedCommand Saved(const BlockLocation& location, const Command& command)
{
    SavedCommand saved{.location = location};
    std::memcpy(saved.head.data(), command.dwords.data(), std::min(sizeof command, saved.head.size()));
    if constexpr (sizeof command > 16) {
        saved.tail = Load<uint64_t>(reinterpret_cast<const std::byte*>(command.dwords.data()) + saved.head.size());
    }
    return saved;
}

} // namespace

bool MarkerRecorder::Timed() const
{
    return flags_.Has(Instrumentation::Timing);
}

uint64_t MarkerRecorder::ReserveSlot()
{
    const ArenaAllocation slot = timestamps_.Allocate(SlotSize);
    // Allocating may move on to a new chunk, so the count is raised afterwards, in the chunk that
    // is current then.
    AddToSlotCount(timestamps_.Current(), 1);
    return slot.heapAddress;
}

std::array<SavedCommand, 2> MarkerRecorder::WriteTimestampRegisters(uint64_t slot)
{
    const bool readBack = record_.Has(AdapterFlag::RegisterStoreNeedsReadBack);
    std::array<SavedCommand, 2> stores;
    for (size_t half = 0; half < stores.size(); ++half) {
        const Register source = half == 0 ? Register::Timestamp : HighHalf(Register::Timestamp);
        // The halves are stored separately: slot 0x1000 gets the low one at 0x1000 and the high
        // one at 0x1004.
        const uint64_t address = slot + 4 * half;
        const RegisterToMemoryCommand store(source, address);
        stores[half] = Saved(stream_.EmitLocated(store), store);
        if (readBack) {
            stream_.Emit(MemoryToRegisterCommand(Register::StoreReadBack, address));
        }
    }
    return stores;
}

void MarkerRecorder::WriteTimestampSync(uint64_t slot)
{
    stream_.Emit(PipelineSyncCommand({}, PostSync::WriteTimestamp, slot));
}

void MarkerRecorder::Begin(Flags<Instrumentation> flags)
{
    flags_ = flags;
    // An arena has no chunk until its first use, so this provides one before Current() is read.
    timestamps_.Grow(0);
    firstChunk_ = lastChunk_ = &timestamps_.Current();
    if (Timed()) {
        const auto [low, high] = WriteTimestampRegisters(ReserveSlot());
        startCommandLow_ = low;
        startCommandHigh_ = high;
        // The end slot is reserved now, and End fills it without allocating.
        endSlot_ = ReserveSlot();
        WriteTimestampRegisters(ReserveSlot());
    } else {
        WriteTimestampSync(ReserveSlot());
    }
}

void MarkerRecorder::WriteMarker(uint64_t marker)
{
    WriteTimestampSync(ReserveSlot());
    if (Timed()) {
        WriteTimestampRegisters(ReserveSlot());
    }
    markerHigh_ = High32(marker);
    markerIds_.push_back(Low32(marker) + markerBase);
}

void MarkerRecorder::End()
{
    if (Timed()) {
        // In a single chunk, a timed recording with one marker counts 3 + 2 - 1 = 4 slots.
        AddToSlotCount(timestamps_.Current(), -1);
        const PipelineSyncCommand end({}, PostSync::WriteTimestamp, endSlot_);
        endCommand_ = Saved(stream_.EmitLocated(end), end);
        // Copied after the count is lowered, so the copy has the final number when the first chunk
        // is also the last.
        std::memcpy(firstChunkHeader_.data(), firstChunk_->allocation.cpuAddress, firstChunkHeader_.size());
    }
    lastChunk_ = &timestamps_.Current();
}

} // namespace NUVRA
