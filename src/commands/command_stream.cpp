#include "commands/command_stream.h"

#include "hw/flow_commands.h"

namespace NUVRA {
namespace {

template <bool SecondLevel>
void ChainSegments(ArenaChunk& full, const ArenaChunk& next)
{
    BatchJumpCommand jump(next.allocation.heapOffset);
    Store(full.allocation.cpuAddress + full.used, jump.Set(BatchJumpCommand::IsCall, SecondLevel));
    full.used += sizeof jump;
}

template <bool SecondLevel>
constexpr ArenaKind SegmentKind{
    .smallestChunk = 8192, .reserve = CommandStream::SpareBytes, .leaveChunk = ChainSegments<SecondLevel>};

} // namespace

void ClosingSlot::EndBatch() const
{
    Store(slot_, BatchEndCommand{});
}

void ClosingSlot::JumpTo(uint64_t address) const
{
    Store(slot_, BatchJumpCommand(address));
}

CommandStream::CommandStream(GpuMemoryPool* pool, Chaining chaining)
    : segments_(chaining == Chaining::SecondLevel ? SegmentKind<true> : SegmentKind<false>, pool)
{}

CommandSection CommandStream::CloseSection()
{
    const ClosingSlot slot(Reserve(sizeof(BatchJumpCommand)).cpuPointer);
    slot.EndBatch();
    const CommandSection section{sectionSegment_, sectionOffset_, slot};
    RestartSection();
    return section;
}

void CommandStream::RestartSection()
{
    if (cursor_) {
        StoreCursor();
        sectionSegment_ = &segments_.Current();
        sectionOffset_ = sectionSegment_->used;
    }
}

void CommandStream::DiscardOpenSection()
{
    if (sectionSegment_) {
        segments_.RewindTo(*sectionSegment_, sectionOffset_);
        LoadCursor();
    }
}

void CommandStream::Rewind()
{
    if (cursor_) {
        segments_.Rewind();
        LoadCursor();
        RestartSection();
    }
}

void CommandStream::Grow(uint64_t need)
{
    StoreCursor();
    segments_.Grow(need);
    LoadCursor();
    if (!sectionSegment_) {
        RestartSection();
    }
}

void CommandStream::LoadCursor()
{
    const ArenaChunk& segment = segments_.Current();
    cursor_ = segment.allocation.cpuAddress + segment.used;
    limit_ = segment.allocation.cpuAddress + (segment.capacity - SpareBytes);
}

void CommandStream::StoreCursor()
{
    segments_.Current().used = LocationOf(cursor_).chunkOffset;
}

} // namespace NUVRA
