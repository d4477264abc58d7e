#include "tests/resources/view_fixture.h"

#include <cstring>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using ResourceQueryTest = ResourceTest;

constexpr auto OpenSwizzle = TextureLayout::UndefinedSwizzle64K;
constexpr auto StandardSwizzle = TextureLayout::StandardSwizzle64K;
constexpr auto Volume = ResourceDimension::Texture3D;
constexpr TextureDesc DepthTexture{.format = D24_UNORM_S8_UINT, .flags = ResourceFlag::AllowDepthStencil};

/// Has a layout answer an alignment that the stand-in library never gives.
template <uint32_t Alignment>
RlaResourceInfo* Aligned(RlaResourceInfo* info)
{
    // There is one table for each Alignment value, static because the info keeps a pointer to it
    // after the return. Copying the library's table keeps its other answers, and the lambda can
    // use the template argument without a capture.
    static RlaResourceInfo::Table table;
    table = *info->table;
    table.Set<RlaInfoSlot::GetBaseAlignment>([](const RlaResourceInfo*) { return Alignment; });
    info->table = &table;
    return info;
}

// Plain sizes are texels times bytes, rounded up to 4096: 5000 bytes of buffer become 8192, and 64
// by 64 texels of BC1 are 16 by 16 blocks of 8 bytes, 2048, which become 4096. For the undefined
// swizzle the code depends on the element size and on the dimension, so four-byte texels give 260
// in 2D and 263 in a volume.
TEST_F(ResourceQueryTest, ReportsSizesAlignmentsAndLayout)
{
    const struct {
        ResourceDesc desc;
        // In this order: main data size, size of the additional data, alignment of the auxiliary
        // data, layout code.
        std::array<uint64_t, 4> sizeAdditionalAlignmentLayout;
    } cases[] = {
        {BufferDesc(5000 | ExtensionChannelMarker), {8192, 0, 1, 1}},
        {TextureDesc{}, {16384, 0, 1, 256}},
        {TextureDesc{.flags = ResourceFlag::AllowRenderTarget}, {65536, 0, 65536, 256}},
        {DepthTexture, {16384, 3 * 4096, 4096, 256}},
        {TextureDesc{.format = R8_UNORM, .layout = OpenSwizzle}, {4096, 0, 1, 259}},
        {TextureDesc{.format = R16_UINT, .layout = OpenSwizzle}, {8192, 0, 1, 260}},
        {TextureDesc{.layout = OpenSwizzle}, {16384, 0, 1, 260}},
        {TextureDesc{.format = R32G32B32A32_FLOAT, .layout = OpenSwizzle}, {65536, 0, 1, 261}},
        {TextureDesc{.format = R8_UNORM, .layout = OpenSwizzle, .dimension = Volume}, {4096, 0, 1, 262}},
        {TextureDesc{.format = BC1_UNORM, .layout = OpenSwizzle}, {4096, 0, 1, 261}},
        {TextureDesc{.format = R16_UINT, .layout = OpenSwizzle, .dimension = Volume}, {8192, 0, 1, 262}},
        {TextureDesc{.layout = OpenSwizzle, .dimension = Volume}, {16384, 0, 1, 263}},
        {TextureDesc{.format = R32G32_UINT, .layout = OpenSwizzle, .dimension = Volume}, {32768, 0, 1, 264}},
        {TextureDesc{.layout = TextureLayout{268}}, {16384, 0, 1, 268}},
        {TextureDesc{.format = NV12, .width = 128, .height = 128, .layout = StandardSwizzle}, {16384 + 8192, 0, 1, 3}},
    };
    for (const auto& [desc, expected] : cases) {
        const ResourceAllocationInfo info = sim::AllocationInfoOf(device, desc);
        EXPECT_EQ(
            (std::array<uint64_t, 4>{info.dataSize, info.additionalSize, info.auxAlignment, uint64_t(info.layoutCode)}),
            expected);
        EXPECT_EQ(std::tuple(info.headerSize, info.alignment, info.headerAlignment), std::tuple(0, 65536, 1));
        EXPECT_THAT(info.layoutFlags, testing::Each(expected[3] > 255 ? 0xFF : 0));
    }
    EXPECT_THAT(log.Calls(), IsEmpty());
}

