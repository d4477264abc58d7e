#include "resources/target_descriptors.h"
#include "tests/resources/view_fixture.h"

#include <cstdlib>

namespace NUVRA {
namespace {

using enum Callback;
using ReservedResourceTest = ResourceTest;

TEST_F(ReservedResourceTest, GetsARangeButNeitherMemoryNorAuxiliaryData)
{
    const auto texture = sim::Resource::Reserved(device, TextureDesc{.width = 200,
                                                                     .flags = ResourceFlag::AllowRenderTarget,
                                                                     .layout = TextureLayout::StandardSwizzle64K});

    EXPECT_EQ(texture.Desc().layout, TextureLayout{2});
    EXPECT_EQ(rla.requests.at(0).usageFlags.Value(), 0xC00800000u);
    EXPECT_EQ(rla.requests.at(0).layoutFlags.Value(), 0x0080028001200000u);
    EXPECT_TRUE(Inside(texture).auxFlags.Empty());
    EXPECT_THAT(log.Calls(), ElementsAre(ReserveGpuVirtualAddress));
    const auto range = log.ArgsOf<ReserveGpuVirtualAddressArgs>(ReserveGpuVirtualAddress).at(0);
    EXPECT_EQ(std::tuple(range.minimumAddress, range.maximumAddress, range.size, range.gpuAddress),
              std::tuple(sim::RlaAddressRanges[5].start, sim::RlaAddressRanges[5].end, 2 << 16, texture.GpuAddress()));
}

TEST_F(ReservedResourceTest, RangeOfMoreThanFourGigabytesIsFreedWhole)
{
    sim::Resource::Reserved(device, BufferDesc(5ull << 30));
    EXPECT_EQ(log.ArgsOf<FreeGpuVirtualAddressArgs>(FreeGpuVirtualAddress).at(0).size, 5ull << 30);
}

TEST_F(ReservedResourceTest, AuxiliarySurfaceGetsItsOwnRangeOrTheMainOneIsGivenBack)
{
    const ResourceOptions options{{.isReserved = true, .auxAllowed = true}};
    const TextureDesc depth{.format = DxgiFormat::D32_FLOAT, .flags = ResourceFlag::AllowDepthStencil};
    {
        const Resource hierarchical(Driver().Resources(), depth, options);
        const Resource multisampled(Driver().Resources(), TextureDesc{.sampleCount = 4}, options);
        EXPECT_EQ(std::pair(rla.requests.at(1).usage, rla.requests.at(3).usage), std::pair(RlaUsage{67}, RlaUsage{65}));
        EXPECT_THAT(runtime.reservedRanges, ElementsAre(testing::Key(hierarchical.GpuAddress()),
                                                        testing::Key(hierarchical.depthHierarchySurface.gpuAddress),
                                                        testing::Key(multisampled.GpuAddress()),
                                                        testing::Key(multisampled.auxSurface.gpuAddress)));
    }
    log.Answer(ReserveGpuVirtualAddress, {S_OK, E_FAIL});
    EXPECT_EQ(ThrownBy([&] { Resource(Driver().Resources(), depth, options); }), E_OUTOFMEMORY);
    EXPECT_THAT(runtime.reservedRanges, IsEmpty());
}

TEST_F(ReservedResourceTest, ASeparateStencilSurfaceGetsItsOwnRangeAndItsViewsPointThere)
{
    using enum DxgiFormat;
    const struct {
        DxgiFormat resource, depthView, stencilView;
    } rows[] = {{R24G8_TYPELESS, D24_UNORM_S8_UINT, X24_TYPELESS_G8_UINT},
                {R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, X32_TYPELESS_G8X24_UINT}};
    const sim::DescriptorHeap depths(device, DescriptorHeapType::Dsv, 1);
    const sim::DescriptorHeap views(device, DescriptorHeapType::CbvSrvUav, 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.resource));
        const auto texture = sim::Resource::Reserved(
            device,
            TextureDesc{.format = row.resource, .width = 64, .height = 64, .flags = ResourceFlag::AllowDepthStencil});
        const uint64_t stencil = Inside(texture).stencilSurface.gpuAddress;
        EXPECT_THAT(runtime.reservedRanges, testing::Contains(testing::Key(texture.GpuAddress())));
        EXPECT_THAT(runtime.reservedRanges, testing::Contains(testing::Key(stencil)));
        EXPECT_NE(stencil, texture.GpuAddress());

        const DsvDescriptor depth = DsvDescriptor::At(depths.Write(0, sim::TextureDsv(texture, 0, row.depthView)));
        EXPECT_EQ(AddressIn(depth.stencil.dwords, 2), stencil);
        views.Write(0, sim::TextureSrv(texture, row.stencilView));
        EXPECT_EQ(AddressIn(Load<SurfaceDwords>(views.Cpu()), 8), stencil);
    }
}

TEST_F(ReservedResourceTest, ReleasesItsTileMappingAndTheLibrarysPools)
{
    MemoryContext& memory = Driver().Memory();
    std::optional<Resource> resource(std::in_place, Driver().Resources(), BufferDesc(65536),
                                     ResourceOptions{{.isReserved = true}});
    resource->tileMapping = std::make_unique<Heap>(memory, Sized(sim::GpuOnlyHeap, 65536), nullptr, 0);

    auto* const pools = static_cast<RlaTilePool*>(std::calloc(2, sizeof(RlaTilePool)));
    pools[0].allocation = resource->tileMapping->Allocation().handle;
    pools[1].info = memory.Rla().CreateInfo(RlaBufferRequest(4096)).release();
    memory.Callbacks().CreateAllocation(*pools[1].info, pools[1].allocation);
    resource->RlaLayout().SetTilePools(pools);
    resource->RlaLayout().SetTilePoolCount(2);

    log.Clear();
    resource.reset();
    EXPECT_THAT(log.Calls(), ElementsAre(FreeGpuVirtualAddress, KernelEvict, CoreDeallocate, CoreDeallocate));
}

TEST(PageTableRequestTest, GoesToTheKernelDriverWhenThatServesIt)
{
    const TestDevice test(sim::DefaultAdapterRecord().Set(AdapterFlag::DriverPageTables));
    EXPECT_NE(sim::Resource::Reserved(test.device, BufferDesc(65536)).GpuAddress(), 0u);
    EXPECT_THAT(test.log.Calls(), ElementsAre(Callback::Escape, Callback::Escape));
    EXPECT_EQ(test.log.ArgsOf<sim::Escape>(Callback::Escape).at(0).firstArgument, &test.adapter);
}

TEST_F(ReservedResourceTest, ForeignPageTableRequestsAreRefusedAndUnknownOnesIgnored)
{
    const auto serve = [&](RlaPageTableRequest request) {
        const RlaPageTableCall call{&Driver().PageTables(), &request, sizeof request};
        return PageTableManager::ServiceRlaPageTableRequest(nullptr, &call, nullptr);
    };
    EXPECT_EQ(serve({.version = 1}), E_FAIL);
    EXPECT_EQ(serve({.type = 18}), E_FAIL);
    EXPECT_EQ(serve({.operation = RlaPageTableOperation{5}}), S_OK);
    EXPECT_THAT(log.Calls(), IsEmpty());
}

} // namespace
} // namespace NUVRA
