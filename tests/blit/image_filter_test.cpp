#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/resource.h"
#include "tests/support/test_device.h"

#include <velna/ddi_barriers.h>

#include <cmath>

namespace NUVRA {
namespace {

struct FilterSettings {
    uint32_t antiAlias = 0;
    uint32_t sharpen = 0;
    uint32_t strength = 0;
};

const sim::Adapter& Configured(const sim::Adapter& adapter, FilterSettings filters)
{
    AdapterSettings& settings = ObjectOf(adapter.Get()).Context().settings;
    settings.antiAliasingFilterEnable = filters.antiAlias;
    settings.sharpeningFilterEnable = filters.sharpen;
    settings.sharpeningStrength = filters.strength;
    return adapter;
}

/// A device made with the filter settings, and a queue.
struct FilteredDevice {
    explicit FilteredDevice(FilterSettings filters) : device(Configured(adapter, filters)) {}

    Device& Driver() const { return ObjectOf(device.Get()); }

    /// A back buffer of RGBA texels with 8 bits to a channel.
    sim::Resource BackBuffer(uint32_t width, uint32_t height, DxgiFormat format = DxgiFormat::R8G8B8A8_UNORM,
                             uint16_t slices = 1, uint32_t samples = 1) const
    {
        return sim::Texture(device,
                            {.format = format,
                             .width = width,
                             .height = height,
                             .depthOrArraySize = slices,
                             .sampleCount = samples,
                             .flags = ResourceFlag::AllowRenderTarget},
                            sim::PresentableHeap);
    }

    /// Hands the image over for presentation from the render-target state, and runs the list.
    void Present(const sim::Resource& image) const
    {
        sim::CommandList list(allocator);
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
        list.Close();
        gpu.Log().Clear();
        queue.Execute({list});
    }

    sim::Adapter adapter;
    sim::Device device;
    sim::CommandQueue queue{device};
    sim::CommandAllocator allocator{device};
    sim::Gpu& gpu = device.runtime.Scheduler().gpu;
};

using Image = std::vector<std::byte>;

/// RGBA, 8 bits to a channel, from a function of the pixel that gives the grey level.
template <class Level>
Image Grey(uint32_t width, uint32_t height, Level level)
{
    Image image(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto value = static_cast<std::byte>(level(x, y));
            std::byte* texel = &image[(size_t{y} * width + x) * 4];
            texel[0] = texel[1] = texel[2] = value;
            texel[3] = std::byte{0xFF};
        }
    }
    return image;
}

uint32_t Red(const Image& image, uint32_t width, uint32_t x, uint32_t y)
{
    return std::to_integer<uint32_t>(image[(size_t{y} * width + x) * 4]);
}

TEST(ImageFilterTest, WithTheDefaultSettingsClosingAListFiltersNothing)
{
    const FilteredDevice device({});
    EXPECT_FALSE(device.Driver().antiAliasFilter);
    EXPECT_FALSE(device.Driver().sharpenFilter);
    const sim::Resource image = device.BackBuffer(56, 56);
    EXPECT_FALSE(ObjectOf(image.Get()).filterStates.antiAlias);
    const Image before = Grey(56, 56, [](uint32_t x, uint32_t y) { return x > y ? 255 : 0; });
    image.WriteTexels(before);

    device.Present(image);

    EXPECT_TRUE(device.gpu.Log().launches.empty());
    EXPECT_EQ(image.Texels(), before);
}

TEST(ImageFilterTest, ABlackImageComesOutUnchangedAndLeavesTheCountersEmpty)
{
    const FilteredDevice device({.antiAlias = 2});
    const sim::Resource image = device.BackBuffer(56, 56);
    const Image black = Grey(56, 56, [](uint32_t, uint32_t) { return 0; });
    image.WriteTexels(black);

    device.Present(image);

    EXPECT_FALSE(device.gpu.Log().launches.empty());
    EXPECT_EQ(image.Texels(), black);
    const uint64_t counters = ObjectOf(device.Driver().antiAliasFilter->CounterBuffer()).GpuAddress();
    const auto words = device.gpu.Bus().Read<std::array<uint32_t, 16>>(counters);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[8], 0u);
    EXPECT_EQ(words[12], 0u);
}

TEST(ImageFilterTest, AHardDiagonalStaircaseIsSmoothed)
{
    const FilteredDevice device({.antiAlias = 2});
    constexpr uint32_t Size = 56;
    const sim::Resource image = device.BackBuffer(Size, Size);
    // White above a line that falls one pixel for every four across.
    const Image stairs = Grey(Size, Size, [](uint32_t x, uint32_t y) { return y * 4 < x + 8 ? 255 : 0; });
    image.WriteTexels(stairs);

    device.Present(image);

    const Image after = image.Texels();
    uint32_t changed = 0;
    for (uint32_t y = 0; y < Size; ++y) {
        for (uint32_t x = 0; x < Size; ++x) {
            changed += Red(after, Size, x, y) != Red(stairs, Size, x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 0u);
}

} // namespace
} // namespace NUVRA
