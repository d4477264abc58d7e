#pragma once

#include <velna/zxsc_kernels.h>

#include <span>
#include <vector>

namespace NUVRA::sim {

/// What the stand-in compiler is to make of a shader. Stages ignore the members that they have no use for.
/// The switches are whole words so that equal features are equal bytes.
struct KernelFeatures {
    static constexpr uint32_t None = ~0u;

    /// Tells otherwise equal shaders apart. Every kernel of the shader starts with it.
    uint32_t salt = 0;
    uint32_t codeSize = 96;
    uint32_t secondCodeSize = 0;  ///< The domain stage's second kernel.
    uint32_t scratchClass = None; ///< Each thread gets 1 KB << class.
    uint32_t shaderDataSize = 0;  ///< Byte i of the data is `DataByte(i)`.
    uint32_t addressListCount = 0;
    uint32_t doubleBuffered = false;
    uint32_t registerCount = 128;

    // Driver constants that the kernel asks for; `ConstantOffset` says where they go.
    uint32_t wantsShaderDataAddress = false;
    uint32_t wantsReservedAddress = false;
    uint32_t wantsScratchAddress = false;
    uint32_t wantsStaticSampler = false;
    uint32_t wantsHeapAddress = false;
    uint32_t wantsViewConstants = false;
    /// The block has two entries if anything is asked for, and these besides.
    uint32_t extraConstantEntries = 0;
    PromotedRootView promotedViews[4] = {};

    // Graphics stages.
    uint32_t inputRegisters = 0; ///< One bit for each that is read; of the vertex stage, each vertex element.
    uint32_t outputEntrySize = 4;
    uint32_t writesViewportIndex = false;
    uint32_t writesRenderTargetIndex = false;
    uint32_t writesVertexHeader = false;

    // The vertex stage.
    uint32_t componentMask = 0xF; ///< Of each element that is read.
    uint32_t orderIndependent = false;
    uint32_t forbidsScissorClamp = false;
    uint32_t drawIndexParameter = None;
    uint32_t takesArgumentBufferAddress = false;

    // The pixel stage.
    uint32_t dispatchWidths = 16; ///< The sum of some of 8, 16 and 32.
    uint32_t traits = 0;          ///< Added to the second dword of the traits command.
    uint32_t usesNonPerspectiveInterpolation = false;
    uint32_t foldsSecondSource = false;
    uint32_t needsStrictDepthTest = false;

    // The compute stage.
    uint32_t simdWidth = 16;
    uint32_t groupSize = 32;
    uint32_t payloadSize = 0; ///< Byte i of the payload is `DataByte(i)`.
    uint32_t swapsAxes = false;
    uint32_t launchDataDword = 0; ///< What the launch's image holds where the driver puts the data's offset.
};

/// Where the stand-in's kernels want their driver constants.
namespace ConstantOffset {
inline constexpr uint32_t ShaderDataAddress = 0;
inline constexpr uint32_t ReservedAddress = 8;
inline constexpr uint32_t ScratchAddress = 16;
inline constexpr uint32_t StaticSampler = 24;
inline constexpr uint32_t HeapAddress = 32;
inline constexpr uint32_t ViewCount = 40;
inline constexpr uint32_t ViewIndices = 48;
inline constexpr uint32_t ViewPadding = 56;
} // namespace ConstantOffset

/// The thread counts in the stand-in's command images, by which scratch buffers are sized.
namespace MaxThreads {
inline constexpr uint32_t Vertex = 16;
inline constexpr uint32_t Hull = 6;
inline constexpr uint32_t Domain = 12;
inline constexpr uint32_t Geometry = 10;
inline constexpr uint32_t Pixel = 4;
inline constexpr uint32_t Compute = 64;
} // namespace MaxThreads

constexpr std::byte DataByte(size_t index)
{
    return static_cast<std::byte>(index + 1);
}

/// A token stream that carries the features, and the resource usage that its kernels are to report.
/// The stand-in compiles any other token stream with the default features.
std::vector<uint32_t> Bytecode(const KernelFeatures& features = {}, std::span<const ResourceUsage> usage = {});

} // namespace NUVRA::sim
