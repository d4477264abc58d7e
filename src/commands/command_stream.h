#pragma once

#include "base/bytes.h"
#include "commands/recording_arena.h"
#include "hw/sync_commands.h"

#include <utility>

namespace NUVRA {

/// The room that writing a command asks for.
template <class Command>
inline constexpr size_t ReservationFor = sizeof(Command);
template <>
inline constexpr size_t ReservationFor<PipelineSyncCommand> = 2 * sizeof(PipelineSyncCommand);

/// The last bytes of a section. They end the batch, or jump to the section that runs next.
class ClosingSlot {
public:
    ClosingSlot() = default;
    explicit ClosingSlot(std::byte* slot) : slot_(slot) {}

    explicit operator bool() const { return slot_ != nullptr; }

    void EndBatch() const;
    void JumpTo(uint64_t address) const;

private:
    std::byte* slot_ = nullptr;
};

/// A run of a stream's commands that executes as a unit.
struct CommandSection {
    const ArenaChunk* startSegment = nullptr;
    uint64_t startOffset = 0;
    ClosingSlot closingSlot;

    uint64_t StartAddress() const { return startSegment->allocation.heapOffset + startOffset; }

    /// What the kernel driver is told: the bytes in use in the first segment, wherever the commands lead from there.
    uint32_t SubmittedLength() const { return Low32(startSegment->used); }
};

/// GPU commands in a chain of segments, each of which ends in a jump to the next. A stream always has an open
/// section, into which it writes. Writing fails with E_OUTOFMEMORY and then leaves the stream as it was.
class CommandStream : Pinned {
public:
    /// How one segment leads to the next.
    enum class Chaining { Jump, SecondLevel };

    /// Every segment keeps this many bytes free, so that the jump to the next always fits.
    static constexpr uint64_t SpareBytes = 4120;

    explicit CommandStream(GpuMemoryPool* pool, Chaining chaining = Chaining::Jump);

    /// Writes commands, or blocks of them, with no jump in between.
    template <PlainData... Commands>
    void Emit(const Commands&... commands)
    {
        std::byte* next = Advance((sizeof commands + ...), (ReservationFor<Commands> + ...));
        ((Store(next, commands), next += sizeof commands), ...);
    }

    void EmitBytes(ByteSpan commands)
    {
        if (!commands.empty()) {
            std::memcpy(Advance(commands.size(), commands.size()), commands.data(), commands.size());
        }
    }

    /// As `EmitBytes` followed by `Emit`, with one check for room where the segment has room for both. Neither write
    /// on its own would then move to a new segment, so the bytes and the segment's end are those of the two writes;
    /// without that room the two writes are made as they are.
    template <PlainData... Commands>
    void EmitBytesThen(ByteSpan bytes, const Commands&... commands)
    {
        const size_t size = bytes.size() + (sizeof commands + ...);
        if (limit_ - cursor_ < static_cast<ptrdiff_t>(bytes.size() + (ReservationFor<Commands> + ...))) [[unlikely]] {
            EmitBytes(bytes);
            Emit(commands...);
            return;
        }
        std::byte* const start = std::exchange(cursor_, cursor_ + size);
        // The commands go first, so that they need not be kept across the copy.
        std::byte* next = start + bytes.size();
        ((Store(next, commands), next += sizeof commands), ...);
        if (!bytes.empty()) {
            std::memcpy(start, bytes.data(), bytes.size());
        }
    }

    /// As `Emit`, for a command that is patched later or whose address another command names.
    template <PlainData Command>
    BlockLocation EmitLocated(const Command& command)
    {
        Emit(command);
        return LocationOf(cursor_ - sizeof command);
    }

    /// Takes `size` bytes, at least one, all of which the caller must fill.
    BlockLocation Reserve(size_t size) { return LocationOf(Advance(size, size)); }

    /// As `Reserve`, for bytes that an `EnsureRoom` just before has made room for.
    std::byte* TakeEnsured(size_t size) { return std::exchange(cursor_, cursor_ + size); }

    /// Whether the next `need` bytes lie in one segment already.
    bool HasRoom(size_t need) const { return limit_ - cursor_ >= static_cast<ptrdiff_t>(need); }

    /// Afterwards the next `need` bytes lie in one segment.
    void EnsureRoom(size_t need)
    {
        if (!HasRoom(need)) [[unlikely]] {
            Grow(need);
        }
    }

    /// Ends the open section with a slot that ends the batch, and opens the next behind it.
    CommandSection CloseSection();

    /// Passes over what the open section holds: the next begins behind it.
    void RestartSection();

    /// The open section will never run: the stream goes back to where it began, and the segments that it grew into
    /// are empty again.
    void DiscardOpenSection();

    /// Starts again at the first segment, once the GPU is done with all of them.
    void Rewind();

    const ChunkList& Segments() const { return segments_.Chunks(); }

private:
    std::byte* Advance(size_t size, size_t need)
    {
        EnsureRoom(need);
        std::byte* const start = cursor_;
        cursor_ = start + size;
        return start;
    }

    BlockLocation LocationOf(std::byte* position) const
    {
        const ArenaChunk& segment = segments_.Current();
        const auto offset = static_cast<uint64_t>(position - segment.allocation.cpuAddress);
        return {position, segment.allocation.heapOffset + offset, offset, segment.index};
    }

    [[gnu::cold]] void Grow(uint64_t need);
    void LoadCursor();
    void StoreCursor();

    // The current segment's fill mark is kept here while the stream writes, which saves each command an indirection.
    std::byte* cursor_ = nullptr;
    std::byte* limit_ = nullptr;
    RecordingArena segments_;

    /// Null until the stream has memory.
    ArenaChunk* sectionSegment_ = nullptr;
    uint64_t sectionOffset_ = 0;
};

} // namespace NUVRA
