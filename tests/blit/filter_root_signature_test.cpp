#include "blit/filter_root_signature.h"
#include "tests/support/test_device.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using FilterRootSignatureTest = DeviceTest;

void ExpectPointClampSampler(const RootSignatureDesc& desc)
{
    ASSERT_EQ(desc.staticSamplerCount, 1u);
    const StaticSampler& sampler = desc.staticSamplers[0];
    EXPECT_EQ(sampler.filter, 0u);
    EXPECT_EQ(sampler.addressU, 3u);
    EXPECT_EQ(sampler.addressV, 3u);
    EXPECT_EQ(sampler.addressW, 3u);
    EXPECT_EQ(sampler.mipLodBias, 0.0f);
    EXPECT_EQ(sampler.maxAnisotropy, 1u);
    EXPECT_EQ(sampler.comparisonFunc, 1u);
    EXPECT_EQ(sampler.borderColor, StaticBorderColor::TransparentBlack);
    EXPECT_EQ(std::bit_cast<uint32_t>(sampler.minLod), 0xFF7FFFFFu);
    EXPECT_EQ(std::bit_cast<uint32_t>(sampler.maxLod), 0x7F7FFFFFu);
    EXPECT_EQ(sampler.shaderRegister, 0u);
    EXPECT_EQ(sampler.registerSpace, 0u);
    EXPECT_EQ(sampler.visibility, ShaderVisibility::All);
}

std::vector<std::tuple<DescriptorRangeType, uint32_t, uint32_t>> RangesOf(const RootParameter& parameter)
{
    std::vector<std::tuple<DescriptorRangeType, uint32_t, uint32_t>> ranges;
    for (uint32_t i = 0; i < parameter.table.rangeCount; ++i) {
        const DescriptorRange& range = parameter.table.ranges[i];
        EXPECT_EQ(range.registerSpace, 0u);
        EXPECT_EQ(range.flags, 0u);
        EXPECT_EQ(range.offsetInTable, 0xFFFFFFFFu);
        ranges.emplace_back(range.type, range.descriptorCount, range.baseShaderRegister);
    }
    return ranges;
}

TEST_F(FilterRootSignatureTest, AntiAliasingTableHoldsSevenWritableViewsAndTheImage)
{
    const FilterRootSignature signature(AntiAliasRootLayout());
    const RootSignatureDesc& desc = *signature.Args().desc;
    ASSERT_EQ(desc.parameterCount, 1u);
    EXPECT_EQ(desc.parameters[0].type, RootParameterType::DescriptorTable);
    EXPECT_EQ(desc.parameters[0].visibility, ShaderVisibility::All);
    EXPECT_THAT(RangesOf(desc.parameters[0]),
                testing::ElementsAre(std::tuple(DescriptorRangeType::UnorderedAccess, 7u, 0u),
                                     std::tuple(DescriptorRangeType::ShaderResource, 1u, 0u)));
    ExpectPointClampSampler(desc);
    EXPECT_EQ(desc.flags, 0u);
    EXPECT_EQ(signature.Args().version, 2u) << "the runtime's number for version 1.1";
}

TEST_F(FilterRootSignatureTest, SharpeningAddsItsStrengthAsOneConstant)
{
    const FilterRootSignature signature(SharpenRootLayout());
    const RootSignatureDesc& desc = *signature.Args().desc;
    ASSERT_EQ(desc.parameterCount, 2u);
    EXPECT_THAT(RangesOf(desc.parameters[0]),
                testing::ElementsAre(std::tuple(DescriptorRangeType::UnorderedAccess, 2u, 0u),
                                     std::tuple(DescriptorRangeType::ShaderResource, 2u, 0u)));
    const RootParameter& strength = desc.parameters[1];
    EXPECT_EQ(strength.type, RootParameterType::Constants);
    EXPECT_EQ(strength.constants.shaderRegister, 0u);
    EXPECT_EQ(strength.constants.registerSpace, 0u);
    EXPECT_EQ(strength.constants.valueCount, 1u);
    EXPECT_EQ(strength.visibility, ShaderVisibility::All);
    ExpectPointClampSampler(desc);
}

TEST_F(FilterRootSignatureTest, TranslatesEachFilterAndAddressIndex)
{
    const uint32_t filters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55};
    for (uint32_t index = 0; index < 9; ++index) {
        const FilterSampler sampler{.filterIndex = index, .addressIndices = {0, 1, 4}, .shaderRegister = 3};
        const FilterRootSignature signature(FilterRootLayout{.samplers = std::span(&sampler, 1)});
        const StaticSampler& built = signature.Args().desc->staticSamplers[0];
        EXPECT_EQ(built.filter, filters[index]);
        EXPECT_EQ(std::tuple(built.addressU, built.addressV, built.addressW), std::tuple(1u, 2u, 5u));
        EXPECT_EQ(built.shaderRegister, 3u);
    }
}

TEST_F(FilterRootSignatureTest, DriverTakesBothSignatures)
{
    for (const FilterRootLayout& layout : {AntiAliasRootLayout(), SharpenRootLayout()}) {
        const FilterRootSignature signature(layout);
        const sim::PrivateMemory memory(device.Call<DeviceSlot::CalcPrivateRootSignatureSizeV2>(&signature.Args()));
        ASSERT_EQ(
            device.Try<DeviceSlot::CreateRootSignatureV2>(&signature.Args(), RootSignatureHandle{memory.Record()}),
            S_OK);
        device.Call<DeviceSlot::DestroyRootSignature>(RootSignatureHandle{memory.Record()});
    }
}

} // namespace
} // namespace NUVRA
