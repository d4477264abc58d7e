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
