#include "base/bytes.h"
#include "blit/filter_objects.h"
#include "blit/filter_root_signature.h"
#include "commands/command_list.h"
#include "data/filter_shaders.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "entry/filter_tables.h"
#include "pipelines/root_signature.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/common/shader_image.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/residency.h"
#include "sim/runtime/resource.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/test_device.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_signatures.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>

namespace NUVRA {
namespace {

struct FilterSettings {
    uint32_t antiAlias = 0;
    uint32_t sharpen = 0;
    uint32_t strength = 0;
    /// Gives R10G10B10A2_UNORM typed stores of its own format.
    bool extendedFormats = false;
};

const sim::Adapter& Configured(const sim::Adapter& adapter, FilterSettings filters)
{
    AdapterSettings& settings = ObjectOf(adapter.Get()).Context().settings;
    settings.antiAliasingFilterEnable = filters.antiAlias;
    settings.sharpeningFilterEnable = filters.sharpen;
    settings.sharpeningStrength = filters.strength;
    settings.extendedFormats = filters.extendedFormats;
    return adapter;
}

/// A device made with the filter settings, and a queue.
struct FilteredDevice {
    explicit FilteredDevice(FilterSettings filters) : device(Configured(adapter, filters)) {}

    Device& Driver() const { return ObjectOf(device.Get()); }

    /// A back buffer of RGBA texels with 8 bits to a channel.
    sim::Resource BackBuffer(uint32_t width, uint32_t height, DxgiFormat format = DxgiFormat::R8G8B8A8_UNORM,
                             uint16_t slices = 1, uint32_t samples = 1, uint16_t mips = 1) const
    {
        return sim::Texture(device,
                            {.format = format,
                             .width = width,
                             .height = height,
                             .depthOrArraySize = slices,
                             .mipLevels = mips,
                             .sampleCount = samples,
                             .flags = ResourceFlag::AllowRenderTarget},
                            sim::PresentableHeap);
    }

    /// Hands the image over for presentation from the render-target state, `times` times, and runs the list.
    void Present(const sim::Resource& image, uint32_t times = 1) const
    {
        sim::CommandList list(allocator);
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        const BarrierRecordV2 back{.type = BarrierType::Transition,
                                   .transition = {image.Get(), AllSubresources, 0, 0x4}};
        for (uint32_t i = 0; i < times; ++i) {
            if (i != 0) {
                list.Call<ListSlot::ResourceBarrierV2>(1u, &back);
            }
            list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
        }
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

/// A launch of one of the filters' shaders, by its number among them.
struct FilterLaunch {
    uint32_t shader;
    std::array<uint32_t, 3> groups; ///< Of a direct launch only.
    bool indirect;

    friend bool operator==(const FilterLaunch&, const FilterLaunch&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FilterLaunch& launch)
    {
        out << "shader " << launch.shader;
        if (launch.indirect) {
            return out << " indirect";
        }
        return out << " (" << launch.groups[0] << ", " << launch.groups[1] << ", " << launch.groups[2] << ")";
    }
};

FilterLaunch Direct(uint32_t shader, std::array<uint32_t, 3> groups)
{
    return {shader, groups, false};
}

FilterLaunch Indirect(uint32_t shader)
{
    return {shader, {}, true};
}

/// The launches of the last run that ran a shader of `shaders`.
template <size_t N>
std::vector<FilterLaunch> LaunchesOf(const sim::Gpu& gpu, const std::array<ShaderSource, N>& shaders)
{
    std::vector<FilterLaunch> launches;
    for (const sim::GpuLaunch& launch : gpu.Log().launches) {
        const auto image = gpu.Bus().Read<sim::ShaderImageHeader>(launch.kernelAddress);
        for (uint32_t i = 0; i < N; ++i) {
            if (image.tag == sim::ShaderImageHeader::Tag &&
                image.sourceDigest == sim::SourceDigest(shaders[i].text, sim::SourceDigest(shaders[i].defines))) {
                const bool indirect = launch.command.Get(ComputeLaunchCommand::Indirect) != 0;
                launches.push_back({i, indirect ? std::array<uint32_t, 3>{} : launch.groups, indirect});
            }
        }
    }
    return launches;
}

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

    // However often the list hands it over, the image is filtered once.
    device.Present(image, 2);

    EXPECT_THAT(LaunchesOf(device.gpu, AntiAliasShaders), ElementsAre(Direct(0, {2, 2, 1}), Direct(7, {2, 1, 1}),
                                                                      Indirect(1), Direct(7, {1, 2, 1}), Indirect(3)));
    EXPECT_EQ(image.Texels(), black);
    const uint64_t counters = ObjectOf(device.Driver().antiAliasFilter->CounterBuffer()).GpuAddress();
    const auto words = device.gpu.Bus().Read<std::array<uint32_t, 16>>(counters);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[8], 0u);
    EXPECT_EQ(words[12], 0u);
}

TEST(ImageFilterTest, OnlyA3dListFiltersTheImagesItHandsOver)
{
    for (const EngineKind kind : {EngineKind::Compute, EngineKind::Copy}) {
        SCOPED_TRACE(static_cast<uint32_t>(kind));
        const FilteredDevice device({.antiAlias = 2, .sharpen = 1});
        const sim::Resource image = device.BackBuffer(8, 8);
        const Image dot = Grey(8, 8, [](uint32_t x, uint32_t y) { return x == 3 && y == 3 ? 255 : 0; });
        image.WriteTexels(dot);
        const sim::CommandQueue queue(device.device, {.engineKind = kind});
        const sim::CommandList list(device.allocator, {.engineKind = kind});
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
        list.Close();
        device.gpu.Log().Clear();
        queue.Execute({list});

        EXPECT_TRUE(LaunchesOf(device.gpu, AntiAliasShaders).empty());
        EXPECT_TRUE(LaunchesOf(device.gpu, SharpenShaders).empty());
        EXPECT_EQ(image.Texels(), dot);
        // The list keeps the image until it is reset or destroyed.
        EXPECT_TRUE(ObjectOf(list.Get()).trackedResources.contains(&ObjectOf(image.Get())));
    }
}

// The filters hand the image back with barriers of their own, which must not track it again while they run.
TEST(ImageFilterTest, AHandOverWhileTheFiltersRunTracksNothing)
{
    const FilteredDevice device({.antiAlias = 2, .sharpen = 1});
    const sim::Resource image = device.BackBuffer(8, 8);
    const sim::CommandList list(device.allocator);
    CommandList& inside = ObjectOf(list.Get());
    const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                   .transition = {image.Get(), AllSubresources, 0x4, 0}};
    inside.filtersRunning = true;
    list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
    EXPECT_TRUE(inside.trackedResources.empty());
    inside.filtersRunning = false;
    list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
    list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
    EXPECT_EQ(inside.trackedResources.size(), 1u);
    list.Close();
}

/// How much of each column, or of each row, is white, in pixels.
std::vector<double> Coverage(const Image& image, uint32_t size, bool columns)
{
    std::vector<double> coverage(size);
    for (uint32_t i = 0; i < size; ++i) {
        for (uint32_t j = 0; j < size; ++j) {
            coverage[i] += (columns ? Red(image, size, i, j) : Red(image, size, j, i)) / 255.0;
        }
    }
    return coverage;
}

/// The mean distance of `values` from the straight line fitted to `reference`, over [first, last).
double MeanDistanceFromLine(const std::vector<double>& reference, const std::vector<double>& values, size_t first,
                            size_t last)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(last - first);
    for (size_t x = first; x < last; ++x) {
        sx += x;
        sy += reference[x];
        sxx += double(x) * x;
        sxy += x * reference[x];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - slope * sx) / n;
    double distance = 0;
    for (size_t x = first; x < last; ++x) {
        distance += std::abs(values[x] - (offset + slope * x));
    }
    return distance / n;
}