// The recorded requests are read at index 0, so the primary query has to come first in this test.
// Nothing in the description gives a refresh rate, yet the request carries 60.
TEST_F(ResourceQueryTest, PrimaryIsDisplayTiledAndTheRestrictionCapsAlignments)
{
    const auto info = sim::AllocationInfoOf(device, TextureDesc{.flags = ResourceFlag::AllowRenderTarget},
                                            ResourceOptimization::Primary);
    EXPECT_EQ(info.layoutCode, TextureLayout{257});
    EXPECT_EQ(rla.requests.at(0).usageFlags.Value(), 0x400900080u);
    EXPECT_EQ(rla.requests.at(0).layoutFlags.Value(), 0x01C0004001200004u);
    EXPECT_EQ(rla.requests.at(0).refreshNumerator, 60u);

    // A created render target reports what the ordinary query does, never the primary's layout.
    ResourceAllocationInfo created;
    device.Call<DeviceSlot::CheckExistingResourceAllocationInfoV2>(
        sim::Texture(device, TextureDesc{.flags = ResourceFlag::AllowRenderTarget}).Get(), &created);
    EXPECT_EQ(std::pair(created.dataSize, created.layoutCode), std::pair(uint64_t{65536}, TextureLayout{256}));

    const auto capped = sim::AllocationInfoOf(device, TextureDesc{.flags = ResourceFlag::AllowRenderTarget}, {}, 4096);
    EXPECT_EQ(std::pair(capped.alignment, capped.auxAlignment), std::pair(4096u, 4096u));
}

// The first request of a depth query is for the main layout, and refusing it gives an all-zero
// answer instead of an error. The index to refuse counts from the start of the test, so size() + 2
// hits the third request of the next query, when other layouts are already held. The count of live
// infos shows that these are released.
TEST_F(ResourceQueryTest, MissingMainLayoutGivesZerosButAMissingOtherOneIsAnError)
{
    const size_t liveInfos = sim::LiveRlaInfos();
    rla.refuseRequest = 0;
    EXPECT_EQ(sim::AllocationInfoOf(device, DepthTexture), ResourceAllocationInfo{});
    rla.refuseRequest = rla.requests.size() + 2;
    EXPECT_EQ(sim::ResultOf([&] { sim::AllocationInfoOf(device, DepthTexture); }), E_OUTOFMEMORY);
    EXPECT_EQ(sim::LiveRlaInfos(), liveInfos);

    // The record of the first interfaces is written only once the answer is complete.
    const TestDevice legacy(Interface::C000A);
    const ResourceDesc depth = DepthTexture;
    // Counted anew once the second device exists, so that infos it may hold itself do not pass for
    // leaks.
    const size_t legacyInfos = sim::LiveRlaInfos();
    LegacyResourceAllocationInfo info;
    // A fill pattern proves that the record was not touched, which zeros could not.
    std::memset(&info, 0xAB, sizeof info);
    rla.refuseRequest = rla.requests.size() + 2;
    EXPECT_EQ(sim::ResultOf([&] {
                  legacy.device.Call<DeviceSlot::CheckResourceAllocationInfo>(&depth, Flags<ResourceOptimization>(),
                                                                              uint64_t{0}, 1u, &info);
              }),
              E_OUTOFMEMORY);
    EXPECT_EQ(info.dataSize, 0xABABABABABABABAB);
    EXPECT_EQ(sim::LiveRlaInfos(), legacyInfos);
}

// A mip count of 0 has to become last mip 0; taking one from it would wrap to 0xFFFFFFFF.
TEST_F(ResourceQueryTest, NoMipsAndTheCentrePatternReachTheLayoutLibraryAsOneMipAndPattern2)
{
    ResourceDesc desc = TextureDesc{.mipLevels = 0};
    desc.sampleQuality = CenterSampleQuality;
    sim::AllocationInfoOf(device, desc);
    EXPECT_EQ(std::pair(rla.requests.at(0).lastMipLevel, uint32_t(rla.requests.at(0).samplePattern)),
              std::pair(0u, 2u));
}

