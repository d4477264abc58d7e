#include "commands/command_allocator.h"
#include "commands/command_list.h"
#include "commands/command_queue.h"
#include "commands/query_heap.h"
#include "pipelines/command_signature.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/depth_stencil_state.h"
#include "platform/handles.h"
#include "resources/descriptor_heap.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"
#include "sim/video/video_probe.h"
#include "tests/support/test_device.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_device_misc.h>
#include <velna/ddi_queries.h>
#include <velna/ddi_state_objects.h>

namespace NUVRA {
namespace {

class MiscDeviceEntriesTest : public DeviceTest {
protected:
    /// Ranges and allocations of one object, with the capacities given.
    struct Listing {
        uint32_t rangeCount;
        uint32_t allocationCount;
        std::vector<AddressRangeRecord> ranges;
        std::vector<KernelAllocationRecord> allocations;
    };

    Listing List(DriverHandleRecord* object, ObjectKind kind, uint32_t rangeCapacity, uint32_t allocationCapacity,
                 bool withArrays = true) const
    {
        Listing listing{rangeCapacity, allocationCapacity, std::vector<AddressRangeRecord>(std::max(4u, rangeCapacity)),
                        std::vector<KernelAllocationRecord>(std::max(4u, allocationCapacity))};
        // Whatever a record leaves unwritten shows.
        std::memset(listing.ranges.data(), 0xEE, listing.ranges.size() * sizeof(AddressRangeRecord));
        std::memset(listing.allocations.data(), 0xEE, listing.allocations.size() * sizeof(KernelAllocationRecord));
        device.Call<DeviceSlot::GetAllocationRanges>(
            object, kind, &listing.rangeCount, withArrays ? listing.ranges.data() : nullptr, &listing.allocationCount,
            withArrays ? listing.allocations.data() : nullptr);
        return listing;
    }
};

TEST_F(MiscDeviceEntriesTest, TheOneNodeIsTheFirstOfTheMap)
{
    for (const uint32_t count : {0u, 1u, 2u, 4u}) {
        std::vector<uint32_t> nodes(5, 7);
        device.Call<DeviceSlot::QueryNodeMap>(count, nodes.data());
        std::vector<uint32_t> expected(5, 7);
        std::fill_n(expected.begin(), count, 0xFFFFFFFF);
        if (count != 0) {
            expected[0] = 0;
        }
        EXPECT_EQ(nodes, expected) << count;
    }
}

TEST_F(MiscDeviceEntriesTest, AQueryHeapListsItsOneAllocation)
{
    const auto heap = device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                                    DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Timestamp, 1000, 1});
    const GpuAllocation& memory = ObjectOf(heap.Get()).Allocation();
    ASSERT_GE(memory.size, 8000u);

    const Listing counted = List(heap.Get().record, ObjectKind::QueryHeap, 0, 0, false);
    EXPECT_EQ(std::pair(counted.rangeCount, counted.allocationCount), std::pair(1u, 1u));

    Listing listed = List(heap.Get().record, ObjectKind::QueryHeap, 1, 0);
    EXPECT_EQ(std::pair(listed.rangeCount, listed.allocationCount), std::pair(1u, 0u));
    EXPECT_EQ(listed.ranges[0].zero, 0u);
    EXPECT_EQ(listed.ranges[0].start, memory.heapOffset);
    EXPECT_EQ(listed.ranges[0].end, memory.heapOffset + memory.size);

    listed = List(heap.Get().record, ObjectKind::QueryHeap, 1, 1);
    EXPECT_EQ(listed.allocations[0].zero, 0u);
    EXPECT_EQ(listed.allocations[0].allocation, memory.handle);
    EXPECT_EQ(listed.allocations[0].offset, 0u);
    EXPECT_EQ(listed.allocations[0].size, memory.size);

    // Capacities without arrays ask for nothing: only capacities of 0 make a count.
    const Listing nowhere = List(heap.Get().record, ObjectKind::QueryHeap, 3, 0, false);
    EXPECT_EQ(std::pair(nowhere.rangeCount, nowhere.allocationCount), std::pair(0u, 0u));

    for (const ObjectKind other : {ObjectKind{26}, ObjectKind{35}}) {
        const Listing untouched = List(heap.Get().record, other, 3, 2);
        EXPECT_EQ(std::pair(untouched.rangeCount, untouched.allocationCount), std::pair(3u, 2u));
    }
    uint32_t count = 0;
    EXPECT_EQ(device.Try<DeviceSlot::GetAllocationRanges>(
                  heap.Get().record, ObjectKind::QueryHeap, &count, static_cast<AddressRangeRecord*>(nullptr),
                  static_cast<uint32_t*>(nullptr), static_cast<KernelAllocationRecord*>(nullptr)),
              E_INVALIDARG);
}

