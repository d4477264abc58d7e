#include "sim/runtime/descriptor_heap.h"
#include "sim/video/video_probe.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

using enum DescriptorHeapType;
using DescriptorEntriesTest = DeviceTest;

TEST_F(DescriptorEntriesTest, TheCompanionSeesTheDescriptorEntriesThatSucceed)
{
    sim::VideoProbe video;
    video.answer = 40;
    adapter.FillTable<FunctionTable<2>>(TableType{4});

    const DescriptorHeapArgs heapArgs{CbvSrvUav, 4, DescriptorHeapFlag::CpuVisible};
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateDescriptorHeapSize>(&heapArgs), 64u);
    {
        const sim::DescriptorHeap views(device, CbvSrvUav, 4);
        const sim::DescriptorHeap targets(device, Rtv, 1);
        const sim::DescriptorHeap depths(device, Dsv, 1);
        EXPECT_EQ(views.Cpu(1) - views.Cpu(0), 64);
        video.calls.clear();

        views.Write(0, ConstantBufferViewArgs{0x10000, 256});
        views.Write(1, ShaderResourceViewArgs{.dimension = ViewDimension{7}});
        views.Write(2, UnorderedAccessViewArgs{.dimension = ViewDimension::TextureCube});
        EXPECT_EQ(sim::ResultOf([&] { targets.Write(0, RenderTargetViewArgs{.dimension = ViewDimension{6}}); }),
                  E_INVALIDARG);
        depths.Write(0, DepthStencilViewArgs{.dimension = ViewDimension::Texture3D});
        EXPECT_EQ(device.Try<DeviceSlot::GetDescriptorSizeInBytes>(DescriptorHeapType{4}), E_INVALIDARG);

        const CpuDescriptorHandle starts[] = {views.Cpu(3), nullptr};
        const uint32_t sizes[] = {1, 1};
        const CpuDescriptorHandle source = views.Cpu(0);
        const uint32_t sourceSize = 2;
        EXPECT_EQ(device.Try<DeviceSlot::CopyDescriptors>(2u, starts, sizes, 1u, &source, &sourceSize, CbvSrvUav),
                  E_INVALIDARG);
        EXPECT_THAT(video.SlotsCalled(), ElementsAre(49, 48, 51, 53));
        video.calls.clear();
    }
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(44, 44, 44));
}

TEST_F(DescriptorEntriesTest, RangeCopiesCheckTheTypeFirstAndTheStartArraysOnlyWhenSomethingIsToBeCopied)
{
    const sim::DescriptorHeap views(device, CbvSrvUav, 2);
    const CpuDescriptorHandle start = views.Cpu();
    const uint32_t none = 0, one = 1;
    struct Case {
        const char* name;
        const CpuDescriptorHandle* targetStarts;
        const uint32_t* targetSizes;
        const CpuDescriptorHandle* sourceStarts;
        const uint32_t* sourceSizes;
        DescriptorHeapType type;
        HRESULT result;
    };
    for (const Case& test : {
             Case{"unknown type", &start, &one, &start, &none, DescriptorHeapType{4}, E_INVALIDARG},
             {"empty source, no arrays of starts", nullptr, &one, nullptr, &none, CbvSrvUav, S_OK},
             {"no array of target starts", nullptr, nullptr, &start, &one, CbvSrvUav, E_INVALIDARG},
             {"no array of source starts", &start, nullptr, nullptr, nullptr, CbvSrvUav, E_INVALIDARG},
         }) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(device.Try<DeviceSlot::CopyDescriptors>(1u, test.targetStarts, test.targetSizes, 1u,
                                                          test.sourceStarts, test.sourceSizes, test.type),
                  test.result);
    }
}

} // namespace
} // namespace NUVRA
