/*
 * Makes room in two arenas for a binding table and the surface states that it names. A reservation
 * settles the surface states first, since a new chunk there moves the base that the table's
 * entries count from, and takes the table second. Callers then fill the room with
 * PlaceSurfaceState, which reserves nothing itself.
 */
#include "commands/surface_tables.h"

#include "commands/command_list.h"

namespace NUVRA {
namespace {

/// A new chunk is made for twice the need, so that the next reservation is likely to fit as well.
constexpr uint64_t Headroom = 2;

/// Returns the command that moved the base, if it had to move.
BlockLocation MakeRoomForSurfaceStates(CommandList& list, CommandStream& stream, uint64_t size)
{
    RecordingArena& arena = list.arenas.surfaceStates;
    if (arena.Fits(size, sizeof(SurfaceState))) {
        return {};
    }

    // This stall goes into the stream of the current mode, which for an internal reservation need
    // not be the stream that gets the invalidation and the new base.
    list.CurrentStream().Emit(PipelineSyncCommand(Sync::Stall));
    stream.Emit(PipelineSyncCommand(Sync::InvalidateState | Sync::InvalidateTextures | Sync::Stall));
    arena.Grow(Headroom * arena.NeedFor(size, sizeof(SurfaceState)));

    // A copy of the shared command, so that the new surface base applies to this list alone.
    StateBasesCommand bases = list.Services().stateBases;
    return stream.EmitLocated(bases.SetBase(StateBase::Surface, arena.Current().allocation.heapOffset));
}

BlockLocation TakeTable(CommandList& list, CommandStream& stream, uint64_t size)
{
    RecordingArena& arena = list.arenas.bindingTables;
    if (!arena.Fits(size, SurfaceTableAlignment)) {
        // The cap limits the doubling but not the request: were it 1000, a size and need of 600
        // would make a chunk of 1000, and a size of 1200 one of 1200.
        arena.Grow(
            std::max(size, std::min(Headroom * arena.NeedFor(size, SurfaceTableAlignment), BindingTableArena.cap)));
        const GpuAllocation& pool = arena.Current().allocation;
        const uint32_t cachePolicy = list.Services().adapter.rla.CachePolicy(RlaUsage::BindingTable);
        stream.Emit(SurfaceTablePoolCommand(pool.heapOffset, pool.size, cachePolicy));
    }
    return arena.Allocate(size, SurfaceTableAlignment);
}

} // namespace

BlockLocation ReserveInternalBindingTable(CommandList& list, uint32_t bindingTableBytes, uint32_t surfaceStateBytes)
{
    MakeRoomForSurfaceStates(list, list.StreamInternal(), surfaceStateBytes);
    return TakeTable(list, list.StreamInternal(), bindingTableBytes);
}

BlockLocation ReserveGraphicsSurfaceTable(CommandList& list, uint32_t surfaceStateCount, uint32_t entryCount)
{
    CommandStream& stream = list.CurrentStream();
    if (entryCount != 0) {
        stream.Emit(PipelineSyncCommand(Sync::BeforeSurfaceTableChange));
    }
    const BlockLocation bases = MakeRoomForSurfaceStates(list, stream, surfaceStateCount * sizeof(SurfaceState));
    // The pointer is null when the base stayed where it was, and the location noted earlier then
    // remains.
    if (bases.cpuPointer && list.bindings.ApplicationIsActive()) {
        list.stateBasesLocation = bases;
    }
    return TakeTable(list, stream, entryCount * sizeof(SurfaceTableEntry));
}

BlockLocation PlaceSurfaceState(CommandList& list, const SurfaceState& state)
{
    return list.arenas.surfaceStates.Place(state, sizeof state);
}

} // namespace NUVRA
