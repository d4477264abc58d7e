#pragma once

#include "ksel/descriptor_checks.h"
#include "ksel/kernel_selector.h"
#include "ksel/requirements.h"
#include "ksel/shader_impl.h"

#include <memory>

// The selectors of the matrix kernels, and the one that tells whether a mask can stand in for a padded copy.

namespace KSEL {

using GemmRequirementList = NUVRA::MetaCommandTensorRequirementList<NUVRA::GemmQueryDesc>;

/// A requirement query with what the selectors read of its shape.
struct GemmQueryInfo {
    const GemmLayoutQuery* query;
    uint32_t isMatrixA;
    uint32_t isMatrixB;
    uint32_t m;
    uint32_t n;
    uint32_t k;
};

GemmQueryInfo GemmQueryInfoOf(const GemmLayoutQuery& query);

class GemmShaderSelector : public KernelSelector {
public:
    using KernelSelector::KernelSelector;

    /// Null where the description cannot be built.
    virtual HolderPtr CreateShader(const GemmDesc& desc, const Context& context) const = 0;
    virtual bool IsApplicable(const GemmDesc& desc, const CapabilityMasks& request, const Context& context) const = 0;
    virtual void AppendTensorRequirements(const GemmQueryInfo& info, const CapabilityMasks& request,
                                          GemmRequirementList& list, ServedFlags& served,
                                          const NUVRA::AdapterRecord* platformInfo, const Context& context) const = 0;
};

/// The selector of a matrix kernel, or null for an id that has none.
std::unique_ptr<GemmShaderSelector> CreateGemmSelector(uint32_t kernelId, const CapabilityMasks* capabilities);

class MaskShaderSelector {
public:
    MaskShaderSelector() = default;
    MaskShaderSelector(const MaskShaderSelector&) = delete;
    MaskShaderSelector& operator=(const MaskShaderSelector&) = delete;
    virtual ~MaskShaderSelector() = default;

    /// Whether masking the rows that lie beyond the input serves instead of a padded copy.
    virtual bool IsApplicable(const ConvolutionDesc& desc) const;
};

} // namespace KSEL