// The hierarchy's 4096 bytes are rounded up to 16384. The stencil then ends at 20480, which its
// alignment takes to 24576, and the clear value ends at 28672. The alignment reported is the
// stencil's 8192, neither the largest, 16384, nor the 256 of the buffer.
TEST_F(ResourceQueryTest, AdditionalDataIsAlignedByTheLastSurfaceOfItsOwnBeforeTheClearValue)
{
    // Static, since the replacement is a lambda without captures and still has to call the
    // library's own function.
    static const RlaContext::Table* library = nullptr;
    RlaContext& context = Driver().Memory().Rla().Context();
    library = context.table;
    RlaContext::Table aligning = *library;
    aligning.Set<RlaContextSlot::CreateResourceInfo>([](RlaContext* self, const RlaSurfaceRequest* request) {
        RlaResourceInfo* const info = library->Get<RlaContextSlot::CreateResourceInfo>()(self, request);
        switch (request->usage) {
        case RlaUsage::DepthHierarchy: return Aligned<16384>(info);
        case RlaUsage::SeparateStencil: return Aligned<8192>(info);
        default: return request->type == RlaSurfaceType::Buffer ? Aligned<256>(info) : info;
        }
    });
    context.table = &aligning;
    const ResourceAllocationInfo info = sim::AllocationInfoOf(device, DepthTexture);
    // Put back while the local table still exists, or the context would be left with a dangling
    // pointer.
    context.table = library;

    // Each surface of 4096 bytes starts where the sum so far, rounded up to its own alignment, ends.
    EXPECT_EQ(std::pair(info.additionalSize, info.auxAlignment), std::pair(uint64_t{16384 + 8192 + 4096}, 8192u));
}

// Each device is built for one interface version and must agree with the default device. Versions
// before C0014 report through the legacy record, and their call also hands back the allocation
// handle.
TEST(ResourceVersionsTest, EveryInterfaceCreatesOpensAndReportsAlike)
{
    const ResourceAllocationInfo expected = sim::AllocationInfoOf(TestDevice().device, DepthTexture);
    for (const InterfaceVersion version : {Interface::C0002, Interface::C000A, Interface::C0014, Interface::C001E,
                                           Interface::C0028, Interface::C0046, Interface::C0050Build8}) {
        SCOPED_TRACE(InterfaceOf(version));
        const TestDevice test(version);
        EXPECT_EQ(sim::AllocationInfoOf(test.device, DepthTexture), expected);

        // The report is that of the query even though this heap allows no depth hierarchy.
        const auto texture = sim::Texture(test.device, DepthTexture, sim::MappableHeap);
        if (version < Interface::C0014) {
            LegacyResourceAllocationInfo info;
            KernelHandle allocation = 0;
            test.device.Call<DeviceSlot::CheckExistingResourceAllocationInfo>(texture.Get(), &info, &allocation);
            EXPECT_EQ(std::tuple(info.dataSize, info.additionalSize, info.auxAlignment, info.layoutFlag),
                      std::tuple(16384, 12288, 4096, 0xFF));
            EXPECT_THAT(info.mipLayoutFlags, testing::Each(0xFF));
            EXPECT_EQ(allocation, texture.AllocationHandle());
        } else {
            ResourceAllocationInfo info;
            test.device.Call<DeviceSlot::CheckExistingResourceAllocationInfoV2>(texture.Get(), &info);
            EXPECT_EQ(info, expected);
        }
        EXPECT_EQ(sim::Resource::Opened(test.device, texture).Map(), texture.Map());
    }
}

