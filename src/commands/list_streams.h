#pragma once

#include "commands/command_stream.h"

#include <array>

namespace NUVRA {

/// The kind of work that a list is recording.
enum class PipelineMode : uint32_t {
    Graphics,
    Gpgpu,
    /// The driver's own copies, clears and resolves, on the 3D pipeline.
    Internal,
    /// On the GPGPU pipeline.
    MetaCommand,
    None,
};

/// The sections of one recording, linked in the order in which they run.
class SectionChain {
public:
    bool Empty() const { return !last_; }
    const CommandSection& First() const { return first_; }
    ClosingSlot LastSlot() const { return last_; }

    void Append(const CommandSection& section)
    {
        if (Empty()) {
            first_ = section;
        } else {
            last_.JumpTo(section.StartAddress());
        }
        last_ = section.closingSlot;
    }

private:
    CommandSection first_;
    ClosingSlot last_;
};

/// A list's streams, one for each mode. What is written into the stream of another mode than the current one waits
/// in its open section, and runs when that mode is next entered.
class ListStreams {
public:
    explicit ListStreams(GpuMemoryPool* pool)
        : streams_{CommandStream(pool), CommandStream(pool), CommandStream(pool), CommandStream(pool)}
    {}

    PipelineMode Mode() const { return mode_; }
    CommandStream& Of(PipelineMode mode) { return streams_[static_cast<size_t>(mode)]; }
    const std::array<CommandStream, 4>& All() const { return streams_; }
    const SectionChain& ExecutionOrder() const { return executionOrder_; }

    /// Closes the section of the current mode. That of `mode` runs next.
    void Enter(PipelineMode mode)
    {
        if (mode_ != PipelineMode::None) {
            executionOrder_.Append(Of(mode_).CloseSection());
        }
        mode_ = mode;
    }

    /// Closes the last section, and drops what is still waiting in the others.
    void Finish()
    {
        Enter(PipelineMode::None);
        for (CommandStream& stream : streams_) {
            stream.DiscardOpenSection();
        }
    }

private:
    PipelineMode mode_ = PipelineMode::None;
    std::array<CommandStream, 4> streams_;
    SectionChain executionOrder_;
};

} // namespace NUVRA