TEST(ImageFilterTest, AHardDiagonalStaircaseIsSmoothed)
{
    // An odd size, so that the last pixels share their quads with pixels outside the image.
    constexpr uint32_t Size = 57;
    for (const bool shallow : {true, false}) {
        SCOPED_TRACE(shallow ? "shallow" : "steep");
        const FilteredDevice device({.antiAlias = 2});
        const sim::Resource image = device.BackBuffer(Size, Size);
        // White on one side of a line that moves one pixel for every eight along it.
        const Image stairs = Grey(
            Size, Size, [&](uint32_t x, uint32_t y) { return (shallow ? y * 8 < x + 20 : x * 8 < y + 20) ? 255 : 0; });
        image.WriteTexels(stairs);

        device.Present(image);

        // Away from the borders, the white across the edge follows the straight line that the steps stand for much
        // more closely than the steps do, by a quarter of a pixel on average.
        const std::vector<double> steps = Coverage(stairs, Size, shallow);
        const std::vector<double> smoothed = Coverage(image.Texels(), Size, shallow);
        const double before = MeanDistanceFromLine(steps, steps, 12, 44);
        EXPECT_NEAR(before, 0.25, 0.01);
        EXPECT_LT(MeanDistanceFromLine(steps, smoothed, 12, 44), before / 3);
        // Nothing far from the edge changes.
        const auto at = [&](uint32_t along, uint32_t across) {
            return shallow ? Red(image.Texels(), Size, along, across) : Red(image.Texels(), Size, across, along);
        };
        EXPECT_EQ(at(30, 0), 255u);
        EXPECT_EQ(at(30, 45), 0u);
    }
}

// The blend pass shares out a group's ramps through a fixed number of slots; a picture of many long, shallow edges
// fills them past their end. Each of its bands is the same picture, so each must come out as the first does.
TEST(ImageFilterTest, ManyLongEdgesAreEachSmoothedAlike)
{
    constexpr uint32_t Width = 240, Band = 16, Bands = 32;
    const FilteredDevice device({.antiAlias = 2});
    const sim::Resource image = device.BackBuffer(Width, Band * Bands);
    // In each band, white above a line that falls one row for every 24 pixels, then black rows.
    image.WriteTexels(Grey(Width, Band * Bands, [](uint32_t x, uint32_t y) {
        const uint32_t row = y % Band;
        return row < 12 && row * 24 < x + 12 ? 255 : 0;
    }));

    device.Present(image);

    const Image filtered = image.Texels();
    const size_t bandBytes = size_t{Width} * 12 * 4;
    const Image first(filtered.begin(), filtered.begin() + bandBytes);
    EXPECT_NE(first, Image(Grey(Width, 12, [](uint32_t x, uint32_t y) { return y * 24 < x + 12 ? 255 : 0; })));
    for (uint32_t band = 1; band < Bands; ++band) {
        const auto start = filtered.begin() + band * size_t{Width} * Band * 4;
        EXPECT_EQ(Image(start, start + bandBytes), first) << "band " << band;
    }
}

