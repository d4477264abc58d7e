/*
 * Drives the device's descriptor entries through simulated heaps and checks their result codes,
 * the slots a video probe records and the bytes left in heap memory. The first test looks at which
 * calls reach the probe, the second at the order of checks in range copies, the third at which
 * addresses a write accepts. Handles are byte pointers into the heap, so the tests compute
 * addresses from them and read or fill the memory directly.
 */
#include "sim/runtime/descriptor_heap.h"
#include "sim/video/video_probe.h"
#include "tests/support/test_device.h"

#include <functional>
#include <optional>

namespace NUVRA {
namespace {

using enum DescriptorHeapType;
using DescriptorEntriesTest = DeviceTest;

// The step between two neighbouring handles, in bytes. It is taken from the heap itself because
// the size may differ between heap types.
size_t DescriptorSizeOf(const sim::DescriptorHeap& heap)
{
    return static_cast<size_t>(heap.Cpu(1) - heap.Cpu(0));
}

TEST_F(DescriptorEntriesTest, TheCompanionSeesTheDescriptorEntriesThatSucceed)
{
    sim::VideoProbe video;
    video.answer = 40;
    adapter.FillTable<FunctionTable<2>>(TableType{4});

    const DescriptorHeapArgs heapArgs{CbvSrvUav, 4, DescriptorHeapFlag::CpuVisible};
    // This 64 is the private size asked for a whole heap of four, whereas the 64 checked below is
    // the distance between two neighbouring handles.
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateDescriptorHeapSize>(&heapArgs), 64u);
    {
        const sim::DescriptorHeap views(device, CbvSrvUav, 4);
        const sim::DescriptorHeap targets(device, Rtv, 1);
        const sim::DescriptorHeap depths(device, Dsv, 1);
        EXPECT_EQ(views.Cpu(1) - views.Cpu(0), 64);
        // Drops whatever was recorded while the heaps were set up, so the list checked below
        // starts with the first write.
        video.calls.clear();

        views.Write(0, ConstantBufferViewArgs{0x10000, 256});
        views.Write(1, ShaderResourceViewArgs{.dimension = ViewDimension{7}});
        views.Write(2, UnorderedAccessViewArgs{.dimension = ViewDimension::TextureCube});
        // ResultOf turns the failed write into an HRESULT to compare; the other writes are made
        // bare because they are expected to succeed.
        EXPECT_EQ(sim::ResultOf([&] { targets.Write(0, RenderTargetViewArgs{.dimension = ViewDimension{6}}); }),
                  E_INVALIDARG);
        depths.Write(0, DepthStencilViewArgs{.dimension = ViewDimension::Texture3D});
        EXPECT_EQ(device.Try<DeviceSlot::GetDescriptorSizeInBytes>(DescriptorHeapType{4}), E_INVALIDARG);

        // The sizes agree, 1 + 1 targets against 2 sources, and the first target lies inside the
        // heap of four. That leaves the null second start as the reason for the refusal.
        const CpuDescriptorHandle starts[] = {views.Cpu(3), nullptr};
        const uint32_t sizes[] = {1, 1};
        const CpuDescriptorHandle source = views.Cpu(0);
        const uint32_t sourceSize = 2;
        EXPECT_EQ(device.Try<DeviceSlot::CopyDescriptors>(2u, starts, sizes, 1u, &source, &sourceSize, CbvSrvUav),
                  E_INVALIDARG);
        // Seven calls were made but four slots are expected, in call order: as many as there are
        // writes not expected to fail. The refused target write, size query and copy add nothing.
        EXPECT_THAT(video.SlotsCalled(), ElementsAre(49, 48, 51, 53));
        video.calls.clear();
    }
    // Leaving the block destroys the three heaps while the probe still records, which gives one
    // call to slot 44 per heap. The clear before the brace keeps the writes out of this list.
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(44, 44, 44));
}