// Packed sizes leave out padding: 10 by 10 texels of BC1 are 3 by 3 blocks of 8 bytes, 72 in all.
TEST_F(ResourceQueryTest, PackedSizesAreReportedButTheHeapStillFits)
{
    Settings().packedSizes = true;
    const TextureDesc blocks{.format = BC1_UNORM, .width = 10, .height = 10, .layout = OpenSwizzle};
    EXPECT_EQ(sim::AllocationInfoOf(device, blocks).dataSize, 72u);
    const TextureDesc texels{.format = R8G8B8A8_UNORM, .width = 40, .height = 10, .layout = OpenSwizzle};
    EXPECT_EQ(sim::AllocationInfoOf(device, texels).dataSize, 40u * 10 * 4);
    // Flags 0x90 add 65536 bytes to the buffer's size, and 0x91 do not.
    EXPECT_EQ(sim::AllocationInfoOf(device, BufferDesc(8192, ResourceFlags(0x90))).dataSize, 8192u + 65536);
    EXPECT_EQ(sim::AllocationInfoOf(device, BufferDesc(8192, ResourceFlags(0x91))).dataSize, 8192u);

    // The packed 72 bytes are fewer than the layout takes up, and the allocation comes out one
    // alignment larger than asked: 4096 + 8192 = 12288.
    const auto texture = sim::Texture(device, blocks, {.byteSize = 4096, .alignment = 8192});
    EXPECT_EQ(AllocationOf(texture).bytes.size(), 4096u + 8192);
    EXPECT_EQ(Inside(texture).allocationInfo.alignment, 8192u);

    // Two texels to an element: the packed size is that of the layout, and the heap needs no more room.
    const TextureDesc pairs{.format = R8G8_B8G8_UNORM, .layout = OpenSwizzle};
    EXPECT_EQ(sim::AllocationInfoOf(device, pairs).dataSize, 32u * 64 * 4);
    EXPECT_EQ(AllocationOf(sim::Texture(device, pairs, {.byteSize = 8192, .alignment = 8192})).bytes.size(), 8192u);
}

// Zeros answer the row-major texture, the multisampled one and the tiled volume with mips. With
// three slices of two mips, subresource 5 is mip 1 of slice 2. A slice takes 64 + 32 = 96 rows and
// mip 1 begins at row 64 of it, so the offset is 2 * 96 + 64 = 256 rows of 256 bytes, or 65536.
// The row pitch there covers a row of tiles, two of 4096 bytes.
TEST_F(ResourceQueryTest, LocatesSubresources)
{
    const TextureDesc planar{.format = NV12, .width = 128, .height = 128, .layout = StandardSwizzle};
    const struct {
        TextureDesc desc;
        uint32_t subresource;
        std::array<uint64_t, 3> offsetAndPitches;
    } cases[] = {
        {{.layout = TextureLayout::RowMajor}, 0, {}},
        {{.sampleCount = 4, .layout = TextureLayout::Tiled}, 0, {}},
        {{.mipLevels = 2, .layout = TextureLayout::Tiled, .dimension = Volume}, 0, {}},
        {{.depthOrArraySize = 3, .mipLevels = 2, .layout = TextureLayout::Tiled},
         5,
         {(2 * 96 + 64) * 256, 2 * 4096, 0}},
        {{.depthOrArraySize = 2, .layout = OpenSwizzle, .dimension = Volume}, 0, {0, 2 * 65536, 16384}},
        {{.depthOrArraySize = 2, .mipLevels = 2, .layout = StandardSwizzle, .dimension = Volume},
         1,
         {16384, 256, 96 * 256}},
        {planar, 1, {16384, 128, 0}},
        {{.format = OPAQUE_420, .width = 128, .height = 128, .layout = StandardSwizzle}, 2, {16384 + 8192, 128, 0}},
    };
    SubresourceInfo info;
    for (const auto& [desc, subresource, expected] : cases) {
        device.Call<DeviceSlot::CheckSubresourceInfo>(sim::Texture(device, desc).Get(), subresource, &info);
        EXPECT_EQ((std::array{info.offset, info.rowPitch, info.depthPitch}), expected);
    }
    // NV12 has two planes, so with one mip and one slice the index 2 is out of range.
    EXPECT_EQ(device.Try<DeviceSlot::CheckSubresourceInfo>(sim::Texture(device, planar).Get(), 2u, &info),
              E_INVALIDARG);
}