TEST(ImageFilterTest, ALoneWhitePixelIsBlendedWithItsFourNeighbours)
{
    const FilteredDevice device({.antiAlias = 2});
    const sim::Resource image = device.BackBuffer(8, 8);
    const Image dot = Grey(8, 8, [](uint32_t x, uint32_t y) { return x == 3 && y == 3 ? 255 : 0; });
    image.WriteTexels(dot);

    device.Present(image);

    // Its four edges each take 0.07 * 1.15 (at most 1) of a black neighbour: 1 - 4 * 0.07 = 0.72, which the
    // colour packing keeps as the half float 0x39C0, 0.71875; the only record of the pixel gives its colour, and
    // 0.71875 * 255 = 183.3. The neighbours have one edge each, no corner, and keep their black.
    Image expected = dot;
    for (size_t channel = 0; channel < 3; ++channel) {
        expected[(3 * 8 + 3) * 4 + channel] = std::byte{183};
    }
    EXPECT_EQ(image.Texels(), expected);
}

TEST(ImageFilterTest, ALonePixelIsWrittenBackInTheWayOfItsFormat)
{
    // The pixel's blended value is 0.71875, as above. sRGB is read as 1.0 in linear light and written back encoded:
    // 1.055 * 0.71875^(1 / 2.4) - 0.055 = 0.8644, 220.4 in eight bits. The half float keeps 0x39C0 through the
    // high-range packing as well. Ten bits take 0.71875 * 1023 = 735.3; written as words, the two alpha bits go.
    const auto dword = [](uint32_t value) {
        std::vector<std::byte> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    };
    const auto halves = [](uint16_t colour, uint16_t alpha) {
        const std::array<uint16_t, 4> channels{colour, colour, colour, alpha};
        std::vector<std::byte> bytes(8);
        std::memcpy(bytes.data(), channels.data(), 8);
        return bytes;
    };
    const uint32_t white10 = 1023 | 1023 << 10 | 1023u << 20;
    const struct {
        DxgiFormat format;
        std::vector<std::byte> white;
        std::vector<std::byte> blended;
        bool typedStores = false;
    } cases[] = {
        {DxgiFormat::R8G8B8A8_UNORM, dword(0xFFFFFFFF), dword(0xFFB7B7B7)},
        {DxgiFormat::R8G8B8A8_UNORM_SRGB, dword(0xFFFFFFFF), dword(0xFFDCDCDC)},
        {DxgiFormat::B8G8R8A8_UNORM, dword(0xFFFFFFFF), dword(0xFFB7B7B7)},
        {DxgiFormat::B8G8R8X8_UNORM_SRGB, dword(0x00FFFFFF), dword(0x00DCDCDC)},
        {DxgiFormat::R16G16B16A16_FLOAT, halves(0x3C00, 0x3C00), halves(0x39C0, 0x3C00)},
        {DxgiFormat::R10G10B10A2_UNORM, dword(white10 | 3u << 30), dword(735 | 735 << 10 | 735u << 20)},
        {DxgiFormat::R10G10B10A2_UNORM, dword(white10 | 3u << 30), dword(735 | 735 << 10 | 735u << 20 | 3u << 30),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        const FilteredDevice device({.antiAlias = 2, .extendedFormats = c.typedStores});
        const sim::Resource image = device.BackBuffer(8, 8, c.format);
        const size_t texel = c.white.size();
        std::vector<std::byte> black(64 * texel);
        std::vector<std::byte> dot = black;
        std::ranges::copy(c.white, dot.begin() + (3 * 8 + 3) * texel);
        image.WriteTexels(dot);

        device.Present(image);

        std::vector<std::byte> expected = black;
        std::ranges::copy(c.blended, expected.begin() + (3 * 8 + 3) * texel);
        EXPECT_EQ(image.Texels(), expected);
    }
}

TEST(ImageFilterTest, EachOfTwoSlicesIsFilteredThroughItsOwnViews)
{
    const FilteredDevice device({.antiAlias = 2});
    const sim::Resource three = device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 3);
    EXPECT_FALSE(ObjectOf(three.Get()).filterStates.antiAlias);
    EXPECT_FALSE(ObjectOf(device.BackBuffer(1, 3).Get()).filterStates.antiAlias) << "fewer than four pixels";

    const Image black = Grey(8, 8, [](uint32_t, uint32_t) { return 0; });
    const Image dot = Grey(8, 8, [](uint32_t x, uint32_t y) { return x == 5 && y == 2 ? 255 : 0; });
    const Image smallDot = Grey(4, 4, [](uint32_t x, uint32_t y) { return x == 1 && y == 1 ? 255 : 0; });
    for (const uint16_t mips : {1, 2}) {
        SCOPED_TRACE(mips);
        const sim::Resource two = device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 2, 1, mips);
        ASSERT_TRUE(ObjectOf(two.Get()).filterStates.antiAlias);
        two.WriteTexels(black, {.slice = 0});
        two.WriteTexels(dot, {.slice = 1});
        if (mips == 2) {
            // Only the first mip of each slice is filtered; the second mips keep their lone pixels.
            two.WriteTexels(smallDot, {.mip = 1, .slice = 0});
            two.WriteTexels(smallDot, {.mip = 1, .slice = 1});
        }

        device.Present(two);

        EXPECT_EQ(two.Texels({.slice = 0}), black);
        const Image second = two.Texels({.slice = 1});
        EXPECT_EQ(Red(second, 8, 5, 2), 183u);
        EXPECT_EQ(Red(second, 8, 4, 2), 0u);
        if (mips == 2) {
            EXPECT_EQ(two.Texels({.mip = 1, .slice = 0}), smallDot);
            EXPECT_EQ(two.Texels({.mip = 1, .slice = 1}), smallDot);
        }
        EXPECT_THAT(LaunchesOf(device.gpu, AntiAliasShaders), testing::SizeIs(10));
    }
}