TEST_F(MiscDeviceEntriesTest, ACommandSignatureListsItsPatchProgramsAndItsState)
{
    const sim::CommandSignature signature =
        sim::MakeCommandSignature(device, 16, {{.type = IndirectArgumentType::Draw}});
    const std::vector<GpuAllocation> memory = ObjectOf(signature.Get()).Allocations();
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_NE(memory[0].handle, 0u) << "the patch program's code";
    EXPECT_NE(memory[1].handle, 0u) << "its kernel descriptors";
    const Listing listed = List(signature.Get().record, ObjectKind::CommandSignature, 4, 4);
    EXPECT_EQ(listed.allocations[0].allocation, memory[0].handle);
    EXPECT_EQ(listed.allocations[1].allocation, memory[1].handle);
    EXPECT_EQ(listed.ranges[0].start, memory[0].heapOffset);
}

TEST_F(MiscDeviceEntriesTest, AnAllocatorListsTheMemoryOfItsListsAsFarAsTheArraysReach)
{
    const sim::CommandAllocator allocator(device);
    const sim::CommandList list(allocator, {.instrumentationFlags = Instrumentation::Timing});
    list.Close();
    DriverHandleRecord* const object = allocator.Get().record;

    const Listing counted = List(object, ObjectKind::CommandAllocator, 0, 0, false);
    ASSERT_GE(counted.rangeCount, 2u) << "commands and timestamps";
    EXPECT_EQ(counted.allocationCount, counted.rangeCount);
    const Listing all = List(object, ObjectKind::CommandAllocator, 4, 4);
    const Listing first = List(object, ObjectKind::CommandAllocator, 2, 0);
    EXPECT_EQ(std::pair(first.rangeCount, first.allocationCount), std::pair(2u, 0u));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(first.ranges[i].start, all.ranges[i].start);
        EXPECT_EQ(first.ranges[i].end, all.ranges[i].end);
        EXPECT_NE(all.allocations[i].allocation, 0u);
    }
}

TEST_F(MiscDeviceEntriesTest, AnAllocatorListsCommandsThenTimestampsThenStateAndNoIndirectBatches)
{
    const sim::CommandAllocator allocator(device);
    const sim::CommandList list(allocator);
    ListArenas& arenas = Inside(list).arenas;
    // Taken in an order of their own, which the listing does not follow.
    for (RecordingArena* arena : {&arenas.vertexData, &arenas.executeIndirect, &arenas.dynamicState, &arenas.timestamps,
                                  &arenas.descriptorStaging}) {
        arena->Allocate(8);
    }
    list.Close();

    std::vector<uint64_t> expected;
    for (const GpuAllocation& segment : ObjectOf(allocator.Get()).Pool(AllocatorPool::Commands).LiveAllocations()) {
        expected.push_back(segment.heapOffset);
    }
    ASSERT_FALSE(expected.empty());
    for (const RecordingArena* arena : {&arenas.timestamps, &arenas.dynamicState, &arenas.vertexData}) {
        expected.push_back(arena->Current().allocation.heapOffset);
    }
    const Listing listed = List(allocator.Get().record, ObjectKind::CommandAllocator, 16, 16);
    ASSERT_EQ(listed.rangeCount, expected.size());
    std::vector<uint64_t> starts;
    for (uint32_t i = 0; i < listed.rangeCount; ++i) {
        starts.push_back(listed.ranges[i].start);
    }
    EXPECT_EQ(starts, expected);
}

TEST_F(MiscDeviceEntriesTest, AQueueAPipelineAndADescriptorHeapListTheirOwnMemory)
{
    const auto startsOf = [](const Listing& listing) {
        std::vector<uint64_t> starts;
        for (uint32_t i = 0; i < listing.rangeCount; ++i) {
            starts.push_back(listing.ranges[i].start);
        }
        return starts;
    };

    const sim::CommandQueue queue(device);
    std::vector<uint64_t> segments;
    for (const ArenaChunk& segment : ObjectOf(queue.Get()).InternalBatch().Segments()) {
        segments.push_back(segment.allocation.heapOffset);
    }
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(startsOf(List(queue.Get().record, ObjectKind::CommandQueue, 8, 8)), segments);

    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::ComputePipeline pipeline(device, signature);
    const ProgramMemory& program = PipelineAs<ComputePipelineState>(&ObjectOf(pipeline.Get()))->Program().Memory();
    const Listing programs = List(pipeline.Get().record, ObjectKind::PipelineState, 4, 4);
    // A block that was never needed has no allocation, and is not listed.
    std::vector<uint64_t> blocks;
    for (const GpuAllocation* block : {&program.CodeBlock(), &program.BlobBlock()}) {
        if (block->handle != 0) {
            blocks.push_back(block->heapOffset);
        }
    }
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(startsOf(programs), blocks);
    EXPECT_EQ(programs.allocations[0].allocation, program.CodeBlock().handle);

    const sim::DescriptorHeap visible(device, DescriptorHeapType::CbvSrvUav, 16, sim::ShaderVisible);
    const GpuAllocation& storage = ObjectOf(visible.Get()).Storage();
    const Listing one = List(visible.Get().record, ObjectKind::DescriptorHeap, 4, 4);
    EXPECT_EQ(std::pair(one.rangeCount, one.allocationCount), std::pair(1u, 1u));
    EXPECT_EQ(one.ranges[0].end, storage.heapOffset + storage.size);
    EXPECT_EQ(one.allocations[0].allocation, storage.handle);

    const sim::DescriptorHeap onHost(device, DescriptorHeapType::CbvSrvUav, 16);
    const Listing none = List(onHost.Get().record, ObjectKind::DescriptorHeap, 4, 4);
    EXPECT_EQ(std::pair(none.rangeCount, none.allocationCount), std::pair(0u, 0u));
}

