#include "tests/resources/resource_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;
using ResourceLayoutTest = ResourceTest;

constexpr auto RenderTarget = ResourceFlag::AllowRenderTarget;
constexpr auto DepthStencil = ResourceFlag::AllowDepthStencil;
constexpr auto StandardSwizzle = TextureLayout::StandardSwizzle64K;

/// Type, format, usage word, layout word and usage code.
using Summary = std::array<uint64_t, 5>;

Summary Summarise(const RlaSurfaceRequest& request)
{
    EXPECT_EQ(request.submitMarker, 1);
    return {uint64_t(request.type), uint64_t(request.format), request.usageFlags.Value(), request.layoutFlags.Value(),
            uint64_t(request.usage)};
}

TEST_F(ResourceLayoutTest, MainRequestFollowsDescriptionAndHeap)
{
    const struct {
        ResourceDesc desc;
        HeapDesc heap;
        Summary expected;
    } cases[] = {
        {BufferDesc(65536), sim::MappableHeap, {6, 325, 0x400840000, 0x0080000000280004, 0}},
        {TextureDesc{}, sim::GpuOnlyHeap, {2, 126, 0x400800000, 0x0080000001200004, 0}},
        {TextureDesc{}, sim::PresentableHeap, {2, 126, 0x400900080, 0x0080000001200004, 0}},
        {TextureDesc{.flags = RenderTarget}, sim::GpuOnlyHeap, {2, 126, 0x2400801002, 0x0080000001200004, 0}},
        {TextureDesc{.format = R32G32B32_FLOAT}, sim::MappableHeap, {2, 331, 0x400800000, 0x0080000000280004, 0}},
        {TextureDesc{.height = 1, .dimension = ResourceDimension::Texture1D},
         sim::MappableHeap,
         {1, 126, 0x400800000, 0x0080000000280004, 0}},
        {TextureDesc{.format = D32_FLOAT_S8X24_UINT,
                     .height = 1,
                     .flags = DepthStencil,
                     .dimension = ResourceDimension::Texture1D},
         sim::MappableHeap,
         {2, 328, 0x400800040, 0x0080000000200004, 0}},
        {TextureDesc{.format = R32G8X24_TYPELESS,
                     .height = 1,
                     .flags = DepthStencil,
                     .dimension = ResourceDimension::Texture1D},
         sim::MappableHeap,
         {2, 328, 0x400800040, 0x0080000000200004, 0}},
        {TextureDesc{.format = R32_FLOAT_X8X24_TYPELESS},
         sim::MappableHeap,
         {2, 328, 0x400800000, 0x0080000000200004, 0}},
        {TextureDesc{.format = X32_TYPELESS_G8X24_UINT},
         sim::MappableHeap,
         {2, 330, 0x400800000, 0x0080000000200004, 0}},
        {TextureDesc{.flags = ResourceFlags(0x5), .layout = TextureLayout{260}},
         sim::MappableHeap,
         {2, 126, 0x400840000, 0x00800A8100200004, 241}},
        {TextureDesc{.format = P010, .layout = StandardSwizzle},
         sim::MappableHeap,
         {2, 326, 0x400800000, 0x0080028004200004, 0}},
        {TextureDesc{.layout = TextureLayout{267}}, sim::MappableHeap, {2, 126, 0x400800000, 0x0080018000200004, 0}},
        {TextureDesc{.layout = TextureLayout{257}}, sim::MappableHeap, {2, 126, 0x400800000, 0x0080004000200004, 0}},
    };
    for (const auto& [desc, heap, expected] : cases) {
        rla.requests.clear();
        sim::Resource::Committed(device, desc, Sized(heap));
        const RlaSurfaceRequest& main = rla.requests.at(0);
        EXPECT_EQ(Summarise(main), expected);
        EXPECT_EQ(main.options.Value(), main.layoutFlags.Has(RlaLayoutFlag::NoCpuAccess) ? 0x80u : 0);
        EXPECT_EQ(main.refreshNumerator, heap.flags.Empty() ? 0u : 60);
    }
}