/// Fills a filter's tables as the device does, but notes the transitions that the filter asks for.
namespace TransitionSpy {

using Transition = std::tuple<ResourceHandle, uint32_t, uint32_t, uint32_t>;
std::vector<Transition> seen;
/// Every call, as the kind and the resource of each of its records.
std::vector<std::vector<std::pair<BarrierType, ResourceHandle>>> calls;
ListSlot::ResourceBarrierV2::Function* forward = nullptr;

void Barrier(CommandListHandle list, uint32_t count, const BarrierRecordV2* records)
{
    auto& call = calls.emplace_back();
    for (uint32_t i = 0; i < count; ++i) {
        call.emplace_back(records[i].type, records[i].transition.resource);
        if (records[i].type == BarrierType::Transition) {
            const auto& t = records[i].transition;
            seen.emplace_back(t.resource, t.subresource, t.before, t.after);
        }
    }
    forward(list, count, records);
}

/// The command signatures that a filter makes, as stride, argument types, node mask and root signature.
using SignatureSeen = std::tuple<uint32_t, std::vector<IndirectArgumentType>, uint32_t, RootSignatureHandle>;
std::vector<SignatureSeen> signatures;
DeviceSlot::CreateCommandSignature::Function* forwardSignature = nullptr;

HRESULT CreateSignature(DeviceHandle device, const CreateCommandSignatureArgs* args, CommandSignatureHandle handle)
{
    std::vector<IndirectArgumentType> types;
    types.reserve(args->argumentCount);
    for (uint32_t i = 0; i < args->argumentCount; ++i) {
        types.push_back(args->arguments[i].type);
    }
    signatures.emplace_back(args->byteStride, types, args->nodeMask, args->rootSignature);
    return forwardSignature(device, args, handle);
}

void Fill(InterfaceVersion version, FilterDeviceTable& device, FilterListTable& list)
{
    FillFilterTables(version, device, list);
    AnyFunction& create = device.slots.at(DeviceSlot::CreateCommandSignature::Position(version));
    forwardSignature = reinterpret_cast<DeviceSlot::CreateCommandSignature::Function*>(create);
    create = reinterpret_cast<AnyFunction>(&CreateSignature);
    AnyFunction& slot = list.slots.at(ListSlot::ResourceBarrierV2::Position(version));
    forward = reinterpret_cast<ListSlot::ResourceBarrierV2::Function*>(slot);
    slot = reinterpret_cast<AnyFunction>(&Barrier);
}

/// What the device would hand a filter of its own, with the spy's tables.
FilterCreateArgs ArgsFor(Device& driver)
{
    Adapter& adapter = driver.Owner();
    const PagingQueue& paging = driver.Memory().Paging();
    return {.adapter = adapter.DdiHandle(),
            .device = driver.DdiHandle(),
            .runtimeDevice = driver.Callbacks().RuntimeDevice(),
            .commandListTableCallbacks = adapter.RuntimeTable(TableVariant::Normal),
            .fillTables = Fill,
            .versionWord = Low32(static_cast<uint64_t>(driver.Version())),
            .kernelCallbacks = &driver.Callbacks().KernelThunks(),
            .pagingQueue = &paging,
            .pagingFenceObject = paging.Fence()};
}

/// The description of a back buffer, by default of 8 x 8 pixels.
ResourceDesc ImageDesc(uint16_t slices, uint16_t mips, uint32_t width = 8, uint32_t height = 8)
{
    return {.resourceType = ResourceDimension::Texture2D,
            .width = width,
            .height = height,
            .depthOrArraySize = slices,
            .mipLevels = mips,
            .format = DxgiFormat::R8G8B8A8_UNORM,
            .sampleCount = 1,
            .flags = ResourceFlag::AllowRenderTarget};
}

/// Makes the state of `image` with the filter's own entries and records the filter into a list, noting its barriers.
/// The state, which owns the intermediates, is null when the filter does not take the image.
template <class Filter>
std::unique_ptr<typename Filter::ResourceState> ApplyOnce(const FilteredDevice& device, const Filter& filter,
                                                          const sim::Resource& image, const ResourceDesc& desc)
{
    std::unique_ptr<typename Filter::ResourceState> state = filter.CreateResourceState(image.Get(), desc);
    if (state) {
        seen.clear();
        calls.clear();
        const sim::CommandList list(device.allocator);
        filter.Apply(*state, list.Get());
        list.Close();
    }
    return state;
}

} // namespace TransitionSpy

TEST(ImageFilterTest, AnImageIsTakenUpToTheWidestAndWithAtMostTwoSlices)
{
    struct Case {
        uint64_t width;
        uint16_t slices;
        bool taken;
    };
    for (const Case& test : {Case{0xFFFFFFFE, 2, true},
                             {0xFFFFFFFF, 1, false},
                             {uint64_t{1} << 32, 1, false},
                             {8, 0, true},
                             {8, 3, false}}) {
        SCOPED_TRACE(test.width);
        const ResourceDesc desc{.resourceType = ResourceDimension::Texture2D,
                                .width = test.width,
                                .height = 1,
                                .depthOrArraySize = test.slices,
                                .format = DxgiFormat::R8G8B8A8_UNORM};
        const std::optional<FilterTarget> target = FilterTarget::Of(ResourceHandle{}, desc);
        ASSERT_EQ(target.has_value(), test.taken) << test.slices;
        if (target) {
            EXPECT_EQ(target->width, test.width);
            EXPECT_EQ(target->arraySize, std::max<uint32_t>(test.slices, 1));
        }
    }
}

