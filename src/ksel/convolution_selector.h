#pragma once

#include "ksel/gemm_based_selectors.h"

// The interface of the selectors that run a convolution with a kernel of its own.

namespace KSEL {

/// What the convolution selectors read of a requirement query.
struct ConvolutionQueryRecord {
    const ConvolutionLayoutQuery* query;
};

class ConvolutionShaderSelector {
public:
    explicit ConvolutionShaderSelector(const CapabilityMasks* kernelCapabilities) : capabilities(kernelCapabilities) {}
    ConvolutionShaderSelector(const ConvolutionShaderSelector&) = delete;
    ConvolutionShaderSelector& operator=(const ConvolutionShaderSelector&) = delete;
    virtual ~ConvolutionShaderSelector() = default;

    virtual HolderPtr CreateShader(const ConvolutionDesc& desc, const Context& context) const = 0;
    virtual bool IsApplicable(const ConvolutionDesc& desc, const CapabilityMasks& request,
                              const Context& context) const = 0;
    virtual void AppendTensorRequirements(const ConvolutionQueryRecord& record, const CapabilityMasks& request,
                                          ConvolutionRequirementList& list, ServedFlags& served,
                                          const NUVRA::AdapterRecord* platformInfo, const Context& context) const = 0;

    const CapabilityMasks* capabilities; ///< In the kernel's record; null for a kernel without restrictions.
};

/// The selector of a convolution kernel, or null for an id that has none.
std::unique_ptr<ConvolutionShaderSelector> CreateConvolutionSelector(uint32_t kernelId,
                                                                     const CapabilityMasks* capabilities);

} // namespace KSEL
