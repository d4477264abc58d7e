/*
 * Sends lists of objects through the device's four residency entry points and checks what reaches
 * the kernel callbacks and Rla. The driver turns objects into allocation handles, skips those
 * without GPU memory and passes the rest on in batches of up to sixteen. The fixture's helpers
 * build the arguments and keep the returned fence and pending count, so a test reads both after
 * the call. Heaps belong to the fixture, while the object lists hold only handles to them.
 */
#include "commands/query_heap.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/residency.h"
#include "sim/video/video_probe.h"
#include "tests/resources/resource_fixture.h"
#include "tests/support/heap_hooks.h"

namespace NUVRA {
namespace {

using Objects = std::vector<TypedHandle>;
using testing::FieldsAre;
using testing::SizeIs;
using enum RlaResidencyOperation;

constexpr uint64_t Queue = 0x51;

class ResidencyTest : public ResourceTest {
protected:
    Objects NewHeaps(size_t count)
    {
        Objects objects;
        while (objects.size() < count) {
            objects.push_back(sim::Pageable(heaps.emplace_back(device, 65536).Get()));
        }
        // Creating the heaps leaves calls in the log, which would mix with those of the call under
        // test.
        log.Clear();
        return objects;
    }

    static PagingCall CallFor(const Objects& objects)
    {
        // The call points into the list and the Queue constant, so the list has to live until the
        // device call returns.
        return {1, &Queue, static_cast<uint32_t>(objects.size()), objects.data()};
    }

    HRESULT MakeResident(const Objects& objects)
    {
        MakeObjectsResidentArgs args{CallFor(objects), 3, &fence};
        const HRESULT result = device.Try<DeviceSlot::MakeResident>(&args);
        pending = args.pending;
        return result;
    }

    HRESULT Evict(const Objects& objects)
    {
        const EvictObjectsArgs args{static_cast<uint32_t>(objects.size()), objects.data(), 2};
        return device.Try<DeviceSlot::Evict>(&args);
    }

    HRESULT Offer(const Objects& objects)
    {
        const OfferObjectsArgs args{static_cast<uint32_t>(objects.size()), objects.data(), 4};
        return device.Try<DeviceSlot::OfferResources>(&args);
    }

    HRESULT Reclaim(const Objects& objects, uint32_t* results = nullptr)
    {
        ReclaimObjectsArgs args{CallFor(objects), results, &fence};
        const HRESULT result = device.Try<DeviceSlot::ReclaimResources>(&args);
        pending = args.pending;
        return result;
    }

    std::vector<sim::ResidencyCall> Batches(Callback callback) const
    {
        return log.ArgsOf<sim::ResidencyCall>(callback);
    }

    std::vector<sim::Heap> heaps;
    // Starts at a value that no test expects, which makes it visible that the driver wrote 0 when
    // nothing was pending.
    uint64_t fence = 99;
    uint32_t pending = 0;
};

TEST_F(ResidencyTest, HeapsGoInBatchesOfSixteenOfWhichRlaIsTold)
{
    // One more than a batch holds, so the last heap travels alone and can be told by its handle.
    const Objects objects = NewHeaps(17);
    const GpuAllocation last = ObjectOf(heaps.back().Get()).Allocation();
    const uint64_t allocations = DriverHeapAllocations();

    EXPECT_EQ(MakeResident(objects), S_OK);
    EXPECT_EQ(std::pair(fence, pending), std::pair(uint64_t{0}, 0u));
    EXPECT_EQ(runtime.memory.Find(last.handle)->residency, 1u);
    EXPECT_EQ(Evict(objects), S_OK);
    EXPECT_EQ(runtime.memory.Find(last.handle)->residency, 0u);
    // Batches are gathered without touching the heap. The counter was read after the list was
    // built, so only the driver calls are measured.
    EXPECT_EQ(DriverHeapAllocations(), allocations);

    EXPECT_THAT(Batches(Callback::CoreMakeResident),
                ElementsAre(FieldsAre(SizeIs(16), Queue, 3, 0), FieldsAre(ElementsAre(last.handle), Queue, 3, 0)));
    EXPECT_THAT(Batches(Callback::CoreEvict),
                ElementsAre(FieldsAre(SizeIs(16), 0, 2, 0), FieldsAre(SizeIs(1), 0, 2, 0)));
    // The opening notice carries the count of the whole call, 17, and no allocations; after it one
    // notice per batch names the allocations in it.
    EXPECT_THAT(rla.residencyNotices,
                ElementsAre(FieldsAre(MakeResidentStart, 17, IsEmpty(), Queue),
                            FieldsAre(MakeResidentBatch, 16, SizeIs(16), Queue),
                            FieldsAre(MakeResidentBatch, 1, ElementsAre(last.rlaInfo), Queue),
                            FieldsAre(EvictStart, 17, IsEmpty(), 0), FieldsAre(EvictBatch, 16, SizeIs(16), 0),
                            FieldsAre(EvictBatch, 1, SizeIs(1), 0)));
    EXPECT_EQ(rla.evictionsPrepared, 2u);
}

TEST_F(ResidencyTest, APendingBatchIsNotHiddenByALaterOne)
{
    const Objects objects = NewHeaps(17);
    log.Answer(Callback::CoreMakeResident, {E_PENDING, S_OK, E_PENDING, E_PENDING});
    EXPECT_EQ(MakeResident(objects), E_PENDING);
    // Each batch is given a fence value, also one that completes at once. The first batch was
    // pending and the second was not, so the value to wait for is the last but one.
    EXPECT_EQ(std::pair(fence, pending), std::pair(runtime.paging.lastIssued - 1, 1u));
    EXPECT_EQ(MakeResident(objects), E_PENDING);
    // With both batches pending the later fence wins, since it covers the earlier one too.
    EXPECT_EQ(fence, runtime.paging.lastIssued);

    log.Answer(Callback::Reclaim, {E_PENDING});
    // Unlike MakeResident, a reclaim reports success while work is pending; the caller learns of
    // it from the pending count and the fence.
    EXPECT_EQ(Reclaim(objects), S_OK);
    EXPECT_EQ(std::pair(fence, pending), std::pair(runtime.paging.lastIssued - 1, 1u));
}

TEST_F(ResidencyTest, ObjectsWithoutGpuMemoryTakeNoPlace)
{
    const sim::DescriptorHeap onHost(device, DescriptorHeapType::CbvSrvUav, 4);
    const sim::DescriptorHeap onGpu(device, DescriptorHeapType::Sampler, 4, sim::ShaderVisible);
    // Comes after the descriptor heaps because NewHeaps clears the log, which has to be empty for
    // the checks below.
    const TypedHandle heap = NewHeaps(1)[0];

    EXPECT_THAT((std::array{MakeResident({}), Evict({}), Offer({}), Reclaim({})}), testing::Each(S_OK));
    // An empty list succeeds without even the opening notice.
    EXPECT_THAT(rla.residencyNotices, IsEmpty());
    EXPECT_EQ(MakeResident({sim::Pageable(onHost.Get())}), S_OK);
    EXPECT_THAT(log.Calls(), IsEmpty());

    EXPECT_EQ(Offer({sim::Pageable(onGpu.Get()), sim::Pageable(onHost.Get())}), S_OK);
    EXPECT_THAT(Batches(Callback::Offer), ElementsAre(FieldsAre(SizeIs(1), 0, 0, 4)));
    // The 7 marks entries that the driver leaves alone.
    std::array results{7u, 7u, 7u};
    EXPECT_EQ(Reclaim({heap, sim::Pageable(onHost.Get()), sim::Pageable(onGpu.Get())}, results.data()), S_OK);
    // Results follow the caller's list, not the batch: the host heap is skipped and keeps its 7,
    // yet the sampler heap behind it still gets entry 2. Only that heap had been offered, so only
    // its contents are lost.
    EXPECT_THAT(results, ElementsAre(sim::ContentsKept, 7, sim::ContentsDiscarded));
}

TEST_F(ResidencyTest, AQueryHeapIsPagedByItsOwnAllocation)
{
    const auto queries = device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                                       DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Timestamp, 8, 1});
    const GpuAllocation allocation = ObjectOf(queries.Get()).Allocation();
    // An empty handle would make the comparisons below meaningless, so the test stops here.
    ASSERT_NE(allocation.handle, KernelHandle{});
    log.Clear();

