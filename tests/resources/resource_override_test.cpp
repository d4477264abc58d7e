/*
 * Parks extension requests and checks how the queries and creations that follow apply them; the
 * last two tests change driver settings and filter switches instead. Park writes an id and values
 * into the channel's block, and IsParked looks at the slot without taking the request. Whether a
 * request is still parked after a call depends on its kind and on the call, so the order of query,
 * creation and check matters.
 */
#include "platform/extension_request.h"
#include "resources/extension_heap.h"
#include "sim/video/video_probe.h"
#include "tests/resources/resource_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

class ResourceOverrideTest : public ResourceTest {
protected:
    /// Parks a request that has these values at these byte offsets.
    void Park(uint32_t id, std::initializer_list<std::pair<size_t, uint64_t>> values)
    {
        const std::span block(channel.Map(), 128);
        // Cleared first, so that values of an earlier request cannot show through at offsets this
        // one leaves out.
        std::ranges::fill(block, std::byte{});
        Store(block.data(), id);
        for (const auto& [offset, value] : values) {
            Store(&block[offset], value);
        }
        ExtensionRequestSlot::Park(ExtensionRequest(block));
    }

    static bool IsParked(uint32_t id) { return ExtensionRequestSlot::Peek(ExtensionFunction{id}).has_value(); }

    // A parked request depends on this channel: assigning an empty resource to it drops the
    // request.
    sim::Resource channel = sim::ExtensionChannel(device);
};

// At 64 by 64 texels the default four-byte format takes 16384 bytes. R16_UINT at two bytes takes
// 8192, which shows that the parked format was laid out, while the public description keeps the
// format the caller gave.
TEST_F(ResourceOverrideTest, FormatAndSurfaceBitRequestStaysParkedUntilItsChannelGoes)
{
    Park(5, {{40, 1}, {48, uint64_t(R16_UINT)}});
    EXPECT_EQ(sim::AllocationInfoOf(device, TextureDesc{.flags = ResourceFlags(0x10)}).dataSize, 8192u);
    EXPECT_TRUE(rla.requests.back().layoutFlags.Has(RlaLayoutFlag{1 << 4}));
    const auto texture = sim::Texture(device, {.flags = ResourceFlags(0x10)});
    EXPECT_EQ(std::tuple(Inside(texture).format, Inside(texture).extensionSurfaceBit,
                         Inside(texture).allocationInfo.dataSize),
              std::tuple(R16_UINT, true, 8192));
    EXPECT_TRUE(Inside(texture).RlaLayout().GetFlags()->layout.Has(RlaLayoutFlag{1 << 4}));
    EXPECT_EQ(texture.Desc().format, R8G8B8A8_UNORM);

    // This time no format is given. The surface bit must be refused to a texture without flag
    // 0x10, to NV12 and to layout 3, and none of these creations uses the request up.
    Park(5, {{40, 1}});
    for (const TextureDesc& desc : {TextureDesc{},
                                    {.format = NV12, .flags = ResourceFlags(0x10)},
                                    {.flags = ResourceFlags(0x10), .layout = TextureLayout{3}}}) {
        EXPECT_FALSE(Inside(sim::Texture(device, desc)).extensionSurfaceBit);
    }
    EXPECT_TRUE(IsParked(5));
    channel = {};
    EXPECT_FALSE(IsParked(5));
}

TEST_F(ResourceOverrideTest, ChannelWhoseBufferCannotBeHadTakesTheParkedRequestAlong)
{
    Park(5, {{48, uint64_t(R16_UINT)}});
    EXPECT_THROW(ExtensionHeap{SIZE_MAX}, std::length_error);
    EXPECT_FALSE(IsParked(5));
}

TEST_F(ResourceOverrideTest, MipRequestIsReadByTheQueryAndConsumedByTheCreation)
{
    const TextureDesc desc{.flags = ResourceFlag::AllowRenderTarget};
    // The companion hears of the description that was laid out, not of the caller's.
    static ResourceDesc seenByCompanion;
    sim::VideoProbe video;
    video.deviceCore.Set<DeviceSlot::CheckResourceAllocationInfoV4>(
        [](DeviceHandle, const ResourceDescV3* seen, Flags<ResourceOptimization>, uint32_t, uint32_t,
           ResourceAllocationInfo*) { seenByCompanion = *seen; });
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    sim::AllocationInfoOf(device, BufferDesc(5000 | ExtensionChannelMarker));
    EXPECT_EQ(seenByCompanion.width, 5000u);

    Park(20002, {{40, 1}, {48, 1}, {56, 2}});
    const ResourceAllocationInfo info = sim::AllocationInfoOf(device, desc);
    // Two mips of 64 and 32 rows at 256 bytes a row make 24576 bytes. The alignment of 1, where a
    // render target otherwise has 65536, goes with the empty auxiliary flags checked below.
    EXPECT_EQ(std::pair(info.dataSize, info.auxAlignment), std::pair(256ul * (64 + 32), 1u));
    EXPECT_EQ(seenByCompanion.mipLevels, 2u);
    EXPECT_TRUE(IsParked(20002));

    const auto texture = sim::Texture(device, desc);
    EXPECT_EQ(std::pair(Inside(texture).mipLevels, Inside(texture).auxFlags.Value()), std::pair(uint16_t{2}, 0u));
    EXPECT_FALSE(IsParked(20002));
}