TEST(ImageFilterTest, TheTransitionsOfASliceAddressItsFirstMip)
{
    const FilteredDevice device({});
    const FilterCreateArgs args = TransitionSpy::ArgsFor(device.Driver());
    const std::unique_ptr<SharpenFilter> filter = SharpenFilter::Create(args, 100);
    ASSERT_TRUE(filter);
    const sim::Resource image = device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 2, 1, 2);
    const auto state = TransitionSpy::ApplyOnce(device, *filter, image, TransitionSpy::ImageDesc(2, 2));
    ASSERT_TRUE(state);

    // Slice 1 of an image with two mips starts at subresource 2.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> target;
    for (const auto& [resource, subresource, before, after] : TransitionSpy::seen) {
        if (resource == image.Get()) {
            target.emplace_back(subresource, before, after);
        }
    }
    EXPECT_THAT(target, ElementsAre(std::tuple(0u, 0u, 0x40u), std::tuple(0u, 0x40u, 8u), std::tuple(0u, 8u, 0u),
                                    std::tuple(2u, 0u, 0x40u), std::tuple(2u, 0x40u, 8u), std::tuple(2u, 8u, 0u)));
}

TEST(ImageFilterTest, AntiAliasingOrdersEachPassAfterTheWritesItReads)
{
    const FilteredDevice device({});
    const FilterCreateArgs args = TransitionSpy::ArgsFor(device.Driver());
    const std::unique_ptr<AntiAliasFilter> filter = AntiAliasFilter::Create(args);
    ASSERT_TRUE(filter);
    const sim::Resource image = device.BackBuffer(8, 8);
    const auto state = TransitionSpy::ApplyOnce(device, *filter, image, TransitionSpy::ImageDesc(1, 1));
    ASSERT_TRUE(state);

    // The edge pass writes the masks, the corners, the list heads and the corner count; the blend pass reads the
    // first three and writes the quads, the records and the heads again; each argument pass reads the counters that
    // the pass before it wrote, and the resolve writes the image.
    const auto& calls = TransitionSpy::calls;
    ASSERT_EQ(calls.size(), 8u);
    const auto uavs = [&](size_t call) {
        std::vector<ResourceHandle> resources;
        for (const auto& [type, resource] : calls[call]) {
            EXPECT_EQ(type, BarrierType::UnorderedAccess) << call;
            resources.push_back(resource);
        }
        return resources;
    };
    const std::vector<ResourceHandle> edges = uavs(1);
    const std::vector<ResourceHandle> blends = uavs(3);
    ASSERT_EQ(edges.size(), 4u);
    ASSERT_EQ(blends.size(), 4u);
    const ResourceHandle counters = edges[3];
    EXPECT_EQ(blends[3], counters);
    EXPECT_EQ(blends[2], edges[2]) << "the list heads";
    std::set<const void*> distinct;
    for (const ResourceHandle resource : {edges[0], edges[1], edges[2], blends[0], blends[1], counters, image.Get()}) {
        distinct.insert(resource.record);
    }
    EXPECT_EQ(distinct.size(), 7u);
    EXPECT_EQ(uavs(2), std::vector{counters});
    EXPECT_EQ(uavs(4), std::vector{counters});
    EXPECT_EQ(uavs(6), std::vector{image.Get()});
    for (const size_t transition : {0, 5, 7}) {
        ASSERT_EQ(calls[transition].size(), 1u);
        EXPECT_EQ(calls[transition][0], std::pair(BarrierType::Transition, image.Get()));
    }
}

// The edge pass hands its group counts on as one dispatch record of three dwords.
TEST(ImageFilterTest, AntiAliasingMakesOneSignatureOfADispatchInTwelveBytes)
{
    const FilteredDevice device({});
    TransitionSpy::signatures.clear();
    const std::unique_ptr<AntiAliasFilter> filter = AntiAliasFilter::Create(TransitionSpy::ArgsFor(device.Driver()));
    ASSERT_TRUE(filter);
    EXPECT_THAT(TransitionSpy::signatures,
                ElementsAre(TransitionSpy::SignatureSeen{12, {IndirectArgumentType::Dispatch}, 0, {}}));
}

