#pragma once

#include "hw/blend_state.h"

#include <velna/state_descs.h>

namespace NUVRA {

/// The hardware's form of a blend state.
struct BlendBlock {
    BlendStateRecord record{};
    BlendEnableStateCommand command;
};

class BlendState {
public:
    explicit BlendState(const BlendDesc& desc);

    /// As it was given, but with blending switched off where it would change nothing.
    const BlendDesc& Desc() const { return desc_; }
    const BlendBlock& Block() const { return block_; }

private:
    BlendDesc desc_;
    BlendBlock block_;
};

} // namespace NUVRA
