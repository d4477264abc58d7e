#pragma once

#include "hw/depth_commands.h"

#include <velna/state_descs.h>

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

/// A block's commands worked out once for a pipeline, so that a switch to it only chooses between the command with
/// stencil writes and the one without, and puts the reference in.
class DepthStencilCommands {
public:
    explicit DepthStencilCommands(const DepthStencilBlock& block)
        : initial_(block.command), writing_(DepthStencilTestCommand(block.command).SetStencilReference(0)),
          quiet_(DepthStencilTestCommand(writing_).Set(DepthStencilTestCommand::StencilWrite, false)),
          quietAtRef0_(!block.stencilActiveAtRef0 && !block.depthOutputBit),
          quietAtRef255_(!block.stencilActiveAtRef255 && !block.depthOutputBit)
    {}

    /// Before any reference was set, the command is the block's own.
    const DepthStencilTestCommand& Initial() const { return initial_; }

    /// As `DepthStencilBlock::WithStencilReference`.
    DepthStencilTestCommand WithStencilReference(uint8_t reference) const
    {
        const bool quiet = reference == 0 ? quietAtRef0_ : reference == UINT8_MAX && quietAtRef255_;
        return DepthStencilTestCommand(quiet ? quiet_ : writing_)
            .AddStencilReference(DepthStencilTestCommand::StencilReferenceBits(reference));
    }

private:
    DepthStencilTestCommand initial_;
    // Both with the reference fields clear.
    DepthStencilTestCommand writing_;
    DepthStencilTestCommand quiet_;
    bool quietAtRef0_;
    bool quietAtRef255_;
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
