#pragma once

#include <velna/ddi_root_signatures.h>

#include <span>
#include <vector>

namespace NUVRA {

/// A copy of a root-signature description of either version, in the 1.1 layout.
class RootSignatureContents {
public:
    explicit RootSignatureContents(const RootSignatureDescV1& desc);
    explicit RootSignatureContents(const RootSignatureDesc& desc);

    // The tables point into this object's own ranges, which a move keeps in place.
    RootSignatureContents(RootSignatureContents&&) = default;

    std::span<const RootParameter> Parameters() const { return parameters_; }
    std::span<const StaticSampler> StaticSamplers() const { return staticSamplers_; }
    RootSignatureDesc Desc() const;

    /// Covers the parameters and static samplers in the form in which they were given; 0 when there are none.
    uint64_t HashDescription() const;

    /// Covers which registers are bound, but not how: no parameter types, visibilities or data flags.
    uint64_t HashBindings() const;

private:
    template <class SourceDesc>
    void Copy(const SourceDesc& desc);

    std::vector<RootParameter> parameters_;
    std::vector<DescriptorRange> ranges_;
    std::vector<StaticSampler> staticSamplers_;
    uint32_t flags_;
    bool hasDataFlags_;
};

} // namespace NUVRA
