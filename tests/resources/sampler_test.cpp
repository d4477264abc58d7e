/*
 * Writes samplers into a one-slot descriptor heap and compares the four dwords that come out.
 * Border colours are found through the offset in dword 2, so those checks go on to read simulated
 * GPU memory. A parked extension request alters the next sampler written and is used up by it,
 * which makes the order of writes matter.
 */
#include "base/bytes.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/extension.h"
#include "tests/resources/resource_fixture.h"
#include "tests/support/failure_sweep.h"

#include <cmath>

namespace NUVRA {
namespace {

using enum TextureAddressMode;
using Dwords = std::array<uint32_t, 4>;

class SamplerTest : public ResourceTest {
protected:
    Dwords Written(const SamplerDesc& desc) { return Load<Dwords>(heap.Write(0, desc)); }

    sim::DescriptorHeap heap{device, DescriptorHeapType::Sampler, 1};
};

// LODs have 8 fraction bits and are held between 0 and 14: a minimum of 1.5 is 0x180 from bit 20
// of dword 1, a maximum of 3 is 0x300 from bit 8. A point mip filter takes 3.25 down to 3. The
// anisotropy code starts at bit 19 of dword 3, where 3 gives 1 and 99 is held at 7; a maximum of 1
// also changes the filter bits in dword 0, while 0 does not.
TEST_F(SamplerTest, EncodesFiltersAddressingAndLods)
{
    const std::pair<SamplerDesc, Dwords> cases[] = {
        {{.maxLod = 14}, {0x00100000, 0x000E0003, 1, 0x0007E000}},
        {{.filter = 0x11, .addressU = Mirror, .addressV = Clamp, .addressW = MirrorOnce},
         {0x00304000, 3, 1, 0x0007E055}},
        {{.filter = 0x04, .addressU = TextureAddressMode{9}}, {0x00120000, 3, 1, 0x0007E000}},
        {{.filter = 0x55, .maxAnisotropy = 99}, {0x00348001, 3, 1, 0x003FE000}},
        {{.filter = 0x55, .maxAnisotropy = 3}, {0x00348001, 3, 1, 0x000FE000}},
        {{.filter = 0x55, .maxAnisotropy = 0}, {0x00348001, 3, 1, 0x0007E000}},
        {{.filter = 0x55, .maxAnisotropy = 1}, {0x00324001, 3, 1, 0x0007E000}},
        {{.filter = 0x180, .comparisonFunc = 2}, {0x00100000, 3, 1, 0x00C7E200}},
        {{.mipLodBias = -0.5f, .minLod = 1.5f, .maxLod = 3.25f}, {0x00103F00, 0x18030003, 1, 0x0007E000}},
        {{.mipLodBias = 16, .minLod = -3, .maxLod = 3.75f}, {0x00102000, 0x0003C003, 1, 0x0007E000}},
        // Half a level is as far as a point mip filter rounds, so it stays.
        {{.maxLod = 3.5f}, {0x00100000, 0x00038003, 1, 0x0007E000}},
        {{.filter = 0x01, .minLod = NAN, .maxLod = 3.25f}, {0x00300000, 0x00034003, 1, 0x0007E000}},
        {{.minLod = 100, .maxLod = INFINITY}, {0x00100000, 0xE00E0003, 1, 0x0007E000}},
    };
    for (const auto& [desc, expected] : cases) {
        EXPECT_EQ(Written(desc), expected);
    }

    // Indexed by comparison function; 9, past the last one, encodes like 0.
    const uint32_t comparisonCodes[] = {0, 0, 4, 6, 2, 7, 3, 5, 1, 0};
    for (uint32_t function = 0; function < std::size(comparisonCodes); ++function) {
        EXPECT_EQ(Written({.filter = 0x80, .comparisonFunc = function}),
                  (Dwords{0x00100000, comparisonCodes[function] << 1 | 1, 1, 0x0047E000}));
    }

    const SamplerArgs empty{};
    EXPECT_EQ(device.Try<DeviceSlot::CreateSampler>(&empty, heap.Cpu()), E_INVALIDARG);
}

TEST_F(SamplerTest, EqualBorderColorsShareOneCopyAfterThePresets)
{
    using Color = std::array<float, 4>;
    // One border axis is enough to store the colour. Offsets are multiples of 64, which leaves the
    // low six bits of dword 2 to other fields.
    const auto offsetOf = [&](const Color& color) {
        return Written({.addressW = Border, .borderColor = color})[2] & ~0x3Fu;
    };
    const uint64_t dynamicStateBase = Driver().Memory().Range(AddressRangeId::DynamicState).start;
    const auto colorAt = [&](uint32_t offset) {
        return Load<Color>(runtime.memory.Translate(dynamicStateBase + offset).data());
    };

    const uint32_t first = offsetOf({0, 0, 0, 1});
    // Sixteen entries of 64 bytes lie ahead of the first new colour; the next check reads entry
    // 13, a preset.
    EXPECT_EQ(first % 4096, 16u * 64);
    EXPECT_EQ(colorAt(first - 3 * 64), (Color{1, 0, 1, 1}));
    // Colours match by their bits, not by value: -0.0 equals 0.0 as a float but gets an entry of
    // its own.
    EXPECT_EQ(offsetOf({-0.0f, 0, 0, 1}), first + 64);
    // These 199 colours need 12736 bytes, more than 4096 hold, and the first offset must survive
    // that.
    for (float red = 1; red < 200; ++red) {
        ASSERT_EQ(colorAt(offsetOf({red, 2, 3, 4})), (Color{red, 2, 3, 4}));
    }
    EXPECT_EQ(offsetOf({0, 0, 0, 1}), first);
}

TEST_F(SamplerTest, ConsumesAParkedRequestOfEitherForm)
{
    const sim::Resource channel = sim::ExtensionChannel(device);
    sim::SendExtension(channel, ExtensionFunction{10003}, 48, std::array{0, 0, 2, 0});
    // The request adds 8 to dword 2, and the next sampler is plain again because the request was
    // taken.
    EXPECT_EQ(Written({})[2], 9u);
    EXPECT_EQ(Written({})[2], 1u);
    sim::SendExtension(channel, ExtensionFunction{6}, 56, std::array{0, 0, 2, 0, 5});
    EXPECT_EQ(Written({})[2], 5u);
}

// Dword 2 is 1 when it carries no colour offset, so another value shows that the border colour was
// stored.
TEST(SamplerFailureTest, AFullBorderColorStoreLeaksNothing)
{
    SweepFailures([](sim::Device& device) {
        const sim::DescriptorHeap heap(device, DescriptorHeapType::Sampler, 1);
        for (float red = 0; red < 50; ++red) {
            EXPECT_NE(Load<Dwords>(heap.Write(0, SamplerDesc{.addressU = Border, .borderColor{red}}))[2], 1u);
        }
    });
}

} // namespace
} // namespace NUVRA
