#pragma once

#include "commands/recording_arena.h"

namespace NUVRA {

class CommandAllocator;

/// The memory, other than commands, that one recording fills. An arena takes its first chunk when it is first used.
struct ListArenas {
    explicit ListArenas(CommandAllocator* allocator);

    RecordingArena timestamps;
    RecordingArena surfaceStates; ///< Its current chunk is the list's surface-state heap.
    RecordingArena bindingTables;
    RecordingArena constantData;
    RecordingArena dynamicState;
    RecordingArena executeIndirect;
    RecordingArena indirectObjects;
    RecordingArena rootArguments; ///< Host memory.
    RecordingArena vertexData;
    RecordingArena descriptorStaging;
    RecordingArena cpuBlocks; ///< Host memory.
};

} // namespace NUVRA
