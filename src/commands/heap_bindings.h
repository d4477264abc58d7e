#pragma once

#include "commands/recording_arena.h"

#include <velna/handles.h>

#include <array>
#include <span>

namespace NUVRA {

class CommandList;

/// The descriptor heaps that shaders index.
struct HeapBindings {
    /// The CBV/SRV/UAV heap, with its address in canonical form; 0 and empty without one.
    uint64_t viewHeapAddress = 0;
    ByteSpan viewHeapMemory;

    /// The application's last call, by which a repetition is recognised, and the command that it wrote.
    std::array<DescriptorHeapHandle, 2> handles{};
    size_t handleCount = 0;
    BlockLocation stateBasesLocation;
};

/// Null handles are passed over. Without any handle, the heaps stay bound.
void SetDescriptorHeaps(CommandList& list, std::span<const DescriptorHeapHandle> heaps);

/// Binds a block of the list's own descriptors as its only heap.
void SetInternalDescriptorHeap(CommandList& list, const BlockLocation& heap, uint32_t size);

} // namespace NUVRA
