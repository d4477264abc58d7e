#pragma once

#include "hw/raster_commands.h"

#include <velna/state_descs.h>

namespace NUVRA {

/// The hardware's form of a rasterizer state. The defaults serve a pipeline that has none.
struct RasterizerCommands {
    ClipperStateCommand clipper = ClipperStateCommand::Disabled();
    RasterizerStateCommand rasterizer = RasterizerStateCommand::Default();
    TriangleSetupStateCommand triangleSetup = TriangleSetupStateCommand::Default();
};

class RasterizerState {
public:
    explicit RasterizerState(const RasterizerDesc& desc);

    const RasterizerDesc& Desc() const { return desc_; }
    const RasterizerCommands& Commands() const { return commands_; }

private:
    RasterizerDesc desc_;
    RasterizerCommands commands_;
};

} // namespace NUVRA