TEST_F(ResourceLayoutTest, MainRequestCarriesTheExtents)
{
    ResourceDesc desc = TextureDesc{.width = 100,
                                    .height = 65,
                                    .depthOrArraySize = 5,
                                    .mipLevels = 3,
                                    .flags = ResourceFlags(0x1040),
                                    .dimension = ResourceDimension::Texture3D};
    desc.sampleQuality = 0xFFFFFFFE;
    sim::Resource::Committed(device, desc, Sized(sim::GpuOnlyHeap));

    const RlaSurfaceRequest& main = rla.requests.at(0);
    EXPECT_EQ(std::tuple(main.width, main.height, main.depth, main.arraySize, main.lastMipLevel),
              std::tuple(128, 128, 5, 1, 2));
    EXPECT_EQ(std::tuple(uint32_t(main.samplePattern), main.protectionTag, main.legacyFormat),
              std::tuple(2, 0x3000F, 32));
}

TEST_F(ResourceLayoutTest, DepthTextureHasItsSurfacesOneBehindTheOther)
{
    const auto texture =
        sim::Texture(device, {.format = D24_UNORM_S8_UINT, .flags = DepthStencil}, Sized(sim::GpuOnlyHeap));

    EXPECT_EQ(Summarise(rla.requests.at(0)), (Summary{2, 173, 0x400800040, 0x0080000001200004, 0}));
    EXPECT_EQ(Summarise(rla.requests.at(1)), (Summary{2, 325, 0x440, 0x1000000, 43}));
    EXPECT_EQ(Summarise(rla.requests.at(2)), (Summary{2, 325, 0x20000000, 0x2001000000, 54}));
    EXPECT_EQ(Summarise(rla.requests.at(3)), (Summary{6, 325, 0x400800000, 0x1080004, 0}));
    EXPECT_EQ(rla.requests.at(3).width, 32u);

    const Resource& resource = Inside(texture);
    EXPECT_EQ(resource.depthHierarchySurface.gpuAddress, texture.GpuAddress() + 16384);
    EXPECT_EQ(resource.stencilSurface.gpuAddress, texture.GpuAddress() + 20480);
    EXPECT_EQ(resource.clearValueSurface.gpuAddress, texture.GpuAddress() + 24576);
    EXPECT_TRUE(resource.hasStencilFamilyFormat);
    EXPECT_EQ(resource.clearValue.format, D24_UNORM_S8_UINT);
    EXPECT_EQ(resource.clearValue.depthStencil.depth, 1.0f);
}

