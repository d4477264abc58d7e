#pragma once

#include "hw/depth_commands.h"

#include <velna/state_descs.h>

#include <array>

namespace NUVRA {

/// The hardware's form of a depth-stencil state. Its command has no stencil reference yet.
struct DepthStencilBlock {
    DepthStencilTestCommand command;

    // Whether the stencil operations can change the buffer under the reference values 0 and 255.
    bool stencilActiveAtRef0 = false;
    bool stencilActiveAtRef255 = false;

    /// Comes from a pipeline's pixel kernel, and keeps stencil writes on whatever the reference is.
    bool depthOutputBit = false;

    /// The command for a stencil reference. Stencil writes, which cost bandwidth, are off where they change nothing.
    DepthStencilTestCommand WithStencilReference(uint8_t reference) const
    {
        DepthStencilTestCommand result = command;
        const bool idle =
            (reference == 0 && !stencilActiveAtRef0) || (reference == UINT8_MAX && !stencilActiveAtRef255);
        if (idle && !depthOutputBit) {
            result.Set(DepthStencilTestCommand::StencilWrite, false);
        }
        return result.SetStencilReference(reference);
    }
};

/// A stencil reference as a list keeps it for the pipelines that it switches to: which of their commands it takes, and
/// the bits that it adds to that command.
struct StencilReferenceChoice {
    /// Before any reference was set; then each pipeline's command is the block's own.
    static constexpr uint32_t None = 0;

    static constexpr StencilReferenceChoice Of(uint8_t reference)
    {
        return {.command = reference == 0           ? 1u
                           : reference == UINT8_MAX ? 2u
                                                    : 3u,
                .bits = DepthStencilTestCommand::StencilReferenceBits(reference)};
    }

    uint32_t command = None;
    uint32_t bits = 0;
};

/// A block's commands worked out once for a pipeline, so that a switch to it only picks the command for the list's
/// reference and puts the reference in.
class DepthStencilCommands {
public:
    explicit DepthStencilCommands(const DepthStencilBlock& block)
    {
        const DepthStencilTestCommand writing = DepthStencilTestCommand(block.command).SetStencilReference(0);
        const DepthStencilTestCommand quiet =
            DepthStencilTestCommand(writing).Set(DepthStencilTestCommand::StencilWrite, false);
        commands_ = {block.command, !block.stencilActiveAtRef0 && !block.depthOutputBit ? quiet : writing,
                     !block.stencilActiveAtRef255 && !block.depthOutputBit ? quiet : writing, writing};
    }

    /// Before any reference was set, the command is the block's own.
    const DepthStencilTestCommand& Initial() const { return commands_[StencilReferenceChoice::None]; }

    /// As `DepthStencilBlock::WithStencilReference`.
    DepthStencilTestCommand WithStencilReference(uint8_t reference) const
    {
        return For(StencilReferenceChoice::Of(reference));
    }

    /// The command for a reference that a list keeps; for `None`, the block's own.
    DepthStencilTestCommand For(const StencilReferenceChoice& reference) const
    {
        return DepthStencilTestCommand(commands_[reference.command]).AddStencilReference(reference.bits);
    }

private:
    // The block's own, then those for the references 0, 255 and any other, with the reference fields clear.
    std::array<DepthStencilTestCommand, 4> commands_;
};

class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDesc& desc);

    const DepthStencilDesc& Desc() const { return desc_; }
    const DepthStencilBlock& Block() const { return block_; }

    /// Whether what is written to the stencil buffer is known without reading it.
    bool StencilResultFixed() const;

private:
    DepthStencilDesc desc_;
    DepthStencilBlock block_;
};

} // namespace NUVRA
