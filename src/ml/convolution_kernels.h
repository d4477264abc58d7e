#pragma once

#include "ml/activation.h"
#include "ml/geometry.h"
#include "ml/kernel_source.h"

// The main convolution kernels and how each divides its work. All bind the input, the output, the reordered filter,
// the bias if there is one, and the mask or the Winograd record if they read one. Their one scalar is always 0.

namespace NUVRA {

/// The blocked direct kernel, which runs every convolution.
extern const KernelSource DirectConvolutionSource;

/// What the work division of the direct and GEMM-like kernels reads of a convolution.
struct ConvolutionShape {
    uint64_t batch;
    uint64_t outputChannels;
    uint64_t outputHeight;
    uint64_t outputWidth;
    uint64_t filterHeight;
    uint64_t filterWidth;
    SpatialExtents stride; ///< Y, X
    SpatialExtents dilation;
    bool half; ///< The input holds Float16 values.
};
ConvolutionShape ConvolutionShapeOf(const ConvolutionDesc& desc);

struct DirectGeometry {
    static constexpr LaunchSize Local{1, 1, 16};

    uint32_t outputBlockWidth;
    uint32_t outputBlockHeight;
    uint32_t prefetch;
    uint32_t inBlockWidth;
    uint32_t inBlockArraySize;
    uint32_t leftovers; ///< The lanes of the last slice that have no output channel.
    LaunchSize groups;
};
DirectGeometry DirectGeometryOf(const ConvolutionShape& shape);
inline DirectGeometry DirectGeometryOf(const ConvolutionDesc& desc)
{
    return DirectGeometryOf(ConvolutionShapeOf(desc));
}

/// The direct kernel is built with 0 for each parameter that its function does not read.
ActivationTerm WithoutUnusedParameters(ActivationTerm term);

const KernelSource& GemmLikeSource(TensorDataType type);

struct GemmLikeGeometry {
    LaunchSize local;
    uint32_t alignedOutputChannels;
    bool leftovers; ///< The last group along Y has idle work items.
    LaunchSize groups;
};
GemmLikeGeometry GemmLikeGeometryOf(const ConvolutionShape& shape);
inline GemmLikeGeometry GemmLikeGeometryOf(const ConvolutionDesc& desc)
{
    return GemmLikeGeometryOf(ConvolutionShapeOf(desc));
}

/// One text serves both precisions.
extern const KernelSource WinogradConvolutionSource;

/// The output rows of a tile, and the values that a filter column becomes for it.
inline constexpr uint32_t WinogradTileHeight = 6;
inline constexpr uint32_t WinogradTransformedRows = 8;

LaunchSize WinogradLocalSize(TensorDataType type);
LaunchSize WinogradGroups(const ConvolutionDesc& desc, uint32_t tileHeight = WinogradTileHeight);

/// A group covers a tile of 14 columns and `tileHeight` rows in each of 16 planes (batch times output channels).
LaunchSize WinogradGroups(uint32_t width, uint32_t height, uint32_t planes, uint32_t tileHeight);

/// Whether the bias has another element count than the output.
bool HasBiasPerOutputChannel(const ConvolutionDesc& desc);

/// The convolution of packed NCHW tensors as the product of the filter and the unfolded input, not yet prepared.
GemmDesc GemmDescFromConvolution(const ConvolutionDesc& desc);

} // namespace NUVRA