TEST(ImageFilterTest, AntiAliasingSizesItsIntermediatesByThePixelsOfTheImage)
{
    // Masks: a byte for each pair of pixels in a row. Corners: a dword for each four pixels. Quads: a dword for each
    // six, rounded up. Records: two dwords for each two pixels. Heads: a dword for each two by two pixels.
    using Shape = std::tuple<ResourceDimension, uint64_t, uint32_t, DxgiFormat>;
    struct Case {
        uint32_t width;
        uint32_t height;
        Shape masks, corners, heads, quads, records;
    };
    const auto texture = [](uint64_t width, uint32_t height, DxgiFormat format) {
        return Shape{ResourceDimension::Texture2D, width, height, format};
    };
    const auto buffer = [](uint64_t bytes) { return Shape{ResourceDimension::Buffer, bytes, 1, DxgiFormat::UNKNOWN}; };
    const FilteredDevice device({});
    const FilterCreateArgs args = TransitionSpy::ArgsFor(device.Driver());
    const std::unique_ptr<AntiAliasFilter> filter = AntiAliasFilter::Create(args);
    ASSERT_TRUE(filter);
    for (const Case& test : {Case{8, 8, texture(4, 8, DxgiFormat::R8_UINT), buffer(64),
                                  texture(4, 4, DxgiFormat::R32_UINT), buffer(44), buffer(256)},
                             Case{7, 5, texture(4, 5, DxgiFormat::R8_UINT), buffer(32),
                                  texture(4, 3, DxgiFormat::R32_UINT), buffer(24), buffer(136)}}) {
        SCOPED_TRACE(test.width);
        const sim::Resource image = device.BackBuffer(test.width, test.height);
        const auto state =
            TransitionSpy::ApplyOnce(device, *filter, image, TransitionSpy::ImageDesc(1, 1, test.width, test.height));
        ASSERT_TRUE(state);
        // The barriers after the edge pass name the masks, the corners, the heads and the counters; those after the
        // blend pass the quads and the records.
        const auto& calls = TransitionSpy::calls;
        ASSERT_EQ(calls.size(), 8u);
        ASSERT_EQ(calls[1].size(), 4u);
        ASSERT_EQ(calls[3].size(), 4u);
        const auto shape = [&](size_t call, size_t record) {
            const Resource& r = ObjectOf(calls[call][record].second);
            return Shape{r.resourceType, r.width, r.height, r.format};
        };
        EXPECT_EQ(shape(1, 0), test.masks);
        EXPECT_EQ(shape(1, 1), test.corners);
        EXPECT_EQ(shape(1, 2), test.heads);
        EXPECT_EQ(shape(3, 0), test.quads);
        EXPECT_EQ(shape(3, 1), test.records);
        EXPECT_EQ(shape(1, 3), buffer(64)) << "the counters, which every image shares";
    }
}

TEST(ImageFilterTest, AMultisampledResourceSwitchesTheFiltersOffUnlessAntiAliasingTakesItsPlace)
{
    {
        const FilteredDevice device({.antiAlias = 2, .sharpen = 1});
        const sim::Resource multisampled = device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 1, 4);
        EXPECT_FALSE(ObjectOf(multisampled.Get()).filterStates.antiAlias);
        EXPECT_FALSE(device.Driver().Filters().sharpenEnabled);
        EXPECT_FALSE(device.Driver().Filters().antiAliasEnabled);
        const sim::Resource later = device.BackBuffer(8, 8);
        EXPECT_FALSE(ObjectOf(later.Get()).filterStates.antiAlias || ObjectOf(later.Get()).filterStates.sharpen);
    }
    const FilteredDevice device({.antiAlias = 1, .sharpen = 1});
    const sim::Resource replaced = device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 1, 4);
    EXPECT_EQ(ObjectOf(replaced.Get()).sampleCount, 1u);
    EXPECT_TRUE(ObjectOf(replaced.Get()).filterStates.antiAlias);
    EXPECT_FALSE(ObjectOf(replaced.Get()).filterStates.sharpen);
    EXPECT_FALSE(device.Driver().Filters().sharpenEnabled);
}

TEST(ImageFilterTest, AFailureWhileTheFiltersAreMadeOrRunLeavesNothingBehind)
{
    SweepFailures([] {
        const FilteredDevice device({.antiAlias = 2, .sharpen = 1});
        const sim::Resource image = device.BackBuffer(8, 8);
        const sim::CommandList list(device.allocator);
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
        list.Close();
    });
}

TEST(ImageFilterTest, AFilterWithoutMemoryForItsObjectsIsSwitchedOff)
{
    // Among the allocations that fail in turn are those of each filter's objects; the device then goes on without
    // that filter.
    bool antiAliasOff = false;
    bool sharpenOff = false;
    SweepFailures([&] {
        const FilteredDevice device({.antiAlias = 2, .sharpen = 1});
        const Device& driver = device.Driver();
        const FilterSwitches& switches = device.Driver().Filters();
        if (!driver.antiAliasFilter) {
            antiAliasOff = true;
            EXPECT_FALSE(switches.antiAliasEnabled);
            EXPECT_FALSE(switches.antiAliasActive);
        }
        if (!driver.sharpenFilter) {
            sharpenOff = true;
            EXPECT_FALSE(switches.sharpenEnabled);
        }
        const sim::Resource image = device.BackBuffer(8, 8);
        const auto& states = ObjectOf(image.Get()).filterStates;
        EXPECT_TRUE(driver.antiAliasFilter || !states.antiAlias);
        EXPECT_TRUE(driver.sharpenFilter || !states.sharpen);
        device.Present(image);
        EXPECT_TRUE(driver.antiAliasFilter || LaunchesOf(device.gpu, AntiAliasShaders).empty());
        EXPECT_TRUE(driver.sharpenFilter || LaunchesOf(device.gpu, SharpenShaders).empty());
    });
    EXPECT_TRUE(antiAliasOff);
    EXPECT_TRUE(sharpenOff);
}

TEST(ImageFilterTest, AFilterThatCannotMapItsObjectsFailsTheDevice)
{
    // The last mapping while the device is made is that of the anti-aliasing filter's counters, which it fills.
    const sim::Adapter adapter;
    Configured(adapter, {.antiAlias = 2});
    const size_t mappings = sim::Device(adapter).runtime.log.Count(Callback::Lock);
    ASSERT_GT(mappings, 0u);
    const HRESULT result = sim::ResultOf([&] {
        const sim::Device device(adapter, Interface::C0050Build92, [&](sim::Runtime& runtime) {
            std::vector<HRESULT> answers(mappings - 1, S_OK);
            answers.push_back(E_ACCESSDENIED);
            runtime.log.Answer(Callback::Lock, answers);
        });
    });
    EXPECT_EQ(result, E_ACCESSDENIED);
}

