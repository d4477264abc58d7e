#pragma once

#include "ksel/gemm_based_selectors.h"
#include "ksel/kernel_selector.h"

// The interface of the selectors that run a convolution with a kernel of its own.

namespace KSEL {

/// What the convolution selectors read of a requirement query.
struct ConvolutionQueryRecord {
    const ConvolutionLayoutQuery* query;
};

class ConvolutionShaderSelector : public KernelSelector {
public:
    using KernelSelector::KernelSelector;

    virtual HolderPtr CreateShader(const ConvolutionDesc& desc, const Context& context) const = 0;
    virtual bool IsApplicable(const ConvolutionDesc& desc, const CapabilityMasks& request,
                              const Context& context) const = 0;
    virtual void AppendTensorRequirements(const ConvolutionQueryRecord& record, const CapabilityMasks& request,
                                          ConvolutionRequirementList& list, ServedFlags& served,
                                          const NUVRA::AdapterRecord* platformInfo, const Context& context) const = 0;
};

/// The selector of a convolution kernel, or null for an id that has none.
std::unique_ptr<ConvolutionShaderSelector> CreateConvolutionSelector(uint32_t kernelId,
                                                                     const CapabilityMasks* capabilities);

} // namespace KSEL
