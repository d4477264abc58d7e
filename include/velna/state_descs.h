#pragma once

// The fixed-function state of a graphics pipeline, in the layout of the newest interface. The runtime passes these
// descriptions to the driver, and the driver passes them on to the shader compiler.

#include <velna/handles.h>

#include <array>
#include <cstddef>

namespace NUVRA {

inline constexpr uint32_t MaxRenderTargets = 8;

/// Names the library entry that an object's pipeline will be created from. The handle is null without one.
struct PipelineLibraryReference {
    DriverHandleRecord* library; ///< Not a `Handle`, which packed records cannot hold.
    uint64_t key;
};

enum class Blend : uint32_t {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
    BlendFactor = 14,
    InvBlendFactor,
    Src1Color,
    InvSrc1Color,
    Src1Alpha,
    InvSrc1Alpha,
    AlphaFactor,
    InvAlphaFactor,
};

enum class BlendOp : uint32_t { Add = 1, Subtract, RevSubtract, Min, Max };

/// The bits of a write mask.
namespace ColorWrite {
inline constexpr uint8_t Red = 1;
inline constexpr uint8_t Green = 2;
inline constexpr uint8_t Blue = 4;
inline constexpr uint8_t Alpha = 8;
inline constexpr uint8_t Color = Red | Green | Blue;
inline constexpr uint8_t All = Color | Alpha;
} // namespace ColorWrite

struct RenderTargetBlendDesc {
    uint32_t blendEnable;
    uint32_t logicOpEnable;
    Blend srcBlend;
    Blend destBlend;
    BlendOp blendOp;
    Blend srcBlendAlpha;
    Blend destBlendAlpha;
    BlendOp blendOpAlpha;
    uint32_t logicOp;
    uint8_t writeMask;
};
static_assert(sizeof(RenderTargetBlendDesc) == 40);

struct BlendDesc {
    uint32_t alphaToCoverageEnable;
    uint32_t independentBlendEnable;
    std::array<RenderTargetBlendDesc, MaxRenderTargets> targets;
    PipelineLibraryReference library;

    /// The entry that governs a render target.
    const RenderTargetBlendDesc& ForTarget(size_t index) const { return targets[independentBlendEnable ? index : 0]; }
};
static_assert(sizeof(BlendDesc) == 344);

enum class ComparisonFunc : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint32_t { Keep = 1, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
enum class DepthWriteMask : uint32_t { Zero, All };

struct StencilFaceDesc {
    StencilOp failOp;
    StencilOp depthFailOp;
    StencilOp passOp;
    ComparisonFunc func;
};

struct DepthStencilDesc {
    uint32_t depthEnable;
    DepthWriteMask depthWriteMask;
    ComparisonFunc depthFunc;
    uint32_t stencilEnable;
    uint32_t frontEnable;
    uint32_t backEnable;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    StencilFaceDesc frontFace;
    StencilFaceDesc backFace;
    PipelineLibraryReference library;
    uint32_t depthBoundsTestEnable;
};
static_assert(sizeof(DepthStencilDesc) == 88 && offsetof(DepthStencilDesc, backFace) == 44);

enum class FillMode : uint32_t { Wireframe = 2, Solid };
enum class CullMode : uint32_t { None = 1, Front, Back };

struct RasterizerDesc {
    FillMode fillMode;
    CullMode cullMode;
    uint32_t frontCounterClockwise;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    uint32_t depthClipEnable;
    uint32_t scissorEnable;
    uint32_t multisampleEnable;
    uint32_t antialiasedLineEnable;
    uint32_t forcedSampleCount;
    uint32_t conservativeRasterization;
    PipelineLibraryReference library;
};
static_assert(sizeof(RasterizerDesc) == 64 && offsetof(RasterizerDesc, forcedSampleCount) == 40);

enum class PrimitiveTopologyType : uint32_t { Undefined, Point, Line, Triangle, Patch };

struct SampleDesc {
    uint32_t count;
    uint32_t quality;
};

struct ViewInstanceLocation {
    uint32_t viewportArrayIndex;
    uint32_t renderTargetArrayIndex;
};

struct ViewInstancingDesc {
    /// The flag that lets a command list's view-instance mask switch views off.
    static constexpr uint32_t EnableMasking = 1;

    uint32_t viewCount;
    const ViewInstanceLocation* locations;
    uint32_t flags;
};
static_assert(sizeof(ViewInstancingDesc) == 24);

} // namespace NUVRA
