/*
 * Describes the command streams of the internal clears, copies and resolves as constant data, so
 * that recording one is mostly copying blocks and patching fields. Within a block, member order is
 * the order in which the GPU meets the commands, so moving a member changes the stream. Default
 * initializers hold what is known beforehand; zero counts and null surfaces mark much of what an
 * operation supplies. Every template stops the vertex counters in `state` and resumes them in
 * `closing`, so a stream that has begun must also be closed, or later application draws would go
 * uncounted.
 */
#pragma once

#include "templates/clear_value_load.h"
#include "templates/dynamic_state_block.h"
#include "templates/pieces.h"

namespace NUVRA {

// The templates of the operations that draw rectangles. An operation copies `state` and `pointers` into its stream
// once, `draw` for each draw and `closing` at the end; `dynamicState` goes into dynamic state and `surfaces` into the
// surface-state heap. It then fills in the copies. A command has the same member name in every block that holds it,
// so that one function template can fill them all.

/// The blocks that several templates have in common.
namespace Pieces {

// Gathers what depends on where the operation's data ended up. The dynamic state needs its place
// in the heap before `DynamicStatePointers::To` can produce the pointers that go here.
struct KernelPointerBlock {
    DynamicStatePointers dynamicState;
    PixelShaderStateCommand pixelShader;
    SampleCountStateCommand sampleCount;
};

// The vertex count is zero in two places, the buffer size and the draw, and both have to be
// patched together. One rectangle is 3 vertices of 32 bytes, so the size becomes 96 and the count
// 3.
struct ClearDrawBlock {
    PipelineSyncCommand sync = BeforeDraw;
    VertexBufferBindCommand vertexBuffer = VertexBuffer(DataVertexPitch, 0);
    SurfaceTablePointerCommand surfaceTable = PixelSurfaceTable;
    PrimitiveTopologyCommand topology = Rectangles;
    PrimitiveCommand primitive = Draw(0);
};

// Draws exactly one rectangle, so the counts are already final: the buffer size is 3 * 32 = 96
// bytes. The buffer's address still has to be filled in for each copy.
struct BlitDrawCommands {
    PipelineSyncCommand sync = BeforeDraw;
    SurfaceTablePointerCommand surfaceTable = PixelSurfaceTable;
    VertexBufferBindCommand vertexBuffer = VertexBuffer(DataVertexPitch, RectangleVertexCount);
    PrimitiveTopologyCommand topology = Rectangles;
    PrimitiveCommand primitive = Draw(RectangleVertexCount);
};

/// The destination, then the source.
using SurfacePair = std::array<SurfaceState, 2>;

// Both entries begin as null surfaces, so a description that is not filled in refers to no memory.
inline constexpr SurfacePair NullSurfacePair{SurfaceState::Null(), SurfaceState::Null()};

} // namespace Pieces

// Clears by drawing rectangles whose vertices carry the clear value. `PositionAndDataInput`
// fetches it from byte 16 of the 32-byte vertex as the second attribute, and the flat attributes
// hand it to the kernel without interpolation. The input layout, `DataVertexPitch` in the draw
// block and the `Flat` argument therefore have to change together.
struct RenderTargetClearTemplate {
    struct StateBlock {
        PipelineSyncCommand sync = Pieces::FlushTargets;
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::PositionAndDataInput input;
        Pieces::VertexStageOff vertexStage;
        Pieces::MiddleStagesOff middleStages;
        Pieces::NoDepthBuffer depthBuffer;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Flat> attributes;
        Pieces::PixelStage<Pieces::Attributes::Flat> pixelStage;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    StateBlock state;
    Pieces::KernelPointerBlock pointers{.pixelShader = Pieces::ClearShader};
    Pieces::ClearDrawBlock draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

// Draws with `PixelOperation::FastClear` in place of the usual `RunKernel`. The shader command can
// therefore sit in `state` instead of among the pointers. The vertices hold only a position and
// are 16 bytes long, so the rectangle's buffer is 48 bytes.
struct FastClearTemplate {
    struct StateBlock {
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::PositionInput input;
        Pieces::VertexStageOff vertexStage;
        Pieces::MiddleStagesOff middleStages;
        Pieces::NoDepthBuffer depthBuffer;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Flat> attributes;
        PixelShaderStateCommand pixelShader = Pieces::AuxiliaryShader(PixelOperation::FastClear);
        Pieces::PixelStage<Pieces::Attributes::Flat> pixelStage;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    /// All slices are drawn with the same rectangle, so it is bound here.
    struct PointerBlock {
        DynamicStatePointers dynamicState;
        SampleCountStateCommand sampleCount;
        VertexBufferBindCommand vertexBuffer =
            Pieces::VertexBuffer(Pieces::PositionVertexPitch, Pieces::RectangleVertexCount);
    };