TEST_F(ResourceLayoutTest, ChoosesAuxiliarySurfacesThatLieInMappedMemory)
{
    const struct {
        TextureDesc desc;
        uint32_t auxFlags;
        HeapDesc heap = sim::GpuOnlyHeap;
    } cases[] = {
        {{.flags = RenderTarget}, 0x78},
        {{.flags = RenderTarget}, 0, sim::MappableHeap},
        {{.flags = RenderTarget}, 0x30, sim::PresentableHeap},
        {{.flags = ResourceFlags(0x10)}, 0x30},
        {{.flags = ResourceFlags(0x5)}, 0},
        {{.flags = ResourceFlags(0x9)}, 0},
        {{.flags = ResourceFlags(0x41)}, 0},
        {{.flags = ResourceFlags(0x81)}, 0x68},
        {{.width = 15, .flags = RenderTarget}, 0x68},
        {{.depthOrArraySize = 512, .mipLevels = 2, .flags = RenderTarget}, 0x78},
        {{.depthOrArraySize = 513, .mipLevels = 2, .flags = RenderTarget}, 0x68},
        {{.flags = RenderTarget, .layout = TextureLayout::RowMajor}, 0},
        {{.flags = RenderTarget, .layout = TextureLayout::DisplayTiled}, 0},
        {{.flags = RenderTarget, .layout = StandardSwizzle}, 0x48},
        {{.flags = RenderTarget, .dimension = ResourceDimension::Texture3D}, 0},
        {{.format = R16_FLOAT, .flags = RenderTarget}, 0},
        {{.format = Y410, .flags = RenderTarget}, 0},
        {{.sampleCount = 8, .flags = RenderTarget}, 0x04},
        {{.format = D32_FLOAT, .sampleCount = 4, .flags = DepthStencil}, 0x41},
        {{.format = D16_UNORM, .mipLevels = 2, .flags = DepthStencil}, 0x01},
        {{.format = R24G8_TYPELESS}, 0x02},
        {{.format = D32_FLOAT_S8X24_UINT, .flags = DepthStencil}, 0x02, sim::MappableHeap},
    };
    for (size_t i = 0; const auto& [desc, auxFlags, heap] : cases) {
        SCOPED_TRACE(i++);
        const auto texture = sim::Texture(device, desc, heap);
        const Resource& resource = Inside(texture);
        EXPECT_EQ(resource.auxFlags.Value(), auxFlags);

        const std::pair<const ResourceSurface&, uint32_t> surfaces[] = {{resource.depthHierarchySurface, 0x01},
                                                                        {resource.stencilSurface, 0x02},
                                                                        {resource.auxSurface, 0x1C},
                                                                        {resource.clearValueSurface, 0x40}};
        const std::byte* end =
            AllocationOf(texture).bytes.data() + resource.RlaLayout().GetSize(RlaSizeKind::MainSurface);
        for (const auto& [surface, bits] : surfaces) {
            ASSERT_EQ(bool(surface), (auxFlags & bits) != 0);
            if (surface) {
                const std::span<std::byte> mapped = runtime.memory.Translate(surface.gpuAddress);
                ASSERT_GE(mapped.size(), surface.size);
                EXPECT_GE(mapped.data(), end);
                end = mapped.data() + surface.size;
            }
        }
    }
}

TEST(ResourceLayoutSettingsTest, SettingsAndVersionChangeTheChoice)
{
    const auto auxFlagsOf = [](const TestDevice& test, const TextureDesc& desc) {
        return Inside(sim::Texture(test.device, desc)).auxFlags.Value();
    };
    EXPECT_EQ(auxFlagsOf(TestDevice(Interface::C000A), {.flags = ResourceFlags(0x81)}), 0x78u);

    const ResourceBench test;
    test.Settings().noFastClearForWritableArrays = true;
    test.Settings().noDepthHierarchyForTypeless = true;
    EXPECT_EQ(auxFlagsOf(test, {.flags = ResourceFlags(0x81)}), 0x68u);
    EXPECT_EQ(auxFlagsOf(test, {.depthOrArraySize = 2, .flags = ResourceFlags(0x81)}), 0u);
    EXPECT_EQ(auxFlagsOf(test, {.format = R16_TYPELESS, .flags = DepthStencil}), 0u);
    EXPECT_EQ(auxFlagsOf(test, {.format = R32G8X24_TYPELESS, .flags = DepthStencil}), 0x02u);
    EXPECT_EQ(auxFlagsOf(test, {.format = D32_FLOAT_S8X24_UINT, .flags = DepthStencil}), 0x43u);
    EXPECT_EQ(auxFlagsOf(test, {.format = D16_UNORM, .flags = DepthStencil}), 0x41u);
}

