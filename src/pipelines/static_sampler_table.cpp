/*
 * Turns a static sampler into hardware sampler state and returns the place of that state in a
 * shared store. The sampler is first widened to an ordinary sampler description, so that
 * WriteSampler can encode it.
 */
#include "pipelines/static_sampler_table.h"

#include "base/code_table.h"
#include "resources/border_color_table.h"
#include "resources/sampler.h"

#include <velna/root_signature_desc.h>

namespace NUVRA {
namespace {

SamplerDesc AsSamplerDesc(const StaticSampler& sampler)
{
    // Indexed by the static sampler's border colour code: 0 is transparent black, 1 opaque black
    // and 2 opaque white.
    static constexpr std::array<BorderColorTable::Color, 3> BorderColors{{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}}};
    return {
        .filter = sampler.filter,
        .addressU = TextureAddressMode{sampler.addressU},
        .addressV = TextureAddressMode{sampler.addressV},
        .addressW = TextureAddressMode{sampler.addressW},
        .mipLodBias = sampler.mipLodBias,
        .maxAnisotropy = sampler.maxAnisotropy,
        .comparisonFunc = sampler.comparisonFunc,
        .borderColor = Translate(BorderColors, sampler.borderColor),
        .minLod = sampler.minLod,
        .maxLod = sampler.maxLod,
    };
}

} // namespace

uint64_t StaticSamplerTable::FindOrAdd(const StaticSampler& sampler)
{
    // The lookup uses the encoded state, not the description it came from.
    SamplerState state;
    WriteSampler(borderColors_, AsSamplerDesc(sampler), &state);
    return states_.FindOrAdd(state);
}

} // namespace NUVRA