    // Repeated for each slice with a surface table of its own. The vertex buffer is not bound
    // again, so nothing emitted between two slices may replace it.
    struct DrawBlock {
        PipelineSyncCommand sync = Pieces::BeforeDraw;
        SurfaceTablePointerCommand surfaceTable = Pieces::PixelSurfaceTable;
        PrimitiveTopologyCommand topology = Pieces::Rectangles;
        PrimitiveCommand primitive = Pieces::Draw(Pieces::RectangleVertexCount);
    };

    // The flush comes after the last draw, so that the clear's writes have left the render-target
    // cache before later commands use the surface.
    struct ClosingBlock {
        PipelineSyncCommand sync = Pieces::FlushTargets;
        VertexFetchCountersCommand counters = Pieces::ResumeCounting;
    };

    StateBlock state;
    // The alignment leaves 4 bytes between the 796-byte state and this block. They belong to
    // neither, so the blocks have to be copied one by one and not as a single run.
    alignas(8) PointerBlock pointers;
    alignas(8) DrawBlock draw;
    ClosingBlock closing;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

// Copies by drawing one rectangle whose second attribute holds source coordinates, interpolated
// from vertex to vertex. The kernel reads the source through the surface table, so both
// descriptions in `surfaces` have to be in place before the draw.
struct BlitTemplate {
    struct StateBlock {
        NoOperationCommand traceTag{0x412345};
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::VertexStageOff vertexStage;
        Pieces::MiddleStagesOff middleStages;
        StencilSurfaceCommand stencil;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Interpolated> attributes;
        Pieces::PixelStage<Pieces::Attributes::Interpolated> pixelStage;
        Pieces::PositionAndDataInput input;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    struct PointerBlock {
        DynamicStatePointers dynamicState;
        PixelShaderStateCommand pixelShader = Pieces::CopyShader;
        SampleCountStateCommand sampleCount;
        // The commands of `NoDepthBuffer` are spread out in this template: the stencil surface is
        // in `state`, while the depth and hierarchy surfaces are here, together with a clear
        // value.
        DepthSurfaceCommand depth = DepthSurfaceCommand::Null();
        DepthHierarchySurfaceCommand hierarchy;
        DepthClearValueCommand noClearValue;
    };

    StateBlock state;
    PointerBlock pointers;
    Pieces::BlitDrawCommands draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    Pieces::SurfacePair surfaces = Pieces::NullSurfacePair;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

/// Has no kernel: the depth is the z of the vertices, and the stencil value is the reference.
struct DepthStencilClearTemplate {
    struct StateBlock {
        // `FlushDepth` also writes an immediate value, and its address is 0 until the operation
        // sets it, so the copy in the stream has to be patched.
        PipelineSyncCommand sync = Pieces::FlushDepth;
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::PositionInput input;
        Pieces::VertexStageOff vertexStage;
        Pieces::MiddleStagesOff middleStages;
        Pieces::ScreenSpaceRaster raster;
        AttributeRoutingStateCommand routing = AttributeRoutingStateCommand::ReadingNothing();
        BlendEnableStateCommand blendEnable = Pieces::NoBlending;
        PixelDispatchStateCommand dispatch = PixelDispatchStateCommand::Uncounted();
        PixelShaderStateCommand pixelShader = Pieces::ClearShader;
        // Left at its defaults, whereas `PixelStage` marks the traits valid and reading
        // attributes. This fits the routing above, which reads nothing.
        PixelShaderTraitsCommand traits;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
        PrimitiveTopologyCommand topology = Pieces::Rectangles;
    };

    struct PointerBlock {
        DynamicStatePointers dynamicState;
        DepthStencilTestCommand tests;
        CoverageMaskCommand coverage{CoverageMaskCommand::AllSamples};
        // `LoadFrom` takes the address of this member in the command buffer, not in the template,
        // and stores absolute addresses derived from it. The block must therefore not move
        // afterwards. When the depth is known while recording, `Use` replaces the copy and the
        // jump with no-operations.
        DepthClearValueLoad clearValue;
        StencilSurfaceCommand stencil;
        DepthHierarchySurfaceCommand hierarchy;
        SampleCountStateCommand sampleCount;
    };

    // Binds the depth surface anew for each draw, so consecutive draws can clear different slices.
    // It starts as null, and the vertex count is zero in both the buffer size and the draw, so all
    // three need filling in.
    struct DrawBlock {
        VertexBufferBindCommand vertexBuffer = Pieces::VertexBuffer(Pieces::PositionVertexPitch, 0);
        DepthSurfaceCommand depth = DepthSurfaceCommand::Null();
        PrimitiveTopologyCommand topology = Pieces::Rectangles;
        PrimitiveCommand primitive = Pieces::Draw(0);
    };