TEST_F(ResourceQueryTest, TiledSubresourcesAreLocatedOnlyWhereTheirPatternSaysAll)
{
    namespace Info = RlaInfoSlot;
    const TextureDesc tiled{.depthOrArraySize = 3, .mipLevels = 2, .layout = TextureLayout::Tiled};
    SubresourceInfo info;
    const auto locate = [&](const sim::Resource& texture, uint32_t subresource = 5) {
        device.Call<DeviceSlot::CheckSubresourceInfo>(texture.Get(), subresource, &info);
        return std::array{info.offset, info.rowPitch, info.depthPitch};
    };

    // Neither stencil nor linear tiles, nor elements of three words, can be walked by a pattern.
    for (const bool stencil : {true, false}) {
        const auto texture = sim::Texture(device, tiled);
        // Declared after the texture, so that it is destroyed first, while the layout it changes
        // still exists.
        UnusualLayout layout(Inside(texture).RlaLayout());
        if (stencil) {
            layout.Answer<Info::GetTileKind, RlaTileKind::Stencil>();
        } else {
            layout.Answer<Info::GetTileKind, RlaTileKind::Linear>();
        }
        EXPECT_EQ(locate(texture), (std::array<uint64_t, 3>{}));
    }
    EXPECT_EQ(locate(sim::Texture(device, {.format = R32G32B32_FLOAT, .layout = TextureLayout::Tiled}), 0),
              (std::array<uint64_t, 3>{}));

    // Small tiles are walked as the others; a layout of large tiles counts rows in 64 KB tiles.
    {
        const auto texture = sim::Texture(device, tiled);
        UnusualLayout layout(Inside(texture).RlaLayout());
        layout.Answer<Info::GetTileKind, RlaTileKind::Small>();
        EXPECT_EQ(locate(texture), (std::array<uint64_t, 3>{(2 * 96 + 64) * 256, 2 * 4096, 0}));
        // The slot hands out a pointer, so the changed flags need storage that outlives the
        // lambda's call.
        static RlaFlags largeTiles;
        largeTiles = *Inside(texture).RlaLayout().GetFlags();
        largeTiles.layout.Set(RlaLayoutFlag::LargeTiles);
        layout.table.Set<Info::GetFlags>([](const RlaResourceInfo*) -> const RlaFlags* { return &largeTiles; });
        // The texture is still two tiles wide, so the pitch grows with the tile, from 2 * 4096 to
        // 2 * 65536.
        EXPECT_EQ(locate(texture)[1], 2u * 65536);
    }

    // A volume of large tiles takes its depth pitch from the rows of its tile shape, which the library counts.
    const auto volume = sim::Texture(
        device, {.depthOrArraySize = 2, .layout = TextureLayout::UndefinedSwizzle64K, .dimension = Volume});
    UnusualLayout layout(Inside(volume).RlaLayout());
    layout.Answer<Info::GetTileKind, RlaTileKind::Large>();
    layout.Answer<Info::GetTileShape, RlaTileShape{3}>();
    layout.Answer<Info::GetPitch, 1000u>();
    EXPECT_EQ(locate(volume, 0), (std::array<uint64_t, 3>{0, 2 * 65536, 3 * 1000}));
}

// Both outputs start at 9, so that a value left unwritten is seen. A buffer of 5 << 16 bytes has
// five tiles of 65536, while the texture answers zeros.
TEST_F(ResourceQueryTest, BufferReportsItsTilesAsPacked)
{
    uint32_t mips = 9;
    uint32_t tiles = 9;
    device.Call<DeviceSlot::GetMipPacking>(sim::Resource::Reserved(device, BufferDesc(5 << 16)).Get(), &mips, &tiles);
    EXPECT_EQ(std::pair(mips, tiles), std::pair(2u, 5u));
    device.Call<DeviceSlot::GetMipPacking>(sim::Resource::Reserved(device, TextureDesc{}).Get(), &mips, &tiles);
    EXPECT_EQ(std::pair(mips, tiles), std::pair(0u, 0u));
    EXPECT_EQ(device.Try<DeviceSlot::GetMipPacking>(ResourceHandle{}, &mips, &tiles), E_INVALIDARG);
}

} // namespace
} // namespace NUVRA