TEST_F(MiscDeviceEntriesTest, APlacedResourceNamesItsHeapsAllocationAndItsPlaceInIt)
{
    const sim::Resource committed = sim::Buffer(device, 1 << 16);
    const Listing own = List(committed.Get().record, ObjectKind::Resource, 1, 1);
    EXPECT_EQ(own.allocations[0].allocation, ObjectOf(committed.Get()).allocationHandle);
    EXPECT_EQ(own.allocations[0].offset, 0u);
    EXPECT_EQ(own.ranges[0].start, ObjectOf(committed.Get()).GpuAddress());

    const sim::Resource placed = sim::Resource::Placed(committed, 4096, sim::BufferDesc(4096));
    const Resource& inside = ObjectOf(placed.Get());
    ASSERT_EQ(inside.allocationHandle, 0u);
    const Listing listed = List(placed.Get().record, ObjectKind::Resource, 1, 1);
    EXPECT_EQ(listed.allocations[0].allocation, inside.heap->Allocation().handle);
    EXPECT_EQ(listed.allocations[0].offset, inside.placementOffset);
    EXPECT_EQ(listed.ranges[0].start, inside.GpuAddress());
    EXPECT_EQ(listed.ranges[0].end, inside.GpuAddress() + inside.MainAllocation().size);
    const Listing counted = List(placed.Get().record, ObjectKind::Resource, 0, 0, false);
    EXPECT_EQ(std::pair(counted.rangeCount, counted.allocationCount), std::pair(1u, 1u));
}

TEST_F(MiscDeviceEntriesTest, TheCompanionSeesAFenceOnlyOnceItIsMade)
{
    sim::VideoProbe video;
    video.deviceCore.Set<DeviceSlot::CalcPrivateFenceSize>([](DeviceHandle, const FenceArgs*) { return size_t{40}; });
    adapter.FillTable<FunctionTable<2>>(TableType{4});

    const FenceArgs args{};
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateFenceSize>(&args), 64u);
    video.calls.clear();
    DriverHandleRecord record{};
    EXPECT_EQ(device.Try<DeviceSlot::CreateFence>(FenceHandle{&record}, static_cast<const FenceArgs*>(nullptr)),
              E_INVALIDARG);
    EXPECT_THAT(video.SlotsCalled(), IsEmpty());
    EXPECT_EQ(record.object, nullptr);

    EXPECT_EQ(device.Try<DeviceSlot::CreateFence>(FenceHandle{&record}, &args), S_OK);
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(40));
    device.Call<DeviceSlot::DestroyFence>(FenceHandle{&record});
    EXPECT_EQ(record.object, nullptr);
}

TEST_F(MiscDeviceEntriesTest, AnAdditionToAStateObjectAsksForMoreThanAHandleRecordAndTheSlotsBeforeItAnswerZero)
{
    sim::VideoProbe video;
    video.deviceCore.Set<DeviceSlot::CalcPrivateAddToStateObjectSize>(
        [](DeviceHandle, const AddToStateObjectArgs*) { return size_t{40}; });
    video.deviceCore.Set<DeviceSlot::Slot110>([](DeviceHandle, const void*) { return 7u; });
    video.deviceCore.Set<DeviceSlot::Slot109>([](DeviceHandle, const void*) { return 7u; });
    adapter.FillTable<FunctionTable<2>>(TableType{4});

    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateAddToStateObjectSize>(nullptr), 72u);
    EXPECT_EQ(device.Call<DeviceSlot::Slot110>(nullptr), 0u);
    EXPECT_EQ(device.Call<DeviceSlot::Slot109>(nullptr), 0u) << "the companion's answer is not passed on";
}

/// Each version of the entry keeps what its description has and zeroes the members that came later.
TEST(DepthStencilEntryTest, KeepsOnlyWhatItsVersionPasses)
{
    DepthStencilDesc desc = sim::DefaultDepthStencil();
    desc.library.key = 0x1234;
    desc.depthBoundsTestEnable = 1;
    const std::tuple<InterfaceVersion, uint64_t, uint32_t> cases[] = {
        {Interface::C0002, 0, 0}, {Interface::C000A, 0x1234, 0}, {Interface::C0014, 0x1234, 1}};
    for (const auto& [version, key, depthBounds] : cases) {
        const TestDevice test(version);
        const sim::DepthStencilState state = sim::MakeDepthStencilState(test.device, desc);
        const DepthStencilDesc& kept = ObjectOf(state.Get()).Desc();
        EXPECT_EQ(std::pair(kept.library.key, kept.depthBoundsTestEnable), std::pair(key, depthBounds));
        EXPECT_EQ(std::pair(kept.stencilReadMask, kept.backFace.func),
                  std::pair(desc.stencilReadMask, desc.backFace.func));
    }
}

} // namespace
} // namespace NUVRA
