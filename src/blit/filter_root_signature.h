#pragma once

#include <velna/ddi_root_signatures.h>

#include <array>
#include <span>
#include <vector>

// The image filters describe their root signatures in a few numbers, and this turns them into the layout that the
// root-signature entries read.

namespace NUVRA {

/// `typeIndex` 0 is shader resources, 1 unordered access.
struct FilterRange {
    uint32_t typeIndex;
    uint32_t count;
    uint32_t baseRegister;
};

/// `filterIndex` counts the filters of no comparison from point to anisotropic; an address index counts the address
/// modes from wrap.
struct FilterSampler {
    uint32_t filterIndex;
    std::array<uint32_t, 3> addressIndices;
    uint32_t maxAnisotropy;
    float minLod;
    float maxLod;
    uint32_t shaderRegister;
};

/// One descriptor table as parameter 0, and with `rootConstants` above 0 that many constants at b0 as parameter 1.
struct FilterRootLayout {
    std::span<const FilterRange> ranges;
    uint32_t rootConstants = 0;
    std::span<const FilterSampler> samplers;
};

/// The built description, which points into itself.
class FilterRootSignature {
public:
    explicit FilterRootSignature(const FilterRootLayout& layout);
    FilterRootSignature(const FilterRootSignature&) = delete;
    FilterRootSignature& operator=(const FilterRootSignature&) = delete;

    const RootSignatureArgs& Args() const { return args_; }

private:
    std::vector<DescriptorRange> ranges_;
    std::vector<RootParameter> parameters_;
    std::vector<StaticSampler> samplers_;
    RootSignatureDesc desc_{};
    RootSignatureArgs args_{};
};

/// Seven unordered-access views from u0 and the image at t0, and a point sampler at s0 that nothing samples through.
FilterRootLayout AntiAliasRootLayout();
/// Two unordered-access views from u0, two shader-resource views from t0, the strength at b0, and the same sampler.
FilterRootLayout SharpenRootLayout();

} // namespace NUVRA