    EXPECT_EQ(MakeResident({sim::Pageable(queries.Get())}), S_OK);
    EXPECT_THAT(Batches(Callback::CoreMakeResident),
                ElementsAre(FieldsAre(ElementsAre(allocation.handle), Queue, 3, 0)));
    EXPECT_EQ(Evict({sim::Pageable(queries.Get())}), S_OK);
    EXPECT_THAT(Batches(Callback::CoreEvict), ElementsAre(FieldsAre(ElementsAre(allocation.handle), 0, 2, 0)));
    // A null object is an error, unlike an object that merely has no GPU memory.
    EXPECT_EQ(MakeResident({sim::Pageable(QueryHeapHandle{})}), E_INVALIDARG);
}

TEST_F(ResidencyTest, AFailureStopsTheCallButKeepsEarlierBatches)
{
    Objects objects = NewHeaps(17);
    log.Answer(Callback::Offer, {E_FAIL});
    EXPECT_EQ(Offer(objects), E_FAIL);
    // The failure of the first batch ends the call, and the second is not sent.
    EXPECT_THAT(Batches(Callback::Offer), SizeIs(1));

    // One handle has a real record but an unknown type, the other a known type but no record. As
    // the 17th object each is met only after the first batch has gone out, and that batch is not
    // undone.
    for (const TypedHandle bad : {TypedHandle{objects[0].record, HandleType{26}}, {nullptr, HandleType::Heap}}) {
        log.Clear();
        objects.back() = bad;
        EXPECT_EQ(MakeResident(objects), E_INVALIDARG);
        EXPECT_THAT(Batches(Callback::CoreMakeResident), SizeIs(1));
    }
    EXPECT_EQ(device.Try<DeviceSlot::Evict>(nullptr), E_INVALIDARG);
}

TEST_F(ResidencyTest, ACallThatStartsWithAVideoObjectIsTheCompanions)
{
    const Objects own = NewHeaps(1);
    const Objects mixed{{nullptr, HandleType{30}}, own[0]};
    // The first object decides. Without a companion to take the call, its type is refused.
    EXPECT_EQ(MakeResident(mixed), E_INVALIDARG);

    sim::VideoProbe video;
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    // The same list now succeeds without any kernel callback, so the driver did not page the heap
    // in it by itself.
    EXPECT_EQ(MakeResident(mixed), S_OK);
    EXPECT_THAT(log.Calls(), IsEmpty());

    EXPECT_THAT((std::array{MakeResident(own), Evict(own), Offer(own), Reclaim(own)}), testing::Each(S_OK));
    // Four slots are more than the one mixed call can account for: calls that start with the
    // driver's own heap reach the companion as well.
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(62, 63, 78, 79));
    // The heaps are members of the fixture and would outlive the local probe, so they are
    // destroyed while it still exists.
    heaps.clear();
}

} // namespace
} // namespace NUVRA
