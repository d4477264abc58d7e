#pragma once

#include "templates/clear_value_load.h"
#include "templates/pieces.h"

namespace NUVRA {

// The templates of the operations that work on the depth hierarchy without a draw. An operation copies `opening` and
// `surfaces`, writes its own depth surfaces and `DepthHierarchyOpCommand`s, and ends with `closing`.

struct HizOpTemplate {
    struct OpeningBlock {
        PixelDispatchStateCommand dispatch = PixelDispatchStateCommand::Uncounted();
        PixelShaderStateCommand pixelShader = Pieces::PixelShader({.maxThreadsMinusOne = 1});
    };

    struct SurfaceBlock {
        DepthClearValueLoad clearValue;
        DepthHierarchySurfaceCommand hierarchy;
        SampleCountStateCommand sampleCount;
    };

    struct ClosingBlock {
        PixelDispatchStateCommand dispatch = PixelDispatchStateCommand::Uncounted();
        DepthHierarchyOpCommand end = DepthHierarchyOpCommand::End();
    };

    OpeningBlock opening;
    SurfaceBlock surfaces;
    ClosingBlock closing;
};

struct DepthClearTemplate {
    struct OpeningBlock {
        PipelineSyncCommand sync = Pieces::FlushDepth;
        PixelDispatchStateCommand dispatch = PixelDispatchStateCommand::Uncounted();
        PixelShaderStateCommand pixelShader = Pieces::PixelShader({});
    };

    struct SurfaceBlock {
        SampleCountStateCommand sampleCount;
        DepthClearValueLoad clearValue;
        DepthHierarchySurfaceCommand hierarchy;
        StencilSurfaceCommand stencil;
    };

    struct ClosingBlock {
        DepthHierarchyOpCommand end = DepthHierarchyOpCommand::End();
        PipelineSyncCommand sync{Sync::FlushDepth | Sync::StallDepth};
    };

    OpeningBlock opening;
    SurfaceBlock surfaces;
    alignas(8) ClosingBlock closing;
};

} // namespace NUVRA