    StateBlock state;
    PointerBlock pointers;
    DrawBlock draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

// Clears through a pixel kernel, with the value passed as a flat attribute in the same way as in
// `RenderTargetClearTemplate`.
struct UavClearTemplate {
    struct StateBlock {
        PipelineSyncCommand sync = Pieces::FlushTargets;
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::PositionAndDataInput input;
        Pieces::VertexStageOff vertexStage;
        SystemValueInjectCommand moreSystemValues;
        Pieces::MiddleStagesOff middleStages;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Flat> attributes;
        Pieces::PixelStage<Pieces::Attributes::Flat> pixelStage;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    StateBlock state;
    // The limit is stored minus one, so this allows 2 threads, where the default of 63 used by the
    // other clear shaders allows 64.
    Pieces::KernelPointerBlock pointers{
        .pixelShader = Pieces::PixelShader({.dispatch = PixelDispatch::Simd16, .maxThreadsMinusOne = 1})};
    // Naming one member keeps the default initializers of the others, so the vertex count is still
    // zero here and needs patching along with the topology.
    Pieces::ClearDrawBlock draw{
        .topology = PrimitiveTopologyCommand(Topology::PointList)}; ///< The clear sets its own topology.
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

// Has the same interpolated drawing and copy shader as `BlitTemplate`, but turns off the depth
// buffer entirely in `state`. That leaves nothing special among the pointers, and the shared block
// serves.
struct TileCopyTemplate {
    struct StateBlock {
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::VertexStageOff vertexStage;
        Pieces::MiddleStagesOff middleStages;
        Pieces::NoDepthBuffer depthBuffer;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Interpolated> attributes;
        Pieces::PixelStage<Pieces::Attributes::Interpolated> pixelStage;
        Pieces::PositionAndDataInput input;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    StateBlock state;
    Pieces::KernelPointerBlock pointers{.pixelShader = Pieces::CopyShader};
    Pieces::BlitDrawCommands draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    Pieces::SurfacePair surfaces = Pieces::NullSurfacePair;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

struct ResolveTemplate {
    struct StateBlock {
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::VertexStageOff vertexStage;
        SystemValueInjectExtCommand moreSystemValues;
        Pieces::MiddleStagesOff middleStages;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Interpolated> attributes;
        Pieces::PixelStage<Pieces::Attributes::Interpolated> pixelStage;
        Pieces::PositionAndDataInput input;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    StateBlock state;
    // No dispatch width is chosen here, unlike in `CopyShader`, so the operation has to set one
    // along with its kernel. The alignment moves the block from 708, where the state ends, to 712.
    alignas(8) Pieces::KernelPointerBlock pointers{
        .pixelShader = Pieces::PixelShader({.uniformFlow = true, .surfaceCount = 1})};
    Pieces::BlitDrawCommands draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    Pieces::SurfacePair surfaces = Pieces::NullSurfacePair;
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

// Resolves a surface in place, which is why it has one surface description and no source.
// Position-only vertices suffice, as `PixelOperation::ResolveFastClear` selects the work.
struct AuxResolveTemplate {
    struct StateBlock {
        PipelineSyncCommand sync = Pieces::FlushTargets;
        VertexFetchCountersCommand counters = Pieces::StopCounting;
        Pieces::PositionInput input;
        Pieces::VertexStageOff vertexStage;
        SystemValueInjectExtCommand moreSystemValues;
        Pieces::MiddleStagesOff middleStages;
        Pieces::PlainOutput output;
        Pieces::ScreenSpaceRaster raster;
        Pieces::AttributeInput<Pieces::Attributes::Flat> attributes;
        Pieces::PixelStage<Pieces::Attributes::Flat> pixelStage;
        StageConstantsCommand pixelConstants = Pieces::NoPixelConstants;
    };

    struct PointerBlock {
        PixelShaderStateCommand pixelShader = Pieces::AuxiliaryShader(PixelOperation::ResolveFastClear);
        DynamicStatePointers dynamicState;
        SampleCountStateCommand sampleCount;
        // Has to run before the draws, since they read the description that it changes. Both
        // addresses come from the operation.
        MemoryCopyCommand descriptionCopy; ///< Gives the first surface the format of the last fast clear.
    };

    struct DrawBlock {
        PipelineSyncCommand sync = Pieces::BeforeDraw;
        VertexBufferBindCommand vertexBuffer = Pieces::VertexBuffer(Pieces::PositionVertexPitch, 0);
        SurfaceTablePointerCommand surfaceTable = Pieces::PixelSurfaceTable;
        PrimitiveTopologyCommand topology = Pieces::Rectangles;
        PrimitiveCommand primitive = Pieces::Draw(0);
        // Part of the repeated block, so the writes of one draw are flushed before the next one
        // begins.
        PipelineSyncCommand flush = Pieces::FlushTargets;
    };

    StateBlock state;
    PointerBlock pointers;
    DrawBlock draw;
    VertexFetchCountersCommand closing = Pieces::ResumeCounting;
    // The closing command ends at 956, so this alignment puts the description at 960.
    alignas(8) std::array<SurfaceState, 1> surfaces{SurfaceState::Null()};
    alignas(DynamicStateBlock::Alignment) DynamicStateBlock dynamicState;
};

} // namespace NUVRA
