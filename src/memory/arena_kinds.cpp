/*
 * Defines how each linear arena sizes its chunks, and the hooks that prepare them. An enter hook
 * writes a fixed block at the chunk's start and moves the used mark behind it; the kinds with such
 * a hook reserve as many bytes.
 */
#include "memory/arena_kinds.h"

#include "base/bytes.h"
#include "hw/surface_state.h"

namespace NUVRA {
namespace {

void StartWithTimestampHeader(ArenaChunk& chunk)
{
    std::memset(chunk.allocation.cpuAddress, 0, TimestampHeaderSize);
    chunk.used = TimestampHeaderSize;
}

void StartWithNullStates(ArenaChunk& chunk)
{
    Store(chunk.allocation.cpuAddress, NullStateBlock);
    chunk.used = sizeof NullStateBlock;
}

// A chunk of commands is replayed whole, and a zero dword does nothing.
void ZeroTail(ArenaChunk& chunk, const ArenaChunk&)
{
    std::memset(chunk.allocation.cpuAddress + chunk.used, 0, chunk.allocation.size - chunk.used);
}

constexpr uint64_t Unlimited = ArenaKind::Unlimited;

} // namespace

// A request for 3000 bytes after a chunk of 4096 gets max(6000, 8192) = 8192.
constexpr ArenaKind DoublingArena{};
// The cap applies last: a request for 0x18000 bytes doubles to 0x30000 and is cut to 0x20000.
constexpr ArenaKind BindingTableArena{.cap = 0x20000};
constexpr ArenaKind BorderColorArena{.cap = 0x800000};
constexpr ArenaKind ExecuteIndirectArena{.smallestChunk = 8192, .reserve = 4096};
// With factor 0 the previous chunk has no influence: a chunk is twice the request, but at least
// 4096 bytes.
constexpr ArenaKind CpuLinearArena{.growthFactor = 0};
constexpr ArenaKind SurfaceStateArena{
    .growthLimit = 0x10000, .cap = 0x4000000, .reserve = sizeof NullStateBlock, .enterChunk = StartWithNullStates};

// Chunks grow only when a request is larger than the last chunk, and do not shrink again: after
// one of 10000 bytes the next has at least 10000.
constexpr ArenaKind CommandListDynamicStateArena{.needFactor = 1, .growthFactor = 1, .growthLimit = Unlimited};
constexpr ArenaKind DescriptorStagingArena{
    .needFactor = 1, .growthFactor = 1, .smallestChunk = 0x10000, .growthLimit = Unlimited, .cap = 0x4000000};
constexpr ArenaKind TimestampArena{.needFactor = 1,
                                   .growthFactor = 1,
                                   .growthLimit = Unlimited,
                                   .reserve = TimestampHeaderSize,
                                   .enterChunk = StartWithTimestampHeader};
constexpr ArenaKind PipelineCommandArena{.needFactor = 1,
                                         .growthFactor = 1,
                                         .smallestChunk = 2048,
                                         .growthLimit = Unlimited,
                                         .reserve = 24,
                                         .leaveChunk = ZeroTail};

} // namespace NUVRA
