/*
 * Lays a pipeline's commands end to end in arena memory, in three forms: a full list for a fresh
 * command list, a shorter one for replay, and the differences from a given predecessor. Blocks
 * collects spans over the commands at fixed indices, blanks those that are not wanted, and copies
 * the rest into one run of bytes. The map builds the first two lists at construction and the
 * transitions on demand, under a lock, keeping each one by the predecessor's id.
 */
#include "pipelines/command_blocks.h"

#include "pipelines/fixed_function_state.h"
#include "pipelines/graphics_program.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// Every command that a pipeline can have, in the order of writing. One that it lacks is empty, so the same command
/// of two pipelines has the same index.
class Blocks {
public:
    // Stores spans and copies nothing, so both arguments must outlive this object.
    Blocks(const StageCommands& stages, const FixedFunctionState& fixed)
    {
        const VertexInputState& input = fixed.vertexInput;
        AddBytes(BytesOf(input.layout).first(input.layout.ByteSize()));
        // Missing instance steps are added as empty spans, so that what follows keeps its index: a
        // pipeline with two steps and one with three both have `input.mode` at the same place.
        for (uint32_t index = 0; index < MaxVertexElements; ++index) {
            AddBytes(index < input.instanceStepCount ? BytesOf(input.instanceSteps[index]) : ByteSpan{});
        }
        Add(input.mode);

        Add(stages.vertex, stages.systemValues, stages.componentMasks, stages.fetchCounters);
        Add(stages.hull, stages.tessellator, stages.domain, stages.geometry, stages.streamOutput);
        AddBytes(DeclarationOf(stages));
        Add(stages.pixel, stages.pixelDispatch, stages.pixelTraits, stages.attributeRouting, stages.attributeSwizzle);
        Add(stages.stageOutputSpace);

        const RasterBlock& raster = fixed.raster;
        Add(raster.clipper, raster.rasterizer, raster.triangleSetup, raster.sampleCount, raster.samplePositions,
            raster.coverageMask);
        Add(fixed.blend.command);
    }

    // Finds the block by address and not by content, so the argument must be the very object that
    // the constructor was given; a copy would match nothing. The block is emptied and not removed,
    // which keeps the indices aligned for SkipEqual.
    template <class Command>
    Blocks& Skip(const Command& command)
    {
        for (ByteSpan& block : blocks_) {
            if (block.data() == BytesOf(command).data()) {
                block = {};
            }
        }
        return *this;
    }

    Blocks& SkipEqual(const Blocks& other)
    {
        for (size_t index = 0; index < blocks_.size(); ++index) {
            // Compares bytes, index by index. A block that only the other pipeline has is empty
            // here and stays so, and adds nothing to the transition.
            if (std::ranges::equal(blocks_[index], other.blocks_[index])) {
                blocks_[index] = {};
            }
        }
        return *this;
    }

    ByteSpan RecordInto(LinearArena& arena) const
    {
        // The sizes are summed first so that the arena gives one unbroken run, which a single copy
        // can then bind.
        size_t size = 0;
        for (const ByteSpan block : blocks_) {
            size += block.size();
        }
        const std::span bytes(arena.Allocate(size).cpuPointer, size);
        auto next = bytes.begin();
        for (const ByteSpan block : blocks_) {
            next = std::ranges::copy(block, next).out;
        }
        return bytes;
    }

private:
    static constexpr size_t Capacity = 64;

    static ByteSpan DeclarationOf(const StageCommands& stages)
    {
        // Without stream output the declaration is an empty block, so its unused contents cannot
        // make two pipelines differ.
        if (!stages.streamOutput.Has(StreamOutputStateCommand::Enable)) {
            return {};
        }
        return BytesOf(stages.streamOutputDecl).first(StreamOutputDeclCommand::ByteSizeFor(stages.declEntryCount));
    }

    // The array's `at` throws if a new command would exceed the capacity. Places that are not used
    // stay empty and add no bytes.
    void AddBytes(ByteSpan bytes) { blocks_.at(count_++) = bytes; }

    template <class... Commands>
    void Add(const Commands&... commands)
    {
        (AddBytes(BytesOf(commands)), ...);
    }

    std::array<ByteSpan, Capacity> blocks_;
    size_t count_ = 0;
};

} // namespace

CommandBlockMap::CommandBlockMap(MemoryContext& memory, uint64_t pipelineId, const StageCommands& stages,
                                 const FixedFunctionState& fixed)
    : pipelineId_(pipelineId), stages_(stages), fixed_(fixed), blockPool_(memory, CommandBlockPool)
{
    Blocks blocks(stages, fixed);
    // The creation list assumes standard sample positions, so it sets them only for a pipeline
    // with a centre pattern.
    if (!fixed.raster.centerPattern) {
        blocks.Skip(fixed.raster.samplePositions);
    }
    creationList_.commands = blocks.RecordInto(arena_);
    // Must come after the creation list is recorded, because Skip changes `blocks` itself.
    // Skipping the sample positions a second time does no harm.
    replayList_ = blocks.Skip(fixed.raster.samplePositions).Skip(stages.streamOutputDecl).RecordInto(arena_);
}

const PipelineTransition& CommandBlockMap::FindOrBuild(const CommandBlockMap& previous) const
{
    // Guards both the table and the arena, which RecordInto advances.
    const std::lock_guard lock(mutex_);
    auto found = transitions_.find(previous.pipelineId_);
    if (found == transitions_.end()) [[unlikely]] {
        // Borrows the predecessor's commands for the comparison only; the recorded bytes lie in
        // this object's arena, so the result does not depend on the predecessor's lifetime.
        const Blocks before(previous.stages_, previous.fixed_);
        const PipelineTransition transition{.previousId = previous.pipelineId_,
                                            .commands = Blocks(stages_, fixed_).SkipEqual(before).RecordInto(arena_),
                                            .changesBlendRecord = fixed_.blend.record != previous.fixed_.blend.record};
        found = transitions_.emplace(previous.pipelineId_, transition).first;
    }
    // The release pairs with the acquire in TransitionFrom, so a reader that sees the pointer sees
    // a finished transition. The pointer stays good because an unordered_map does not move its
    // elements when it grows. Ids 5 and 37 share slot 5: the later one takes the slot, and the
    // other is still found in the table.
    RecentSlot(previous).store(&found->second, std::memory_order_release);
    return found->second;
}

} // namespace NUVRA
