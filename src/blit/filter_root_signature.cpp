/*
 * Expands a compact `FilterRootLayout` into the full root-signature description, all in the
 * constructor. Ranges, parameters and samplers go into the object's own vectors; the table
 * parameter points to the ranges, `desc_` to the other two vectors and `args_` to `desc_`, so each
 * stage has to be complete before the next takes its address. The two layout functions supply the
 * inputs from constant tables and share one point sampler.
 */
#include "blit/filter_root_signature.h"

#include <bit>

namespace NUVRA {
namespace {

constexpr uint32_t RootSignatureVersion1_1 = 2;
constexpr uint32_t AppendedToTable = 0xFFFFFFFF;
constexpr uint32_t ComparisonNever = 1;

constexpr DescriptorRangeType RangeTypes[] = {DescriptorRangeType::ShaderResource,
                                              DescriptorRangeType::UnorderedAccess};
/// Point, then linear, for minification, magnification and mips, and last anisotropic.
constexpr uint32_t Filters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55};
/// Address index 0 is wrap (1); the rest follow in order.
constexpr uint32_t FirstAddressMode = 1;

/// Every float, from the lowest to the highest.
const FilterSampler PointClampSampler{.filterIndex = 0,
                                      .addressIndices = {2, 2, 2},
                                      .maxAnisotropy = 1,
                                      .minLod = std::bit_cast<float>(0xFF7FFFFFu),
                                      .maxLod = std::bit_cast<float>(0x7F7FFFFFu),
                                      .shaderRegister = 0};

// Each range is appended to the one before, so the seven unordered-access views take table slots 0
// to 6 and the shader resource slot 7. Swapping the entries would move the slots but not the
// registers.
constexpr FilterRange AntiAliasRanges[] = {{1, 7, 0}, {0, 1, 0}};
constexpr FilterRange SharpenRanges[] = {{1, 2, 0}, {0, 2, 0}};

} // namespace

FilterRootSignature::FilterRootSignature(const FilterRootLayout& layout)
{
    for (const FilterRange& range : layout.ranges) {
        ranges_.push_back({.type = RangeTypes[range.typeIndex],
                           .descriptorCount = range.count,
                           .baseShaderRegister = range.baseRegister,
                           .registerSpace = 0,
                           .flags = 0,
                           .offsetInTable = AppendedToTable});
    }
    // `ranges_` must not grow after this: the table keeps its `data()` pointer, which a
    // reallocation would leave dangling.
    parameters_.push_back({.type = RootParameterType::DescriptorTable,
                           .table = {uint32_t(ranges_.size()), ranges_.data()},
                           .visibility = ShaderVisibility::All});
    // A count of 0 adds no parameter, which leaves the table as the only one.
    if (layout.rootConstants != 0) {
        parameters_.push_back(
            {.type = RootParameterType::Constants,
             .constants = {.shaderRegister = 0, .registerSpace = 0, .valueCount = layout.rootConstants},
             .visibility = ShaderVisibility::All});
    }
    for (const FilterSampler& sampler : layout.samplers) {
        // For `PointClampSampler`, filter index 0 picks 0x00 and address index 2 becomes 1 + 2 =
        // 3, which is clamp. `filterIndex` must stay below 9, the length of the table.
        samplers_.push_back({.filter = Filters[sampler.filterIndex],
                             .addressU = FirstAddressMode + sampler.addressIndices[0],
                             .addressV = FirstAddressMode + sampler.addressIndices[1],
                             .addressW = FirstAddressMode + sampler.addressIndices[2],
                             .mipLodBias = 0,
                             .maxAnisotropy = sampler.maxAnisotropy,
                             .comparisonFunc = ComparisonNever,
                             .borderColor = StaticBorderColor::TransparentBlack,
                             .minLod = sampler.minLod,
                             .maxLod = sampler.maxLod,
                             .shaderRegister = sampler.shaderRegister,
                             .registerSpace = 0,
                             .visibility = ShaderVisibility::All});
    }
    desc_ = {.parameterCount = uint32_t(parameters_.size()),
             .parameters = parameters_.data(),
             .staticSamplerCount = uint32_t(samplers_.size()),
             .staticSamplers = samplers_.data(),
             .flags = 0};
    args_ = {.version = RootSignatureVersion1_1, .desc = &desc_};
}

FilterRootLayout AntiAliasRootLayout()
{
    // The spans refer to constants of static storage, so the layout stays valid after the return.
    return {.ranges = AntiAliasRanges, .samplers = std::span(&PointClampSampler, 1)};
}

FilterRootLayout SharpenRootLayout()
{
    return {.ranges = SharpenRanges, .rootConstants = 1, .samplers = std::span(&PointClampSampler, 1)};
}

} // namespace NUVRA