TEST(ImageFilterTest, TheAdapterGoesOnSpeakingTheInterfaceOfTheDevice)
{
    const sim::Adapter adapter;
    Configured(adapter, {.antiAlias = 2});
    const sim::Device device(adapter, Interface::C003C);
    ASSERT_TRUE(ObjectOf(device.Get()).antiAliasFilter);
    // The filters' tables are of an older interface; nothing of that reaches the adapter.
    EXPECT_EQ(ObjectOf(adapter.Get()).Context().Version(), ObjectOf(device.Get()).Version());
    EXPECT_EQ(InterfaceOf(ObjectOf(adapter.Get()).Context().Version()), InterfaceOf(Interface::C003C));
}

TEST(ImageFilterTest, AResidencyFailureReachesTheClosingListAndTheNextRunGoesOnFromIt)
{
    // Anti-aliasing makes its counters resident first, then the image's masks and heads, its lists and records, and
    // its table; sharpening the image's intermediate, then its table. A failure leaves the groups before it
    // resident, and the next run goes on with the rest.
    struct Case {
        FilterSettings settings;
        std::vector<HRESULT> answers;
        std::vector<size_t> firstRun;
        std::vector<size_t> nextRun;
    };
    for (const Case& c : {Case{{.antiAlias = 2}, {E_OUTOFMEMORY}, {1}, {1, 2, 3, 1}},
                          Case{{.antiAlias = 2}, {S_OK, S_OK, E_OUTOFMEMORY}, {1, 2, 3}, {3, 1}},
                          Case{{.antiAlias = 2}, {S_OK, S_OK, S_OK, E_OUTOFMEMORY}, {1, 2, 3, 1}, {1}},
                          Case{{.sharpen = 1}, {S_OK, E_OUTOFMEMORY}, {1, 1}, {1}}}) {
        SCOPED_TRACE(testing::Message() << c.settings.sharpen << " " << c.answers.size());
        const FilteredDevice device(c.settings);
        const sim::Resource image = device.BackBuffer(8, 8);
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        sim::CallLog& log = device.device.runtime.log;
        const auto batchSizes = [&] {
            std::vector<size_t> sizes;
            for (const sim::ResidencyCall& call : log.ArgsOf<sim::ResidencyCall>(Callback::CoreMakeResident)) {
                sizes.push_back(call.allocations.size());
            }
            return sizes;
        };
        {
            const sim::CommandList list(device.allocator);
            list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
            log.Clear();
            log.Answer(Callback::CoreMakeResident, c.answers);
            EXPECT_EQ(sim::ResultOf([&] { list.Close(); }), E_OUTOFMEMORY);
            EXPECT_EQ(batchSizes(), c.firstRun);
        }
        // The next run waits for the paging fence when it has to.
        log.Clear();
        log.Answer(Callback::CoreMakeResident, {E_PENDING});
        device.Present(image);
        EXPECT_EQ(batchSizes(), c.nextRun);
        EXPECT_GT(log.Count(Callback::WaitFromCpu), 0u);
    }
}

TEST(ImageFilterTest, ListsClosedTogetherMakeTheImageResidentOnce)
{
    for (const FilterSettings settings : {FilterSettings{.antiAlias = 2}, FilterSettings{.sharpen = 1}}) {
        const FilteredDevice device(settings);
        const sim::Resource image = device.BackBuffer(8, 8);
        const sim::CommandAllocator second(device.device);
        const sim::CommandList lists[] = {sim::CommandList(device.allocator), sim::CommandList(second)};
        const BarrierRecordV2 handOver{.type = BarrierType::Transition,
                                       .transition = {image.Get(), AllSubresources, 0x4, 0}};
        for (const sim::CommandList& list : lists) {
            list.Call<ListSlot::ResourceBarrierV2>(1u, &handOver);
        }
        device.device.runtime.log.Clear();
        std::thread other([&] { lists[1].Close(); });
        lists[0].Close();
        other.join();
        // The anti-aliasing filter's counters, masks and heads, lists and records, and table; or the sharpening
        // filter's intermediate and table.
        EXPECT_EQ(device.device.runtime.log.Count(Callback::CoreMakeResident), settings.antiAlias != 0 ? 4u : 2u);
    }
}

