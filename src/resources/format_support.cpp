/*
 * Answers what a format may be used for from a table that is built at compile time and indexed by
 * the format's number. GetFormatSupport reads that table, while the queries for extended formats
 * and for multisample quality search short lists of their own. A change to one format may
 * therefore have to be made in more than one place. There is no mutable state, so the queries may
 * come in any order.
 */
#include "resources/format_support.h"

#include <algorithm>
#include <array>
#include <bit>

namespace NUVRA {
namespace {

using enum DxgiFormat;

constexpr auto FormatSupportTable = [] {
    using enum FormatSupport;
    constexpr Flags<FormatSupport> Target = RenderTarget | MultisampleRenderTarget | MultisampleLoad | Tiled;
    constexpr Flags<FormatSupport> SingleSampleColor = ShaderSample | RenderTarget | Blendable;
    constexpr Flags<FormatSupport> Color = Target | SingleSampleColor;
    constexpr Flags<FormatSupport> UnorderedAccess = UnorderedAccessWrite | UnorderedAccessRead;

    // LastQueryableFormat has a slot too, hence the + 1. A list below that named a higher format
    // would index past the end, which fails to compile because the lambda runs in a constant
    // expression.
    std::array<Flags<FormatSupport>, static_cast<size_t>(LastQueryableFormat) + 1> table;
    table.fill(NotSupported);
    // This assigns and does not add, so a format named in two lists would keep only what the later
    // list gives it.
    const auto give = [&](Flags<FormatSupport> support, std::initializer_list<DxgiFormat> formats) {
        for (const DxgiFormat format : formats) {
            table[static_cast<size_t>(format)] = support;
        }
    };
    give(Color | UnorderedAccess,
         {R32G32B32A32_FLOAT, R16G16B16A16_FLOAT, R8G8B8A8_UNORM, R32_FLOAT, R16_FLOAT, R8_UNORM, B8G8R8A8_UNORM});
    give(Target | UnorderedAccess,
         {R32G32B32A32_UINT, R32G32B32A32_SINT, R16G16B16A16_UINT, R16G16B16A16_SINT, R8G8B8A8_UINT, R8G8B8A8_SINT,
          R32_UINT, R32_SINT, R16_UINT, R16_SINT, R8_UINT, R8_SINT});
    give(Color,
         {R16G16B16A16_UNORM, R32G32_FLOAT, R10G10B10A2_UNORM, R11G11B10_FLOAT, R8G8B8A8_UNORM_SRGB, R16G16_FLOAT,
          R16G16_UNORM, R8G8_UNORM, R16_UNORM, A8_UNORM, B8G8R8X8_UNORM, B8G8R8A8_UNORM_SRGB, B8G8R8X8_UNORM_SRGB});
    give(Target | ShaderSample, {R16G16B16A16_SNORM, R8G8B8A8_SNORM, R16G16_SNORM, R8G8_SNORM, R16_SNORM, R8_SNORM});
    give(Target, {R32G32_UINT, R32G32_SINT, R10G10B10A2_UINT, R16G16_UINT, R16G16_SINT, R8G8_UINT, R8G8_SINT});
    give(Color | Display, {B5G6R5_UNORM, B5G5R5A1_UNORM, B4G4R4A4_UNORM});
    give(Tiled | MultisampleRenderTarget, {D32_FLOAT, D16_UNORM});
    give(SingleSampleColor | Tiled, {B8G8R8X8_TYPELESS});
    give(Tiled | ShaderSample,
         {R32_FLOAT_X8X24_TYPELESS, R24_UNORM_X8_TYPELESS, R9G9B9E5_SHAREDEXP, BC1_UNORM, BC1_UNORM_SRGB, BC2_UNORM,
          BC2_UNORM_SRGB, BC3_UNORM, BC3_UNORM_SRGB, BC4_UNORM, BC4_SNORM, BC5_UNORM, BC5_SNORM,
          R10G10B10_XR_BIAS_A2_UNORM, B8G8R8A8_TYPELESS, BC7_UNORM, BC7_UNORM_SRGB});
    give(SingleSampleColor | Overlay | UnorderedAccessWrite, {AYUV, NV12});
    give(ShaderSample | Overlay | UnorderedAccessWrite, {Y410, Y416, YUY2, Y210, Y216});
    give(SingleSampleColor | Overlay, {P010});
    // Unlike D32_FLOAT and D16_UNORM above, these two formats with stencil are not given Tiled.
    give(MultisampleRenderTarget, {D32_FLOAT_S8X24_UINT, D24_UNORM_S8_UINT});
    give(ShaderSample, {R32G32B32_FLOAT, R8G8_B8G8_UNORM, G8R8_G8B8_UNORM});
    return table;
}();

constexpr DxgiFormat ExtendedFormats[] = {R10G10B10A2_UNORM, R10G10B10A2_UINT, R11G11B10_FLOAT,
                                          B5G6R5_UNORM,      B5G5R5A1_UNORM,   B4G4R4A4_UNORM};

struct FormatRun {
    DxgiFormat first;
    DxgiFormat last;
};

// The runs include both ends and rely on the numeric order of DxgiFormat. They also take in
// typeless formats that have no multisample flag in the table above. The gap between
// B8G8R8X8_UNORM and B8G8R8A8_TYPELESS keeps R10G10B10_XR_BIAS_A2_UNORM out.
constexpr FormatRun MultisampledFormats[] = {
    {R32G32B32A32_TYPELESS, R32G32B32A32_SINT},
    {R16G16B16A16_TYPELESS, D32_FLOAT_S8X24_UINT},
    {R10G10B10A2_TYPELESS, D24_UNORM_S8_UINT},
    {R8G8_TYPELESS, A8_UNORM},
    {B5G6R5_UNORM, B8G8R8X8_UNORM},
    {B8G8R8A8_TYPELESS, B8G8R8X8_UNORM_SRGB},
    {B4G4R4A4_UNORM, B4G4R4A4_UNORM},
};

constexpr uint32_t MaxSampleCount = 16;

} // namespace

Flags<FormatSupport> GetFormatSupport(DxgiFormat format)
{
    // The comparison has to come before the lookup, since the table ends at LastQueryableFormat.
    return format <= LastQueryableFormat ? FormatSupportTable[static_cast<size_t>(format)]
                                         : FormatSupport::NotSupported;
}

bool IsExtendedFormat(DxgiFormat format)
{
    return std::ranges::count(ExtendedFormats, format) != 0;
}

uint32_t GetMultisampleQualityLevelCount(DxgiFormat format, uint32_t sampleCount)
{
    // Only 1, 2, 4, 8 and 16 pass. A count of 0 has no bit set and is turned away here, as are 3
    // and 32.
    if (!std::has_single_bit(sampleCount) || sampleCount > MaxSampleCount) {
        return 0;
    }
    const auto holdsFormat = [&](FormatRun run) { return run.first <= format && format <= run.last; };
    // One sample gives a level for whatever format is asked about, listed or not. BC1_UNORM thus
    // gives 1 for one sample and 0 for four, while R8G8B8A8_UNORM gives 1 for both.
    return sampleCount == 1 || std::ranges::any_of(MultisampledFormats, holdsFormat) ? 1 : 0;
}

} // namespace NUVRA