// The top 16 bits of the value are dropped for the mapping, which leaves 0x8000'0001'0000. Bit 47
// of that is set, so the reported address is sign-extended to 0xFFFF'8000'0001'0000.
TEST_F(ResourceOverrideTest, AddressRequestFixesAHeapAndIsReportedInCanonicalForm)
{
    for (const auto& [id, offset] : {std::pair(10021u, 40ul), {10002, 64}}) {
        Park(id, {{offset, 0x1234'8000'0001'0000}});
        EXPECT_EQ(sim::Buffer(device, 4096).GpuAddress(), 0xFFFF'8000'0001'0000);
        const auto map = log.ArgsOf<MapGpuVirtualAddressArgs>(Callback::MapGpuVirtualAddress).back();
        EXPECT_EQ(std::tuple(map.baseAddress, map.minimumAddress, map.maximumAddress),
                  std::tuple(0x8000'0001'0000, 0, 0));
        EXPECT_FALSE(IsParked(id));
    }
}

TEST_F(ResourceOverrideTest, ReservedResourceBorrowsTheApplicationsRange)
{
    Park(10002, {{64, 0x7000'0000'0000}});
    EXPECT_EQ(sim::Resource::Reserved(device, BufferDesc(65536)).GpuAddress(), 0x7000'0000'0000u);
    // A reserved resource takes the address without any logged callback and leaves the request for
    // a later creation.
    EXPECT_THAT(log.Calls(), IsEmpty());
    EXPECT_TRUE(IsParked(10002));
}

TEST_F(ResourceOverrideTest, ForcedSampleCountReplacesOnlyThatOfMultisampleResources)
{
    // Forced, asked and expected counts. A single-sampled texture stays so, and the forced values
    // 3 and 32 are ignored.
    for (const auto& [forced, asked, expected] :
         {std::tuple(1u, 4u, 1u), {8, 2, 8}, {8, 1, 1}, {3, 4, 4}, {32, 4, 4}}) {
        Settings().forcedSampleCount = forced;
        EXPECT_EQ(Inside(sim::Texture(device, {.sampleCount = asked})).sampleCount, expected);
    }
}

TEST_F(ResourceOverrideTest, FiltersClaimPresentableResourcesAndGiveWayToMultisampling)
{
    FilterSwitches& filters = Driver().Filters();
    // Asks for a size without creating anything, which leaves the filter switches alone: after the
    // multisampled query below, a single-sampled one still counts both filters.
    const auto privateSize = [&](const HeapDesc& heap, const TextureDesc& texture) {
        const ResourceDescV3 desc{{texture}};
        return device.Call<DeviceSlot::CalcPrivateHeapAndResourceSizesV4>(&heap, &desc, ProtectedSessionHandle{})
            .resource;
    };
    const TextureDesc backBuffer{.format = B8G8R8A8_UNORM, .flags = ResourceFlag::AllowRenderTarget};
    EXPECT_EQ(privateSize(sim::PresentableHeap, {}), 24u);

    filters.antiAliasEnabled = filters.antiAliasActive = filters.sharpenEnabled = true;
    EXPECT_EQ(privateSize(sim::PresentableHeap, {}), 24u + 384 + 240);
    EXPECT_EQ(privateSize(sim::PresentableHeap, {.sampleCount = 4}), 24u + 384);
    EXPECT_EQ(privateSize(sim::GpuOnlyHeap, backBuffer), 24u);
    filters.filterBackBuffers = true;
    EXPECT_EQ(privateSize(sim::GpuOnlyHeap, backBuffer), 24u + 384 + 240);
    EXPECT_EQ(Inside(sim::Texture(device, {}, sim::PresentableHeap)).flags.Value(), 0x90u);

    // Creation, unlike the size query, changes the switches. An active anti-alias filter brings
    // four samples down to one and turns sharpening off; an inactive one leaves the four samples
    // and is turned off itself.
    EXPECT_EQ(Inside(sim::Texture(device, {.sampleCount = 4})).sampleCount, 1u);
    EXPECT_TRUE(filters.antiAliasEnabled && !filters.sharpenEnabled);
    filters.antiAliasActive = false;
    EXPECT_EQ(Inside(sim::Texture(device, {.sampleCount = 4})).sampleCount, 4u);
    EXPECT_FALSE(filters.antiAliasEnabled);
}

} // namespace
} // namespace NUVRA