TEST(ImageFilterTest, SharpeningLeavesAFlatImageAsItIsAndTakesItsStrengthAsAFraction)
{
    // The strength is the shaders' one root constant, behind the table.
    for (const auto& [enable, strength, bits] :
         {std::tuple(1u, 150u, 0x3F800000u), {1, 50, 0x3F000000u}, {1, 0, 0u}, {2, 80, 0u}}) {
        SCOPED_TRACE(strength);
        const FilteredDevice device({.sharpen = enable, .strength = strength});
        const FilterRootSignature layout(SharpenRootLayout());
        const sim::PrivateMemory memory(device.device.Call<DeviceSlot::CalcPrivateRootSignatureSizeV2>(&layout.Args()));
        const RootSignatureHandle signature{memory.Record()};
        ASSERT_EQ(device.device.Try<DeviceSlot::CreateRootSignatureV2>(&layout.Args(), signature), S_OK);
        const uint32_t offset = Low32(ObjectOf(signature).ParameterOffsets()[1]);
        device.device.Call<DeviceSlot::DestroyRootSignature>(signature);

        device.Present(device.BackBuffer(40, 40));

        const std::vector<sim::GpuLaunch>& launches = device.gpu.Log().launches;
        ASSERT_EQ(LaunchesOf(device.gpu, SharpenShaders).size(), 2u);
        for (const sim::GpuLaunch& launch : launches) {
            EXPECT_EQ(launch.data.At(offset), bits);
        }
    }
    const FilteredDevice device({.sharpen = 1, .strength = 100});
    EXPECT_FALSE(ObjectOf(device.BackBuffer(8, 8, DxgiFormat::R8G8B8A8_UNORM, 3).Get()).filterStates.sharpen);
    EXPECT_FALSE(ObjectOf(device.BackBuffer(8, 8, DxgiFormat::R10G10B10A2_UNORM).Get()).filterStates.sharpen)
        << "without typed stores of its format";
    const sim::Resource image = device.BackBuffer(40, 40);
    const Image flat = Grey(40, 40, [](uint32_t, uint32_t) { return 140; });
    image.WriteTexels(flat);

    device.Present(image);

    EXPECT_THAT(LaunchesOf(device.gpu, SharpenShaders), ElementsAre(Direct(0, {2, 2, 1}), Direct(1, {2, 2, 1})));
    EXPECT_EQ(image.Texels(), flat);

    // An sRGB image is sharpened in linear light and encoded again with the 1/2.2 power, not with its own curve:
    // 128 reads as 0.21586, which comes back as 0.49815, 127.0 in eight bits.
    for (const DxgiFormat format : {DxgiFormat::R8G8B8A8_UNORM_SRGB, DxgiFormat::B8G8R8X8_UNORM_SRGB}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const sim::Resource srgb = device.BackBuffer(40, 40, format);
        // The fourth byte of a format without alpha is not kept; it is written and expected as 0.
        const auto grey = [&](uint8_t value) {
            Image texels = Grey(40, 40, [=](uint32_t, uint32_t) { return value; });
            for (size_t x = 3; format == DxgiFormat::B8G8R8X8_UNORM_SRGB && x < texels.size(); x += 4) {
                texels[x] = std::byte{0};
            }
            return texels;
        };
        srgb.WriteTexels(grey(128));
        device.Present(srgb);
        EXPECT_THAT(LaunchesOf(device.gpu, SharpenShaders), ElementsAre(Direct(2, {2, 2, 1}), Direct(1, {2, 2, 1})));
        EXPECT_EQ(srgb.Texels(), grey(127));
    }
}

TEST(ImageFilterTest, SharpeningFiltersEachOfTwoSlicesThroughItsOwnTable)
{
    const FilteredDevice device({.sharpen = 1, .strength = 100});
    constexpr uint32_t Size = 16;
    // A soft edge across the columns in one slice and across the rows in the other.
    const auto ramp = [](uint32_t i) { return 40 + 10 * std::clamp<uint32_t>(i, 4, 12); };
    const Image slices[] = {Grey(Size, Size, [&](uint32_t x, uint32_t) { return ramp(x); }),
                            Grey(Size, Size, [&](uint32_t, uint32_t y) { return 200 - ramp(y); })};
    // Each slice must come out as it does when it is an image of its own.
    std::vector<Image> alone;
    for (const Image& slice : slices) {
        const sim::Resource image = device.BackBuffer(Size, Size);
        image.WriteTexels(slice);
        device.Present(image);
        alone.push_back(image.Texels());
        ASSERT_NE(alone.back(), slice);
    }
    const sim::Resource two = device.BackBuffer(Size, Size, DxgiFormat::R8G8B8A8_UNORM, 2);
    ASSERT_TRUE(ObjectOf(two.Get()).filterStates.sharpen);
    two.WriteTexels(slices[0], {.slice = 0});
    two.WriteTexels(slices[1], {.slice = 1});

    device.Present(two);

    EXPECT_EQ(two.Texels({.slice = 0}), alone[0]);
    EXPECT_EQ(two.Texels({.slice = 1}), alone[1]);
    EXPECT_THAT(LaunchesOf(device.gpu, SharpenShaders), testing::SizeIs(4));
}

TEST(ImageFilterTest, SharpeningSteepensASoftEdge)
{
    const FilteredDevice device({.sharpen = 1, .strength = 100});
    constexpr uint32_t Size = 32;
    const sim::Resource image = device.BackBuffer(Size, Size);
    // From dark to light across twelve columns, gently at both ends.
    const auto level = [](uint32_t x) {
        const double t = std::clamp((double(x) - 10) / 12, 0.0, 1.0);
        return static_cast<uint32_t>(std::lround(50 + 150 * t * t * (3 - 2 * t)));
    };
    const Image soft = Grey(Size, Size, [&](uint32_t x, uint32_t) { return level(x); });
    image.WriteTexels(soft);

    device.Present(image);

    // Below the middle of the edge the image gets darker, above it lighter, so that the step between neighbouring
    // columns grows; far from the edge nothing changes.
    const Image after = image.Texels();
    uint32_t steepestBefore = 0;
    uint32_t steepestAfter = 0;
    for (uint32_t x = 1; x < Size - 1; ++x) {
        const uint32_t was = Red(soft, Size, x, 16);
        const uint32_t now = Red(after, Size, x, 16);
        SCOPED_TRACE(x);
        if (was < 125) {
            EXPECT_LE(now, was);
        } else {
            EXPECT_GE(now, was);
        }
        steepestBefore = std::max(steepestBefore, Red(soft, Size, x, 16) - Red(soft, Size, x - 1, 16));
        steepestAfter = std::max(steepestAfter, Red(after, Size, x, 16) - Red(after, Size, x - 1, 16));
    }
    EXPECT_GT(steepestAfter, steepestBefore);
    EXPECT_EQ(Red(after, Size, 3, 16), 50u);
    EXPECT_EQ(Red(after, Size, 28, 16), 200u);
}

} // namespace
} // namespace NUVRA
