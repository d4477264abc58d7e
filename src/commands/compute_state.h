#pragma once

#include "base/bytes.h"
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
    /// The whole block as it was written, aligned length and all.
    std::span<const std::byte> bytes;
};

/// What a list has told the compute front end. Pipelines that ask the same of it share one command and one array of
/// kernel descriptors, which are patched where they were written.
struct ComputeState {
    /// Makes a kernel the current one. A kernel that gives its `kernelId`, which no other kernel has and is not 0,
    /// and is added again with nothing in between takes the next descriptor without comparing front ends.
    void Add(const ComputeCommands& commands, CommandStream& stream, LinearArena& dynamicState, uint64_t kernelId = 0);

    /// `Add` for a kernel that was added last, with its id, and nothing in between, where the array has room: the
    /// front end in force is that kernel's own or was widened for it, so the kernel takes the next descriptor and
    /// nothing else changes. False, with nothing written, for any other.
    bool AddRepeat(const KernelDescriptorRecord& descriptor, uint64_t kernelId)
    {
        if (kernelId != lastKernelId || kernelId == 0 || lastFrontEnd == nullptr || fullStateDue ||
            descriptorIndex + 1 == descriptorsPerArray) {
            return false;
        }
        ++descriptorIndex;
        Store(lastDescriptorPointer,
              Load<KernelDescriptorPointerCommand>(lastDescriptorPointer).SetDescriptorCount(descriptorIndex + 1));
        Store(CurrentDescriptor(), descriptor);
        descriptorInUse = false;
        return true;
    }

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

    /// The kernel that was added last, where it gave its id; the front end in force was made or widened for it.
    uint64_t lastKernelId = 0;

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
