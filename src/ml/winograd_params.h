#pragma once

#include "ml/kernel_setup.h"

#include <velna/metacommand_descs.h>

// The record through which the Winograd kernel learns its activation, and the kernel that writes it.

namespace NUVRA {

extern const KernelSource WinogradParamsSource;

/// The room that the record takes in a persistent resource.
inline constexpr uint64_t WinogradParamsBytes = 64;

/// The Winograd kernel's own numbering.
enum class WinogradActivation : uint32_t {
    None = 0,
    Relu = 1,
    ParameterizedRelu = 2,
    Linear = 4,
    Sigmoid = 5,
    HardSigmoid = 6,
    ScaledTanh = 7,
    Softsign = 10,
    Elu = 11,
};

/// `None` for an absent activation, and for one that the kernel does not have.
WinogradActivation WinogradActivationOf(const MetaCommandActivationDesc& activation);

/// The kernel's scalars, which it stores as they are.
struct WinogradParamsScalars {
    uint32_t inputDepth;
    uint32_t outputDepth;
    uint32_t outputWidth;
    uint32_t inputOffsetX, inputOffsetY, inputFeatureSliceOffset;
    uint32_t outputOffsetX, outputOffsetY, outputFeatureSliceOffset;
    uint32_t outputOffset; ///< Of the record itself, in input elements.
    WinogradActivation activation;
    float activationA;
    float activationB;
};
static_assert(sizeof(WinogradParamsScalars) == 13 * sizeof(uint32_t));

/// The group count is not 0.
WinogradParamsScalars FillWinogradParamsArguments(const ConvolutionDesc& desc, uint32_t outputOffset);

/// Binds the buffer of the record.
KernelSetup SetupWinogradParamsKernel(const ConvolutionDesc& desc, uint32_t outputOffset,
                                      KernelForm form = KernelForm::Text);

} // namespace NUVRA