TEST_F(ResourceLayoutTest, StandardSwizzlePlanesGetRangesOfTheirOwnOverTheHeap)
{
    const auto heap = sim::Buffer(device, Counting(1 << 21));
    const TextureDesc desc{.format = NV12, .width = 1024, .height = 1024, .layout = StandardSwizzle};
    rla.requests.clear();
    const auto texture = sim::Resource::Placed(heap, 0x10000, desc);

    EXPECT_EQ(Summarise(rla.requests.at(1)), (Summary{2, 326, 0x400800000, 0x4000004, 0}));
    EXPECT_EQ(std::pair(rla.requests.at(1).width, rla.requests.at(1).height), std::pair(512ul, 512u));
    EXPECT_EQ(texture.Texels(), Counting(1 << 20, 0x10000 % 251));
    const Resource& resource = Inside(texture);
    ASSERT_EQ(resource.planeCount, 1u);
    EXPECT_EQ(runtime.memory.Translate(resource.planeSurfaces[0].gpuAddress).data(),
              &AllocationOf(heap).bytes[0x110000]);
    EXPECT_EQ(runtime.reservedRanges.size(), 2u);
}

// A buffer placed in another is a window on the same allocation, so the pages of a texture placed in it are those at
// both offsets.
TEST_F(ResourceLayoutTest, StandardSwizzlePlanesInABufferPlacedInAnotherAreMappedFromTheAllocation)
{
    const auto heap = sim::Buffer(device, Counting(1 << 22));
    const auto window = sim::Resource::Placed(heap, 0x100000, BufferDesc(1 << 21));
    const TextureDesc desc{.format = NV12, .width = 1024, .height = 1024, .layout = StandardSwizzle};
    const auto texture = sim::Resource::Placed(window, 0x10000, desc);

    EXPECT_EQ(texture.Texels(), Counting(1 << 20, 0x110000 % 251));
    const Resource& resource = Inside(texture);
    ASSERT_EQ(resource.planeCount, 1u);
    EXPECT_EQ(runtime.memory.Translate(resource.planeSurfaces[0].gpuAddress).data(),
              &AllocationOf(heap).bytes[0x210000]);
}

TEST(PlacedResourceTest, LiesInItsBuffersHeapAndKeepsColorDataOnlyOnNewerAdapters)
{
    struct Case {
        uint16_t capabilities;
        uint32_t auxFlags, plainOnlyAuxFlags;
    };
    for (const auto& [capabilities, auxFlags, plainOnlyAuxFlags] : {Case{0x7FE0, 0x78, 0x68}, {0x7EE0, 0x20, 0x20}}) {
        ResourceBench test(
            sim::DefaultAdapterRecord().Set(AdapterValue::Capabilities, Flags<Capability>(uint16_t(capabilities))));
        const auto base = sim::Buffer(test.device, 1 << 20, sim::GpuOnlyHeap);
        test.rla.requests.clear();
        test.log.Clear();
        const auto placed = sim::Resource::Placed(base, 0x20000, TextureDesc{.flags = RenderTarget});

        EXPECT_THAT(test.log.Calls(), IsEmpty());
        EXPECT_TRUE(test.rla.requests.at(0).layoutFlags.Has(RlaLayoutFlag{1ull << 54}));
        EXPECT_EQ(placed.GpuAddress(), base.GpuAddress() + 0x20000);
        EXPECT_EQ(placed.AllocationHandle(), 0u);
        EXPECT_EQ(Inside(placed).heap, &ObjectOf(base.GetHeap()));
        EXPECT_EQ(Inside(placed).auxFlags.Value(), auxFlags);
        // Too narrow for the compressed kind: the plain colour data goes, and its clear value with it.
        const auto plainOnly = sim::Resource::Placed(base, 0x40000, TextureDesc{.width = 15, .flags = RenderTarget});
        EXPECT_EQ(Inside(plainOnly).auxFlags.Value(), plainOnlyAuxFlags);

        const auto mappable = sim::Buffer(test.device, 1 << 20);
        EXPECT_TRUE(Inside(sim::Resource::Placed(mappable, 0, TextureDesc{.flags = RenderTarget})).auxFlags.Empty());
    }
}

} // namespace
} // namespace NUVRA
