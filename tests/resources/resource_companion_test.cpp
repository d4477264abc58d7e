#include "sim/video/video_probe.h"
#include "tests/resources/resource_fixture.h"

#include <cstring>

namespace NUVRA {
namespace {

class ResourceCompanionTest : public ResourceTest {
protected:
    ResourceCompanionTest()
    {
        video.entries.Set<CompanionSlot::GetProtectionTag>([](ProtectedSessionHandle) { return 0x42u; });
        video.deviceCore.Set<DeviceSlot::CalcPrivateHeapAndResourceSizesV4>(
            [](DeviceHandle, const HeapDesc*, const ResourceDescV3*, ProtectedSessionHandle) {
                return HeapAndResourceSizes{8, 16};
            });
        video.deviceCore.Set<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(nullptr);
        adapter.FillTable<FunctionTable<2>>(TableType{4});
    }

    sim::VideoProbe video;
};

TEST_F(ResourceCompanionTest, SeesOrdinaryResourcesButNeitherFailuresNorChannelTraffic)
{
    const auto use = [](const sim::Resource& resource) {
        resource.Map();
        resource.Unmap();
    };
    use(sim::Buffer(device, 4096));
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(75, 60, 57, 58, 61));

    video.calls.clear();
    use(sim::ExtensionChannel(device));
    log.Answer(Callback::CoreAllocate, {E_OUTOFMEMORY});
    EXPECT_EQ(sim::ResultOf([&] { sim::Heap(device, 65536); }), E_OUTOFMEMORY);
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(75, 61));

    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateHeapAndResourceSizesV4>(&sim::GpuOnlyHeap, nullptr,
                                                                         ProtectedSessionHandle{}),
              (HeapAndResourceSizes{32, 16}));
}

TEST_F(ResourceCompanionTest, HearsEveryQueryOfAResourceThatSucceedsAndIsNotAskedForTheAnswer)
{
    const auto buffer = sim::Buffer(device, 4096);
    const uint64_t address = buffer.GpuAddress();
    const KernelHandle handle = buffer.AllocationHandle();
    video.calls.clear();
    video.answer = 0x1234;

    SubresourceInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ResourceAllocationInfo allocation;
    EXPECT_EQ(device.Call<DeviceSlot::CheckResourceVirtualAddress>(buffer.Get()), address);
    device.Call<DeviceSlot::CheckSubresourceInfo>(buffer.Get(), 0u, &info);
    device.Call<DeviceSlot::CheckExistingResourceAllocationInfoV2>(buffer.Get(), &allocation);
    EXPECT_EQ(device.Call<DeviceSlot::CheckResourceAllocationHandle>(buffer.Get()), handle);
    EXPECT_EQ(device.Try<DeviceSlot::CheckSubresourceInfo>(ResourceHandle{}, 0u, &info), E_INVALIDARG);
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(74, 76, 77, 84));
    // A row-major layout is not located.
    EXPECT_EQ(std::tuple(info.offset, info.rowPitch, info.depthPitch, info.xBytesInTile, info.reserved),
              std::tuple(0, 0, 0, 0, 0));
}

using OpenedResourceCompanionTest = ResourceTest;

TEST_F(OpenedResourceCompanionTest, AsksForItsShareOfTheFixedSizesAndHearsTheOpening)
{
    const auto buffer = sim::Buffer(device, 4096);
    sim::VideoProbe video;
    video.deviceCore.Set<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(
        [](DeviceHandle, const OpenHeapAndResourceArgs*) { return HeapAndResourceSizes{8, 16}; });
    adapter.FillTable<FunctionTable<2>>(TableType{4});

    const OpenedAllocation allocation{buffer.AllocationHandle(), AllocationOf(buffer).privateData.data(),
                                      RlaPrivateDataSize};
    const OpenHeapAndResourceArgs args{1, &allocation};
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(&args),
              (HeapAndResourceSizes{144 + 8, 1584 + 16}));
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(nullptr), (HeapAndResourceSizes{8, 16}));
    const auto opened = sim::Resource::Opened(device, buffer);
    EXPECT_EQ(video.SlotsCalled().back(), 65u);
}

TEST_F(ResourceCompanionTest, ProtectedResourceCarriesItsSessionsTagAndNoColorData)
{
    DriverHandleRecord record{};
    const ProtectedSessionHandle session{&record};
    const auto target = sim::Resource::Committed(device, TextureDesc{.flags = ResourceFlag::AllowRenderTarget},
                                                 Sized(sim::GpuOnlyHeap), {.session = session});

    EXPECT_EQ(std::pair(rla.requests.front().protectionTag, rla.requests.back().protectionTag),
              std::pair(0x42u, 0x42u));
    EXPECT_TRUE(Inside(target).auxFlags.Empty());
    EXPECT_EQ(Inside(sim::Resource::Opened(device, target, session)).protection.session, session);
}

} // namespace
} // namespace NUVRA
