#pragma once

#include "base/bytes.h"
#include "memory/linear_arena.h"

#include <mutex>
#include <unordered_map>

namespace NUVRA {

struct FixedFunctionState;
struct StageCommands;

/// The commands of a graphics pipeline, laid end to end so that binding it is one copy. The lists leave out the blend
/// record and the depth-stencil test, which depend on the command list. Every span lives as long as this object.
class CommandBlockMap : Pinned {
public:
    /// Borrows both groups of commands. The id is never given to another pipeline.
    CommandBlockMap(MemoryContext& memory, uint64_t pipelineId, const StageCommands& stages,
                    const FixedFunctionState& fixed);

    /// For a list in which no graphics pipeline came before, and whose sample positions are still the standard ones.
    ByteSpan CreationList() const { return creationList_; }

    /// For the return to the 3D pipeline, across which the sample positions and the stream-output declaration hold.
    ByteSpan ReplayList() const { return replayList_; }

    /// Only the commands that differ from those of the pipeline before. Any thread may ask; the first to ask about a
    /// predecessor makes the comparison.
    ByteSpan TransitionFrom(const CommandBlockMap& previous) const;

private:
    const uint64_t pipelineId_;
    const StageCommands& stages_;
    const FixedFunctionState& fixed_;
    ByteSpan creationList_;
    ByteSpan replayList_;

    GpuMemoryPool blockPool_;
    mutable std::mutex mutex_;
    mutable LinearArena arena_{PipelineCommandArena, blockPool_};
    mutable std::unordered_map<uint64_t, ByteSpan> transitions_;
};

} // namespace NUVRA
