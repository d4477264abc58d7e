#pragma once

#include "commands/recording_arena.h"
#include "hw/surface_state.h"

namespace NUVRA {

class CommandList;

/// Also the room that a table of a few entries takes.
inline constexpr uint32_t SurfaceTableAlignment = 64;

// A binding table names surface states by their place in the current chunk of the list's surface-state arena, and is
// itself named by its `chunkOffset`. Where a reservation moves either base, it writes the commands that tell the GPU.

/// For the internal operations: the commands go into their stream. Afterwards `surfaceStateBytes` of surface states
/// can be placed without the base moving.
BlockLocation ReserveInternalBindingTable(CommandList& list, uint32_t bindingTableBytes, uint32_t surfaceStateBytes);

/// The same for the application's work, with the commands in the stream of the current mode.
BlockLocation ReserveGraphicsSurfaceTable(CommandList& list, uint32_t surfaceStateCount, uint32_t entryCount);

/// Copies a surface state into the room that a reservation has made. `SurfaceTableEntryAt(chunkOffset)` names it.
BlockLocation PlaceSurfaceState(CommandList& list, const SurfaceState& state);

} // namespace NUVRA
