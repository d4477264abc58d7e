#pragma once

#include "hw/blend_state.h"
#include "hw/depth_commands.h"
#include "hw/raster_commands.h"
#include "hw/shader_commands.h"
#include "hw/stage_commands.h"
#include "hw/stream_output_commands.h"
#include "hw/sync_commands.h"
#include "hw/vertex_commands.h"

namespace NUVRA {

/// The runs of commands that the templates are put together from.
namespace Pieces {

/// A vertex is a position of four floats, and with `DataVertexPitch` four more dwords for the kernel.
inline constexpr uint32_t PositionVertexPitch = 16;
inline constexpr uint32_t DataVertexPitch = 32;
inline constexpr uint32_t RectangleVertexCount = 3;

inline constexpr PipelineSyncCommand FlushTargets{Sync::FlushRenderTargets | Sync::Stall};
inline constexpr PipelineSyncCommand BeforeDraw{Sync::BeforeSurfaceTableChange};

/// The operation fills in the address.
inline constexpr PipelineSyncCommand FlushDepth{Sync::FlushDepth | Sync::Stall, PostSync::WriteImmediate, 0};

/// Internal draws stay out of the application's statistics.
inline constexpr VertexFetchCountersCommand StopCounting{false};
inline constexpr VertexFetchCountersCommand ResumeCounting{true};

inline constexpr PrimitiveTopologyCommand Rectangles{Topology::RectangleList};

constexpr VertexBufferBindCommand VertexBuffer(uint32_t pitch, uint32_t vertexCount)
{
    using State = VertexBufferState;
    return {.buffer = State{}.Set(State::Pitch, pitch).Set(State::Size, pitch * vertexCount)};
}

constexpr PrimitiveCommand Draw(uint32_t vertexCount)
{
    return PrimitiveCommand{}.Set(PrimitiveCommand::VertexCount, vertexCount).Set(PrimitiveCommand::InstanceCount, 1);
}

/// With no vertex shader, the fetched elements are the vertex as the rasterizer sees it: a header of zeros, the
/// position, the position again as the first attribute and, in a fourth element, the kernel's data as the second.
template <size_t ElementCount>
struct VertexInput {
    constexpr VertexInput()
    {
        using enum ComponentSource;
        for (uint32_t i = 0; i < ElementCount; ++i) {
            const ComponentSource source = i == 0 ? Zero : Fetched;
            layout.elements[i].Set(VertexElement::Valid, true).SetComponents({source, source, source, source});
            layout.elements[i].Set(VertexElement::Offset, i == 3 ? PositionVertexPitch : 0);
            steps[i] = InstanceStepCommand(i);
        }
    }

    BasicVertexLayoutCommand<ElementCount> layout;
    std::array<InstanceStepCommand, ElementCount> steps;
};

using PositionInput = VertexInput<3>;
using PositionAndDataInput = VertexInput<4>;

struct VertexStageOff {
    VertexShaderStateCommand shader = VertexShaderStateCommand::Absent().Set(VertexShaderStateCommand::OutputOffset, 1);
    StageConstantsCommand constants{GraphicsStage::Vertex};
    SystemValueInjectCommand systemValues;
};

/// Lets whole vertices through to the rasterizer.
struct MiddleStagesOff {
    VertexComponentMaskCommand components = VertexComponentMaskCommand::All();
    HullShaderStateCommand hull;
    StageConstantsCommand hullConstants{GraphicsStage::Hull};
    TessellatorStateCommand tessellator = TessellatorStateCommand::Absent();
    DomainShaderStateCommand domain;
    StageConstantsCommand domainConstants{GraphicsStage::Domain};
    GeometryShaderStateCommand geometry =
        GeometryShaderStateCommand::Absent().Set(GeometryShaderStateCommand::CountStatistics, false);
    StageConstantsCommand geometryConstants{GraphicsStage::Geometry};
    StreamOutputStateCommand streamOutput;
};

struct NoDepthBuffer {
    DepthSurfaceCommand depth = DepthSurfaceCommand::Null();
    StencilSurfaceCommand stencil;
    DepthHierarchySurfaceCommand hierarchy;
};

inline constexpr BlendEnableStateCommand NoBlending =
    BlendEnableStateCommand::Default().Set(BlendEnableStateCommand::AnyTargetWritten, true);

/// Every pixel and sample is written as it comes.
struct PlainOutput {
    DepthStencilTestCommand tests;
    CoverageMaskCommand coverage{CoverageMaskCommand::AllSamples};
    BlendEnableStateCommand blendEnable = NoBlending;
};

/// Positions are pixel coordinates; nothing is clipped or culled.
struct ScreenSpaceRaster {
    RasterizerStateCommand rasterizer = RasterizerStateCommand::Default();
    ClipperStateCommand clipper = ClipperStateCommand::Disabled()
                                      .Set(ClipperStateCommand::SkipPerspectiveDivide, true)
                                      .Set(ClipperStateCommand::MaxViewportIndex, 15);
    TriangleSetupStateCommand setup = TriangleSetupStateCommand::Default();
};

/// Whether the kernel gets its two attributes as constants, like a clear value, or interpolated, like source
/// coordinates.
enum class Attributes { Flat, Interpolated };

template <Attributes Kind>
struct AttributeInput {
    using Routing = AttributeRoutingStateCommand;

