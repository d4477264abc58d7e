#pragma once

#include "ml/kernel_setup.h"

#include <velna/metacommand_descs.h>

// The kernels that deal with the edges of a convolution's input before the main kernel runs: by a padded copy, by
// unfolding it into a matrix, or by a mask that stands in for the padding. They launch one row of work items.

namespace NUVRA {

extern const KernelSource PaddingSource;
extern const KernelSource ExpandToColumnsSource;
extern const KernelSource VectorMaskSource;

inline constexpr LaunchSize InputKernelLocalSize{16};

struct Pitches {
    uint32_t x;
    uint32_t y;
    uint32_t feature;
    uint32_t batch;
};

/// The rows and columns of a buffer that has no gaps, which its strides tell. Its row stride is not 0.
struct PlaneSize {
    uint32_t width;
    uint32_t height;
};
PlaneSize StoredPlaneSize(const MetaCommandTensorDesc& tensor, bool channelLast);

/// Also the kernel's cache key.
struct PaddingParams {
    uint32_t inputWidth;
    uint32_t inputHeight;
    uint32_t inputChannels;
    Pitches inputPitches;
    uint32_t startX;
    uint32_t startY;
    PlaneSize outputPlane;
    uint32_t outputChannels;
    Pitches outputPitches;
    uint32_t images;
    uint32_t subGroupSize;
    uint32_t half;
    uint32_t channelLast;
};
static_assert(sizeof(PaddingParams) == 80);

PaddingParams FillPaddingParams(const ConvolutionDesc& desc, const MetaCommandTensorDesc& padded, bool channelLast);

/// Binds the input and the padded copy.
KernelSetup SetupPaddingKernel(const ConvolutionDesc& desc, const MetaCommandTensorDesc& padded, bool channelLast,
                               KernelForm form = KernelForm::Text);

struct ExpandToColumnsScalars {
    uint32_t inputChannels, inputHeight, inputWidth;
    uint32_t filterHeight, filterWidth;
    uint32_t startY, startX;
    uint32_t strideY, strideX;
    uint32_t dilationY, dilationX;
    uint32_t outputChannels, outputHeight, outputWidth;
    uint32_t inputOffset, outputOffset;
};
static_assert(sizeof(ExpandToColumnsScalars) == 16 * sizeof(uint32_t));

ExpandToColumnsScalars FillExpandToColumnsArguments(const ConvolutionDesc& desc);
std::string ExpandToColumnsOptions(TensorDataType type);

/// The elements of the matrix: one for each input channel, filter tap and output pixel.
uint64_t ExpandedElements(const ConvolutionDesc& desc);

/// Binds the input and the matrix.
KernelSetup SetupExpandToColumnsKernel(const ConvolutionDesc& desc);

/// The entries of the columns come first, then those of the rows. An entry is as large as an input element.
struct VectorMaskScalars {
    uint32_t size;
    uint32_t xStart, xEnd;
    uint32_t yStart, yEnd;
    uint32_t outputOffset;
};

/// `padded` is the NCHW copy that the mask stands in for, or null when the input needs none.
VectorMaskScalars FillVectorMaskArguments(const ConvolutionDesc& desc, const MetaCommandTensorDesc* padded);

std::string_view MaskTypeName(TensorDataType inputType);
std::string VectorMaskOptions(TensorDataType inputType);

/// Binds the mask.
KernelSetup SetupVectorMaskKernel(const ConvolutionDesc& desc, const MetaCommandTensorDesc* padded,
                                  KernelForm form = KernelForm::Text);

} // namespace NUVRA
