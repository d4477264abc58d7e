#pragma once

#include "ml/define_list.h"
#include "ml/kernel_setup.h"

#include <array>
#include <optional>

// The kernels that rewrite a filter into the layout that a main kernel reads. They bind the filter and its new place.

namespace NUVRA {

extern const KernelSource WeightReorderSource;
extern const KernelSource WinogradReorderSource;
extern const KernelSource QxReorderSource;

/// A layout is named after its option: dimensions from the outside in, with "s" for slices and "sv" for their lanes.
enum class WeightsReorderKind : uint32_t {
    None,
    OsIyxOsv16, ///< For the direct kernel.
    OsIOsv16,
    OsIOsv8Ai8,
    OsIOsv16Ai8,
    OsIyxOsv16Rotate180,
    IYxsOsYxsv2Osv16,
    IyXsOsXsv2Osv8Ao32,  ///< For the GEMM-like kernel in Float32.
    IyXsOsXsv2Osv16Ao32, ///< For the GEMM-like kernel in Float16.
    Image,
    Winograd2x3,
    Winograd6x3,
    WithoutKernel,
    Qx,
};

constexpr bool IsWinograd(WeightsReorderKind kind)
{
    return kind == WeightsReorderKind::Winograd2x3 || kind == WeightsReorderKind::Winograd6x3;
}

/// One side of a reorder, in elements.
struct FilterLayout {
    uint32_t sizeX;
    uint32_t sizeY;
    uint32_t offset;
    uint32_t xPitch;
    uint32_t yPitch;
    uint32_t featurePitch;
    uint32_t featureCount; ///< The input channels on the input side, the output channels on the output side.
    uint32_t inputChannelPitch;
    uint32_t outputChannelPitch;
};

/// Also the kernel's cache key.
struct WeightReorderParams {
    FilterLayout input;
    FilterLayout output;
    uint32_t inputDimensions;
    uint32_t outputDimensions;
    uint32_t subGroupSize;
    uint32_t half;
    uint32_t fp32Weights; ///< Without it, the Winograd transform of a Float32 filter is stored as half.
    WeightsReorderKind kind;
};
static_assert(sizeof(WeightReorderParams) == 96);

/// The words of the parameters that every reorder writes alike: both sides, their dimensions, the sub-group size
/// and the half flag. What follows them differs between the users.
inline constexpr size_t SharedReorderWords = 22;

/// A four-dimensional filter in elements, outermost first: output channels, input channels, height, width.
struct FilterExtents {
    std::array<uint32_t, 4> size;
    std::array<uint32_t, 4> stride;
    bool half;
};

WeightReorderParams FillWeightReorderParams(const FilterExtents& filter, WeightsReorderKind kind,
                                            uint32_t outputOffset = 0, bool fp32Weights = false);

/// The filter is four-dimensional and of a float type.
WeightReorderParams FillWeightReorderParams(const MetaCommandTensorDesc& filter, WeightsReorderKind kind,
                                            uint32_t outputOffset = 0, bool fp32Weights = false);

std::array<uint32_t, SharedReorderWords> SharedReorderWordsOf(const WeightReorderParams& params);

/// 0 for a layout that no main kernel reads.
uint64_t ReorderedFilterElements(const WeightReorderParams& params);

/// In bytes; 0 for a layout that no main kernel reads.
uint64_t ReorderedFilterSize(const WeightReorderParams& params);

/// The option that selects the layout; empty when there is no kernel.
std::string_view WeightReorderLayoutOption(WeightsReorderKind kind);

/// The options of the shared words, in their order.
void DefineReorderLayouts(DefineList& options, const WeightReorderParams& params);

LaunchSize WeightReorderGroups(const WeightReorderParams& params);

/// Fails with DXGI_ERROR_UNSUPPORTED for a kind that has no kernel.
std::string WeightReorderOptions(const WeightReorderParams& params);

/// Only the Winograd transform has binaries.
KernelSetup SetupWeightReorderKernel(const WeightReorderParams& params, KernelForm form = KernelForm::Text);

struct QxReorderParams {
    TensorDataType inputType;
    TensorDataType outputType;
    uint32_t weightsOffset;
    uint32_t inputChannels;
    uint32_t outputChannels;
    uint32_t outputChannelBlock;
    uint32_t filterSize;
    uint32_t inputChannelBlock;
    uint32_t dotDepth;
    LaunchSize groups;
};

/// Nothing unless the kind is `Qx`.
std::optional<KernelSetup> SetupQxWeightReorderKernel(const QxReorderParams& params, WeightsReorderKind kind,
                                                      KernelForm form = KernelForm::Text);

} // namespace NUVRA