TEST_F(DescriptorEntriesTest, RangeCopiesCheckTheTypeFirstAndTheStartArraysOnlyWhenSomethingIsToBeCopied)
{
    const sim::DescriptorHeap views(device, CbvSrvUav, 2);
    const CpuDescriptorHandle start = views.Cpu();
    const uint32_t none = 0, one = 1;
    // One CopyDescriptors call with a single target range and a single source range, and the
    // result it must give.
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
             // The first two rows both have a source size of 0. Null starts then pass with S_OK,
             // yet an unknown type is refused even with valid starts, so the type is checked
             // before the empty copy returns. Null size arrays in the last rows do not count as
             // empty: the missing starts are still refused. Naming Case here lets the braced list
             // be deduced; the bare rows rely on it.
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

TEST_F(DescriptorEntriesTest, ViewsAndSamplersAreWrittenOnlyIntoALiveHeapOfTheirKind)
{
    const sim::DescriptorHeap views(device, CbvSrvUav, 2);
    const sim::DescriptorHeap samplers(device, Sampler, 2);
    const sim::DescriptorHeap targets(device, Rtv, 2);
    const sim::DescriptorHeap depths(device, Dsv, 2);
    // Held in an optional so that the heap can be destroyed in mid-test while its old start
    // address is kept as a plain value.
    std::optional<sim::DescriptorHeap> gone(std::in_place, device, CbvSrvUav, 2);
    const CpuDescriptorHandle goneStart = gone->Cpu();
    gone.reset();
    // Memory that no heap holds, as an application's stray pointer would name.
    std::array<std::byte, 512> loose{};

    // Apart from the dimension, the arguments stay at their defaults. The same arguments must give
    // S_OK at the end of each round, so the earlier refusals can come only from the address.
    const SamplerDesc samplerDesc{};
    const SamplerArgs samplerArgs{&samplerDesc};
    const ConstantBufferViewArgs cbv{};
    const ShaderResourceViewArgs srv{.dimension = ViewDimension::Buffer};
    const UnorderedAccessViewArgs uav{.dimension = ViewDimension::Buffer};
    const RenderTargetViewArgs rtv{.dimension = ViewDimension::Texture2D};
    const DepthStencilViewArgs dsv{.dimension = ViewDimension::Texture2D};
    // Gives every create call the same shape, taking just the address. The heaps are held by
    // reference and the lambdas capture the locals by reference, so all of these must outlive the
    // table.
    struct Entry {
        const char* name;
        const sim::DescriptorHeap& heap;
        const sim::DescriptorHeap& other;
        std::function<HRESULT(CpuDescriptorHandle)> create;
    };
    const Entry entries[] = {
        {"constant buffer", views, samplers,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateConstantBufferView>(&cbv, at); }},
        {"shader resource", views, targets,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateShaderResourceView>(&srv, at); }},
        {"unordered access", views, depths,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateUnorderedAccessView>(&uav, at); }},
        {"sampler feedback", views, samplers,
         [&](CpuDescriptorHandle at) {
             return device.Try<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView>(ResourceHandle{}, ResourceHandle{},
                                                                                     at);
         }},
        {"render target", targets, views,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateRenderTargetView>(&rtv, at); }},
        {"depth stencil", depths, targets,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateDepthStencilView>(&dsv, at); }},
        {"sampler", samplers, views,
         [&](CpuDescriptorHandle at) { return device.Try<DeviceSlot::CreateSampler>(&samplerArgs, at); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const auto size = static_cast<size_t>(entry.heap.Cpu(1) - entry.heap.Cpu(0));
        // Built anew for each entry since the addresses depend on its heaps. With a descriptor
        // size of 64, the two descriptors cover bytes 0 to 127: one past the last is 128, and the
        // address across the end is 64 + 32 = 96, inside the heap but with room for only half a
        // descriptor.
        const struct {
            const char* name;
            CpuDescriptorHandle at;
        } refused[] = {
            {"memory of no heap", loose.data()},
            {"a heap of another kind", entry.other.Cpu()},
            {"a heap that is gone", goneStart},
            {"one past the last descriptor", entry.heap.Cpu(2)},
            {"within a descriptor", entry.heap.Cpu() + 1},
            {"across the end", entry.heap.Cpu(1) + size / 2},
        };
        for (const auto& [name, at] : refused) {
            SCOPED_TRACE(name);
            // All three areas are refilled before each call, so a stray write is reported under
            // the case that made it. The destroyed heap's bytes are not looked at, because that
            // memory is no longer held.
            std::ranges::fill(loose, std::byte{0xEE});
            std::fill_n(entry.heap.Cpu(), 2 * size, std::byte{0xEE});
            std::fill_n(entry.other.Cpu(), 2 * DescriptorSizeOf(entry.other), std::byte{0xEE});
            EXPECT_EQ(entry.create(at), E_INVALIDARG);
            EXPECT_THAT(loose, testing::Each(std::byte{0xEE}));
            EXPECT_THAT(std::span(entry.heap.Cpu(), 2 * size), testing::Each(std::byte{0xEE}));
            EXPECT_THAT(std::span(entry.other.Cpu(), 2 * DescriptorSizeOf(entry.other)),
                        testing::Each(std::byte{0xEE}));
        }
        // The last descriptor of the heap is one like any other.
        std::fill_n(entry.heap.Cpu(1), size, std::byte{0xEE});
        EXPECT_EQ(entry.create(entry.heap.Cpu(1)), S_OK);
        // One changed byte is enough, as a written descriptor may itself contain 0xEE. Without
        // this check, an entry that returned S_OK and wrote nothing would pass.
        EXPECT_FALSE(
            std::ranges::all_of(std::span(entry.heap.Cpu(1), size), [](std::byte b) { return b == std::byte{0xEE}; }));
    }
}

} // namespace
} // namespace NUVRA
