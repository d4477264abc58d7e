#include "base/bytes.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "tests/support/blit_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

class ResolveTest : public BlitTest {
protected:
    sim::Resource Multisampled(DxgiFormat format, uint32_t samples, Flags<ResourceFlag> flags)
    {
        return sim::Texture(device,
                            {.format = format, .width = 16, .height = 8, .sampleCount = samples, .flags = flags});
    }

    void Resolve(const sim::Resource& destination, const sim::Resource& source, DxgiFormat format)
    {
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ResourceResolveSubresource>(destination.Get(), 0, source.Get(), 0, format);
        });
    }
};

TEST_F(ResolveTest, AverageIsTheMeanOfTheSamples)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    std::array<Bytes, 4> samples;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        samples[sample] = Noise(16 * 8 * 4, sample + 10);
        source.WriteTexels(samples[sample], {.sample = sample});
    }
    Resolve(target, source, R8G8B8A8_UNORM);

    const bool hasAux = ObjectOrNull(source.Get())->auxFlags.Has(AuxFlag::Multisample);
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{hasAux ? 89u : 41u, 16, 8, 0xC7}}));
    const Bytes resolved = target.Texels();
    ASSERT_EQ(resolved.size(), samples[0].size());
    for (size_t at = 0; at < resolved.size(); ++at) {
        uint32_t sum = 0;
        for (const Bytes& sample : samples) {
            sum += std::to_integer<uint32_t>(sample[at]);
        }
        const double mean = sum / 4.0;
        ASSERT_NEAR(std::to_integer<uint32_t>(resolved[at]), mean, 1.0) << at;
    }
}

TEST_F(ResolveTest, WholeResolveGoesToTheMipOfTheDestination)
{
    const auto source = Multisampled(R32_FLOAT, 2, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R32_FLOAT, .width = 32, .height = 16, .mipLevels = 2});
    const Bytes top = Scramble(target, {.mip = 0});
    for (uint32_t sample = 0; sample < 2; ++sample) {
        Bytes texels(16 * 8 * 4);
        for (size_t at = 0; at < texels.size(); at += 4) {
            Store(&texels[at], sample == 0 ? 1.0f : 3.0f);
        }
        source.WriteTexels(texels, {.sample = sample});
    }
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 1, source.Get(), 0, R32_FLOAT);
    });
    EXPECT_EQ(InternalDraws().at(0).width, 16u);
    const Bytes mip = target.Texels({.mip = 1});
    for (size_t at = 0; at < mip.size(); at += 4) {
        ASSERT_EQ(Load<float>(&mip[at]), 2.0f) << at;
    }
    EXPECT_TRUE(SameBytes(target.Texels({.mip = 0}), top));
}

TEST_F(ResolveTest, SingleSampleSourceIsCopied)
{
    const auto source = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const Bytes data = Scramble(source);
    Resolve(target, source, R32_UINT);
    EXPECT_TRUE(SameBytes(target.Texels(), data));
}

TEST_F(ResolveTest, WithoutAKernelNothingIsRecorded)
{
    const auto integers = Multisampled(R32_UINT, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(target.Get(), 0, integers.Get(), 0, R32_UINT),
                  E_INVALIDARG);
        EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(target.Get(), 0, integers.Get(), 0, DxgiFormat{200}),
                  E_INVALIDARG);
    });
    EXPECT_TRUE(executed.draws.empty());
}

TEST_F(ResolveTest, RegionTakesTheMaximumAtItsPlace)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    const Bytes before = Scramble(target);
    std::array<Bytes, 4> samples;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        samples[sample] = Noise(16 * 8 * 4, sample + 20);
        source.WriteTexels(samples[sample], {.sample = sample});
    }
    const SourceRect rectangle{2, 2, 10, 6}, reversed{10, 2, 2, 6};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 4, 1, source.Get(), 0, &rectangle,
                                                              R8G8B8A8_UNORM, 2);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, &reversed,
                                                              R8G8B8A8_UNORM, 2);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, nullptr,
                                                              R8G8B8A8_UNORM, 4);
    });
    EXPECT_EQ(executed.draws.size(), 1u);
    Bytes expected = before;
    for (uint32_t y = 2; y < 6; ++y) {
        for (uint32_t x = 2; x < 10; ++x) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                std::byte most{};
                for (const Bytes& sample : samples) {
                    most = std::max(most, sample[(y * 16 + x) * 4 + channel]);
                }
                expected[((y - 1) * 16 + x + 2) * 4 + channel] = most;
            }
        }
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

TEST_F(ResolveTest, RegionOfOneSampleIsCopied)
{
    const auto source = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const Bytes data = Scramble(source), before = Scramble(target);
    const SourceRect rectangle{0, 0, 3, 2};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 5, 5, source.Get(), 0, &rectangle,
                                                              R32_UINT, 0);
    });
    Bytes expected = before;
    for (uint32_t y = 0; y < 2; ++y) {
        std::copy_n(&data[y * 16 * 4], 12, &expected[((y + 5) * 16 + 5) * 4]);
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

} // namespace
} // namespace NUVRA