    Routing routing = Routing::Absent()
                          .Set(Routing::AttributeCount, 2)
                          .Set(Routing::FlatAttributes, Kind == Attributes::Flat ? 0b11 : 0);
    AttributeSwizzleStateCommand swizzle = AttributeSwizzleStateCommand::Identity();
};

template <Attributes Kind>
struct PixelStage {
    using Dispatch = PixelDispatchStateCommand;
    using Traits = PixelShaderTraitsCommand;

    static constexpr bool Interpolates = Kind == Attributes::Interpolated;

    Dispatch dispatch = Dispatch::Uncounted().Set(Dispatch::PerspectiveInterpolation, Interpolates);
    Traits traits =
        Traits{}.Set(Traits::Valid, true).Set(Traits::ReadsAttributes, true).Set(Traits::PerSample, Interpolates);
};

inline constexpr StageConstantsCommand NoPixelConstants{GraphicsStage::Pixel};
inline constexpr SurfaceTablePointerCommand PixelSurfaceTable{GraphicsStage::Pixel};

inline constexpr uint32_t AllPixelThreadsMinusOne = 63;

/// The pixel shader's state before an operation has put its kernel in.
struct PixelShaderOptions {
    Flags<PixelDispatch> dispatch;
    uint32_t maxThreadsMinusOne = AllPixelThreadsMinusOne;
    bool uniformFlow = false;
    uint32_t surfaceCount = 0;
    PixelOperation operation = PixelOperation::RunKernel;
    uint32_t dispatchRegisterStart = 0;
};

constexpr PixelShaderStateCommand PixelShader(const PixelShaderOptions& options)
{
    using Shader = PixelShaderStateCommand;
    return Shader{}
        .Set(Shader::KeepDenormals, true)
        .Set(Shader::DispatchEnables, options.dispatch)
        .Set(Shader::MaxThreadsMinusOne, options.maxThreadsMinusOne)
        .Set(Shader::UniformFlow, options.uniformFlow)
        .Set(Shader::SurfaceCount, options.surfaceCount)
        .Set(Shader::Operation, options.operation)
        .Set(Shader::DispatchRegisterStart, options.dispatchRegisterStart);
}

inline constexpr PixelShaderStateCommand ClearShader = PixelShader({.dispatch = PixelDispatch::Simd16});
inline constexpr PixelShaderStateCommand CopyShader = PixelShader(
    {.dispatch = PixelDispatch::Simd16, .uniformFlow = true, .surfaceCount = 1, .dispatchRegisterStart = 6});

constexpr PixelShaderStateCommand AuxiliaryShader(PixelOperation operation)
{
    return PixelShader(
        {.dispatch = PixelDispatch::Simd16, .uniformFlow = true, .operation = operation, .dispatchRegisterStart = 2});
}

} // namespace Pieces

} // namespace NUVRA
