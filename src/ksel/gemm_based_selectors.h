#pragma once

#include "ksel/descriptor_checks.h"
#include "ksel/kernel_selector.h"
#include "ksel/requirements.h"
#include "ksel/shader_impl.h"

#include <memory>

// The selectors that run a convolution as one matrix product of the filter with the unfolded input.

namespace KSEL {

using ConvolutionRequirementList = NUVRA::MetaCommandTensorRequirementList<NUVRA::ConvolutionQueryDesc>;

/// A convolution query as a product: M output channels, N output pixels, K input channels times filter taps.
struct ConvolutionGemmShape {
    const ConvolutionLayoutQuery* query;
    uint32_t one0;
    uint32_t one1;
    uint32_t m;
    uint32_t n;
    uint32_t k;
};

ConvolutionGemmShape ConvolutionGemmShapeOf(const ConvolutionLayoutQuery& query);

class GemmbasedConvolutionSelector : public KernelSelector {
public:
    using KernelSelector::KernelSelector;

    virtual HolderPtr CreateShader(const GemmDesc& gemm, const ConvolutionDesc& convolution,
                                   const Context& context) const = 0;
    virtual bool IsApplicable(const GemmDesc& gemm, const CapabilityMasks& request, const ConvolutionDesc& convolution,
                              const Context& context) const = 0;
    virtual void AppendTensorRequirements(const ConvolutionGemmShape& shape, const CapabilityMasks& request,
                                          ConvolutionRequirementList& list, ServedFlags& served,
                                          const NUVRA::AdapterRecord* platformInfo, const Context& context) const = 0;
};

/// The selector of a kernel that serves convolutions as products, or null for an id that has none.
std::unique_ptr<GemmbasedConvolutionSelector> CreateGemmBasedSelector(uint32_t kernelId,
                                                                      const CapabilityMasks* capabilities);

} // namespace KSEL
