/*
 * Translates a sampler description into the hardware's sampler state and stores it as a
 * descriptor. The state is built in steps that share it, and the filters must come before the
 * LODs, which read the mip filter back. The border colour comes last because it needs room in a
 * shared table.
 */
#include "resources/sampler.h"

#include "base/code_table.h"
#include "hw/lod.h"
#include "platform/extension_request.h"
#include "resources/border_color_table.h"

namespace NUVRA {
namespace {

using State = SamplerState;

constexpr uint32_t HighestAnisotropy = 16;
constexpr float LargestLodBias = 16;

TextureAddressing AddressingOf(TextureAddressMode mode)
{
    using enum TextureAddressing;
    // Indexed by the mode's value. The API's modes start at 1, so the extra first entry makes a
    // zeroed mode wrap.
    static constexpr std::array Codes{Wrap, Wrap, Mirror, Clamp, Border, MirrorOnce};
    return Translate(Codes, mode);
}

ShadowComparison ComparisonOf(uint32_t function)
{
    using enum ShadowComparison;
    static constexpr std::array Codes{Never, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always};
    return Translate(Codes, function);
}

void SetFilters(State& state, const SamplerDesc& desc)
{
    using namespace FilterBits;
    const bool anisotropic = (desc.filter & AnisotropicMask) == Anisotropic;
    state.Set(State::Anisotropic, anisotropic);
    state.Set(State::MipFilter, (desc.filter & MipMask) == MipLinear ? MipFilterMode::Linear : MipFilterMode::Point);

    // A limit of 1 falls back to the plain filters. A limit of 0 does not: it is clamped to 1 and
    // keeps the anisotropic ones.
    if (anisotropic && desc.maxAnisotropy != 1) {
        const uint32_t ratio = std::clamp(desc.maxAnisotropy, 1u, HighestAnisotropy);
        state.Set(State::MinFilter, TexelFilter::Anisotropic).Set(State::MagFilter, TexelFilter::Anisotropic);
        // Codes go in steps of two and odd ratios round up: 2 gives 0, 5 and 6 both give 2, and 16
        // gives 7.
        state.Set(State::MaxAnisotropy, (ratio - 1) / 2);
    } else {
        state.Set(State::MinFilter, (desc.filter & MinMask) == MinLinear ? TexelFilter::Linear : TexelFilter::Point);
        state.Set(State::MagFilter, (desc.filter & MagMask) == MagLinear ? TexelFilter::Linear : TexelFilter::Point);
    }
}

void SetReduction(State& state, const SamplerDesc& desc)
{
    const FilterReduction reduction{
        static_cast<int>((desc.filter & FilterBits::ReductionMask) >> FilterBits::ReductionShift)};
    // Relies on the order of the enumeration, where minimum and maximum come after the other
    // reductions.
    state.Set(State::Reduction, reduction).Set(State::MinMaxReduction, reduction >= FilterReduction::Minimum);
    state.Set(State::ShadowFunction,
              reduction == FilterReduction::Comparison ? ComparisonOf(desc.comparisonFunc) : ShadowComparison::Always);
}

void SetLods(State& state, const SamplerDesc& desc)
{
    int32_t maxLod = FixedPointLod(ClampLod(desc.maxLod));
    // A point mip filter takes the nearest level, so a limit below the half must not let it reach the next one.
    if (state.Get<MipFilterMode>(State::MipFilter) == MipFilterMode::Point && maxLod % LodOne < LodOne / 2) {
        // With a point filter, 2.25 becomes 2, while 2.5 stays as it is.
        maxLod -= maxLod % LodOne;
    }
    state.Set(State::MinLod, FixedPointLod(ClampLod(desc.minLod))).Set(State::MaxLod, maxLod);
    state.Set(State::LodBias, FixedPointLod(ClampLod(desc.mipLodBias, -LargestLodBias, LargestLodBias)));
}

uint32_t TakeExtensionBits()
{
    // Taking clears the request, so its bits reach this one sampler and not the next.
    const auto request = ExtensionRequestSlot::Take(ExtensionFunction::Sampler, ExtensionFunction::LegacySampler);
    if (!request) {
        return 0;
    }
    // The two requests have different payloads, so the function decides which one is read.
    return request->Function() == ExtensionFunction::Sampler ? request->Payload<ExtensionSampler>().bits
                                                             : request->Payload<ExtensionLegacySampler>().bits;
}

} // namespace

SamplerState BuildSamplerState(const SamplerDesc& desc)
{
    State state = State::Initial();
    state.Set(State::AddressU, AddressingOf(desc.addressU));
    state.Set(State::AddressV, AddressingOf(desc.addressV));
    state.Set(State::AddressW, AddressingOf(desc.addressW));
    SetFilters(state, desc);
    SetReduction(state, desc);
    SetLods(state, desc);
    state.Set(State::ClampMagnifiedLod, true).Set(State::CoordinateRounding, State::RoundAllCoordinates);
    return state.Set(State::ExtensionBits, TakeExtensionBits());
}

void WriteSampler(BorderColorTable& borderColors, const SamplerDesc& desc, void* descriptor)
{
    State state = BuildSamplerState(desc);
    // Stored before the colour is looked up, so that the descriptor is already complete but for
    // its colour if the table has no room.
    Store(descriptor, state);
    if (desc.UsesBorder()) {
        Store(descriptor, state.Set(State::BorderColorOffset, borderColors.FindOrAdd(desc.borderColor)));
    }
}

} // namespace NUVRA
