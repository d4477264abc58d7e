#pragma once

#include "hw/compute_commands.h"

#include <span>

namespace NUVRA {

class CommandList;
class CommandStream;
class LinearArena;
struct ComputeCommands;

/// What the kernel of a launch starts with: root arguments, driver constants and the pipeline's own payload.
struct IndirectData {
    uint64_t offset = 0; ///< From the indirect-object base.
    uint32_t size = 0;
    std::span<std::byte> driverConstants;
};

/// What a list has told the compute front end. Pipelines that ask the same of it share one command and one array of
/// kernel descriptors, which are patched where they were written.
struct ComputeState {
    /// Makes a kernel the current one.
    void Add(const ComputeCommands& commands, CommandStream& stream, LinearArena& dynamicState);

    /// The slot that the next launch names.
    std::byte* CurrentDescriptor() const { return descriptors + descriptorIndex * sizeof(KernelDescriptorRecord); }

    uint32_t descriptorsPerArray;

    /// In the list's streams; null until the first was written.
    std::byte* lastFrontEnd = nullptr;
    std::byte* lastDescriptorPointer = nullptr;
    std::byte* lastLaunch = nullptr;

    std::byte* descriptors = nullptr;
    uint32_t descriptorIndex = 0;
    /// A launch names the current descriptor, so it must stay as it is.
    bool descriptorInUse = false;

    /// What was written before is no longer in force, so the next pipeline cannot share it.
    bool fullStateDue = false;

    /// The last that was prepared.
    IndirectData data;
};

/// Makes a kernel the current one. The commands go into the GPGPU stream, whatever the mode.
void EmitComputeState(CommandList& list, const ComputeCommands& commands);

/// Puts the state back after a launch that brought its own. `commands` are those of the bound pipeline.
void ReemitComputeState(CommandList& list, const ComputeCommands& commands, CommandStream& stream);

/// Ends a launch of the driver's own that brought its front end and descriptor pointer into `stream`, so that no
/// later launch of the list runs its kernel.
void EndOwnLaunch(CommandList& list, CommandStream& stream);

} // namespace NUVRA
