#pragma once

#include "base/bytes.h"
#include "memory/linear_arena.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace NUVRA {

struct FixedFunctionState;
struct StageCommands;

/// What takes a command list from one graphics pipeline to another.
struct PipelineTransition {
    uint64_t previousId = 0;
    ByteSpan commands;
    bool changesBlendRecord = true;
};

/// The commands of a graphics pipeline, laid end to end so that binding it is one copy. The lists leave out the blend
/// record and the depth-stencil test, which depend on the command list. Every span lives as long as this object.
class CommandBlockMap : Pinned {
public:
    /// Borrows both groups of commands. The id is never given to another pipeline.
    CommandBlockMap(MemoryContext& memory, uint64_t pipelineId, const StageCommands& stages,
                    const FixedFunctionState& fixed);

    /// For a list in which no graphics pipeline came before, and whose sample positions are still the standard ones.
    const PipelineTransition& CreationList() const { return creationList_; }

    /// For the return to the 3D pipeline, across which the sample positions and the stream-output declaration hold.
    ByteSpan ReplayList() const { return replayList_; }

    /// Only the commands that differ from those of the pipeline before. Any thread may ask; the first to ask about a
    /// predecessor makes the comparison.
    const PipelineTransition& TransitionFrom(const CommandBlockMap& previous) const
    {
        const PipelineTransition* recent = RecentSlot(previous).load(std::memory_order_acquire);
        return recent && recent->previousId == previous.pipelineId_ ? *recent : FindOrBuild(previous);
    }

private:
    std::atomic<const PipelineTransition*>& RecentSlot(const CommandBlockMap& previous) const
    {
        return recent_[previous.pipelineId_ % recent_.size()];
    }

    const PipelineTransition& FindOrBuild(const CommandBlockMap& previous) const;

    const uint64_t pipelineId_;
    /// Transitions never change or move, so those in steady use are found here, without the lock.
    mutable std::array<std::atomic<const PipelineTransition*>, 32> recent_{};

    const StageCommands& stages_;
    const FixedFunctionState& fixed_;
    PipelineTransition creationList_;
    ByteSpan replayList_;

    GpuMemoryPool blockPool_;
    mutable std::mutex mutex_;
    mutable LinearArena arena_{PipelineCommandArena, blockPool_};
    mutable std::unordered_map<uint64_t, PipelineTransition> transitions_;
};

} // namespace NUVRA
