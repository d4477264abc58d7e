/*
 * Checks GpuMemoryPool against a simulated kernel driver that logs each callback and can be told
 * to answer with an error. An allocation passes through create, map, make resident and lock, with
 * waits where a step is pending, and the tests compare the logged calls, the recorded request and
 * the returned addresses. Memory comes back in two ways: dropping a PoolAllocation frees it at
 * once, while a retired chunk waits for Recycle and is then reused. The later tests use an adapter
 * where CPU and GPU share addresses, and the AddressArena that hands out ranges by page.
 */
#include "base/bytes.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "tests/support/test_device.h"

#include <thread>

namespace NUVRA {
namespace {

MemoryContext& MemoryOf(const sim::Device& device)
{
    return ObjectOf(device.Get()).Memory();
}

class PoolTest : public DeviceTest {
protected:
    MemoryContext& memory = MemoryOf(device);
};

TEST_F(PoolTest, DescribesAndMapsEachKindInItsOwnWay)
{
    const auto range = [](size_t index) { return sim::RlaAddressRanges[index]; };
    // Border colors and dynamic state share one address range: colors get its first 0x1000000
    // bytes and dynamic state the rest, so their windows cannot overlap.
    const GpuAddressRange colors{range(8).start, range(8).start + 0x1000000};
    const GpuAddressRange dynamicState{colors.end, range(8).end};
    // The defaults describe the common kind, so a row names a later field only where its kind
    // differs or a still later field has to be reached.
    const struct {
        const PoolKind& kind;
        uint32_t usage;
        std::array<uint32_t, 4> flagWords;
        GpuAddressRange window;
        uint64_t protection = 1;
        bool resident = true, locked = true;
        uint32_t baseAlignment = 0;
    } cases[] = {
        {InstructionHeapPool, 42, {0x40000000, 0, 0x00280004, 0x00080000}, range(6), 3},
        {ScratchSpacePool, 40, {0x40000000, 0, 0x01280004, 0x00080000}, range(6)},
        {BorderColorPool, 36, {0x40000000, 0, 0x00280004, 0x00080000}, colors},
        {IndirectObjectHeapPool, 41, {0x40000000, 0, 0x00280004, 0x00080000}, dynamicState},
        {TimestampPool, 81, {0x00400200, 0, 0x00280004, 0x00080000}, range(0)},
        // Rla wants what the CPU never touches in the second general range.
        {PipelineBufferPool, 40, {0x40000000, 0, 0x01280004, 0x00080000}, range(1), 1, true, false},
        {QueryHeapPool, 50, {0x00400000, 0, 0x00280004, 0x00880000}, range(0), 1, false},
        {PmxQueryHeapPool, 50, {0x00400000, 0, 0x00280004, 0x00080000}, range(0)},
        {SystemRoutineSurfacePool, 82, {0x40000000, 0, 0x00280004, 0x00080000}, range(0), 1, true, true, 0x40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        GpuMemoryPool pool(memory, c.kind);
        const PoolAllocation allocation = pool.Allocate(5000);
        const sim::Allocation& made = *runtime.memory.Find(allocation->handle);
        // The last logged mapping belongs to this allocation, as the log still holds those of the
        // earlier rows.
        const auto map = log.ArgsOf<MapGpuVirtualAddressArgs>(Callback::MapGpuVirtualAddress).back();

        EXPECT_EQ(static_cast<uint32_t>(made.request.usage), c.usage);
        // Reads four words in one go, starting at usageFlags, so the fields that follow it in the
        // request are compared as well.
        EXPECT_EQ(Load<decltype(c.flagWords)>(&made.request.usageFlags), c.flagWords);
        EXPECT_EQ(made.request.width, 5000u);
        EXPECT_EQ(made.request.baseAlignment, c.baseAlignment);
        EXPECT_EQ(std::pair(map.minimumAddress, map.maximumAddress), std::pair(c.window.start, c.window.end));
        // The request keeps the 5000 bytes asked for, while the mapping counts whole pages of
        // 4096: 5000 bytes take 2.
        EXPECT_EQ(std::pair(map.sizeInPages, map.protection.Value()), std::pair(2ul, c.protection));
        EXPECT_EQ(made.residency == 1, c.resident);
        // A kind that is not locked has no CPU address, so a caller must expect null here.
        EXPECT_EQ(allocation->cpuAddress, c.locked ? made.bytes.data() : nullptr);
        // The offset is relative to the heap base of the pool, and only their sum is a GPU
        // address.
        EXPECT_EQ(pool.HeapBase() + allocation->heapOffset, made.gpuAddress);
    }
}

TEST_F(PoolTest, ReusesTheBestFitOnlyAfterRecycling)
{
    GpuMemoryPool pool(memory, BatchBufferPool);
    std::vector<KernelHandle> handles;
    // The largest block comes first and two sizes occur twice, so that taking the first block that
    // is large enough would give a different answer from taking the best fit.
    for (const uint64_t size : {32768, 8192, 16384, 8192, 16384}) {
        ChunkList chunk = pool.AllocateChunk(size);
        handles.push_back(chunk.front().allocation.handle);
        pool.Retire(chunk);
    }
    // The simulated handles grow with each new allocation, so a handle above the last one means
    // new memory: retired blocks are not touched before Recycle. The temporary is released at the
    // end of this statement, before the log is cleared.
    EXPECT_GT(pool.Allocate(8192)->handle, handles.back());

    pool.Recycle();
    log.Clear();
    const PoolAllocation exact = pool.Allocate(8192);
    const PoolAllocation larger = pool.Allocate(12288);
    EXPECT_FALSE(pool.Allocate(0));
    // Of the two blocks of 8192 bytes the one retired first is taken, not the block of 32768
    // retired before it.
    EXPECT_EQ(exact->handle, handles[1]);
    // A reused block is handed out whole: the request for 12288 bytes reports the full 16384. A
    // size of 0 yields an empty allocation and, like the reuse, makes no driver call.
    EXPECT_EQ(std::pair(larger->handle, larger->size), std::pair(handles[2], 16384ul));
    EXPECT_THAT(log.Calls(), IsEmpty());
}

TEST_F(PoolTest, WaitsForPendingPagingWork)
{
    using enum Callback;
    GpuMemoryPool pool(memory, BatchBufferPool);
    // The wait must come right after the step that is pending. Memory has to be mapped before it
    // is made resident, and resident before it is locked.
    const std::pair<Callback, std::vector<Callback>> cases[] = {
        {MapGpuVirtualAddress, {CoreAllocate, MapGpuVirtualAddress, WaitFromCpu, MakeResident, Lock}},
        {MakeResident, {CoreAllocate, MapGpuVirtualAddress, MakeResident, WaitFromCpu, Lock}},
    };
    for (const auto& [pending, calls] : cases) {
        // Also drops the release of the previous round's allocation, which would otherwise lead
        // the list of calls.
        log.Clear();
        log.Answer(pending, {E_PENDING});
        const PoolAllocation allocation = pool.Allocate(1);
        EXPECT_EQ(log.Calls(), calls);
    }
}

TEST_F(PoolTest, ReleasesAnAllocationForGoodAtOnce)
{
    using enum Callback;
    // Both kinds are locked when allocated, but only the instruction heap is unlocked before its
    // memory goes.
    for (const auto& [kind, calls] : {std::pair{&InstructionHeapPool, std::vector{Unlock, CoreDeallocate}},
                                      {&BatchBufferPool, std::vector{CoreDeallocate}}}) {
        GpuMemoryPool pool(memory, *kind);
        PoolAllocation allocation = pool.Allocate(1);
        const size_t liveBefore = runtime.memory.Live().size();
        log.Clear();
        // Assigning an empty allocation releases the old one on the spot, without Retire or
        // Recycle.
        allocation = {};

        EXPECT_EQ(log.Calls(), calls);
        const auto release = log.ArgsOf<DeallocateArgs>(CoreDeallocate).at(0);
        EXPECT_EQ(std::tuple(release.resource, release.count, release.flags.Value()), std::tuple(nullptr, 1u, 3u));
        EXPECT_EQ(runtime.memory.Live().size(), liveBefore - 1);
    }
}

// Whichever step fails, the allocation is out of memory and nothing of it is left.
TEST_F(PoolTest, AFailedStepOfAnAllocationLeavesNothingBehind)
{
    GpuMemoryPool pool(memory, BatchBufferPool);
    const size_t before = runtime.memory.Live().size();
    for (const Callback step : {Callback::MapGpuVirtualAddress, Callback::MakeResident, Callback::Lock}) {
        SCOPED_TRACE(static_cast<uint32_t>(step));
        log.Answer(step, {E_FAIL});
        EXPECT_EQ(ThrownBy([&] { pool.Allocate(1); }), E_OUTOFMEMORY);
        EXPECT_EQ(runtime.memory.Live().size(), before);
        // The prepared failure was used up by the call above, so this allocation goes through. It
        // is a temporary and gone after the statement, which brings the live count back to its
        // start for the next step.
        EXPECT_FALSE(pool.Allocate(1)->Empty()) << "the pool goes on";
    }
}

TEST_F(PoolTest, ListsOnlyAllocationsThatExist)
{
    GpuMemoryPool pool(memory, BatchBufferPool, {.trackLive = true});
    PoolAllocation first = pool.Allocate(1);
    const PoolAllocation second = pool.Allocate(1);
    first = {};
    EXPECT_THAT(pool.LiveAllocations(), ElementsAre(*second));
}

TEST_F(PoolTest, RefusesSizesBeyond32Bits)
{
    GpuMemoryPool pool(memory, BatchBufferPool);
    // The first size fits into 32 bits but rounds up to 0x100000000 in whole pages. The second,
    // cut to 32 bits, would pass for a request of 0x1000 bytes.
    for (const uint64_t size : {0xFFFFF001ul, 0x100001000ul}) {
        EXPECT_EQ(ThrownBy([&] { pool.Allocate(size); }), E_OUTOFMEMORY);
    }
}

TEST_F(PoolTest, TurnsItsSelectorIntoAResidencyPriority)
{
    const auto made = [&](const PoolKind& kind, uint32_t selector) {
        GpuMemoryPool pool(memory, kind, {.priority = selector});
        // The record is returned by value, because both the allocation and its pool are gone once
        // the lambda returns.
        return *runtime.memory.Find(pool.Allocate(1)->handle);
    };
    // Selectors 0 to 4 under the standard mapping, under the variant one, and for a descriptor heap, which has none.
    const std::pair<const PoolKind*, std::array<uint32_t, 5>> mappings[] = {
        {&BatchBufferPool, {0, 0x50000000, 0x78000000, 0xA0000000, 0xA0000000}},
        {&DescriptorStagingPool, {0, 0x50000000, 0x78000000, 0xA0000000, 0x78000000}},
        {&QueryHeapPool, {0, 0, 0, 0, 0}},
    };
    // Only selector 4 tells the first two mappings apart: the standard one stays at the value of
    // selector 3, the variant one falls back to that of selector 2.
    for (size_t mapping = 0; mapping < std::size(mappings); ++mapping) {
        const auto& [kind, priorities] = mappings[mapping];
        for (uint32_t selector = 0; selector < priorities.size(); ++selector) {
            EXPECT_EQ(made(*kind, selector).priority, priorities[selector]) << mapping << " " << selector;
        }
    }

    // Without a priority the kernel driver keeps its own.
    EXPECT_TRUE(made(BatchBufferPool, 3).flags.Has(AllocationFlag::OverridePriority));
    EXPECT_FALSE(made(BatchBufferPool, 0).flags.Has(AllocationFlag::OverridePriority));
    // A selector other than 0 is not enough to set the flag: this kind maps selector 2 to priority
    // 0, and then nothing is overridden.
    EXPECT_FALSE(made(QueryHeapPool, 2).flags.Has(AllocationFlag::OverridePriority));
    // A pool made without options has selector 0, as every owner's pool does.
    GpuMemoryPool plain(memory, BatchBufferPool);
    const PoolAllocation allocation = plain.Allocate(1);
    EXPECT_FALSE(runtime.memory.Find(allocation->handle)->flags.Has(AllocationFlag::OverridePriority));
}

TEST_F(PoolTest, RoundsAndAlignsHostBlocks)
{
    // One byte shows the granularity of each kind as a size, and the offset has to be a multiple
    // of it too.
    for (const auto& [kind, granularity] : {std::pair{CpuBlockPool, 4096u}, {CommandBlockPool, 32u}}) {
        GpuMemoryPool pool(memory, kind);
        const PoolAllocation block = pool.Allocate(1);
        EXPECT_EQ(block->size, granularity);
        EXPECT_EQ(block->heapOffset % granularity, 0u);
    }
    // Host blocks come and go without the kernel driver: the blocks were already released when the
    // log is read, so neither step made a call.
    EXPECT_THAT(log.Calls(), IsEmpty());
}

TEST_F(PoolTest, ServesSeveralThreads)
{
    GpuMemoryPool pool(memory, ConstantDataPool, {.trackLive = true});
    {
        // The inner scope joins the threads at its end, so the pool is at rest when its live
        // allocations are counted.
        std::array<std::jthread, 4> threads;
        for (std::jthread& thread : threads) {
            thread = std::jthread([&] {
                for (int round = 0; round < 100; ++round) {
                    ChunkList chunk = pool.AllocateChunk(4096);
                    Store(chunk.front().allocation.cpuAddress, round);
                    pool.Retire(chunk);
                    pool.Recycle();
                }
            });
        }
    }
    // Each thread retires and recycles its chunk before it asks for another, so at most one block
    // per thread is in use or waiting. With four threads a fifth block is never needed.
    EXPECT_LE(pool.LiveAllocations().size(), 4u);
}

TEST(SharedAddressPoolTest, PlacesStateInItsArenaAndGivesTheRangeBackOnFailure)
{
    const TestDevice test(sim::SharedAddressAdapterRecord());
    GpuMemoryPool pool(MemoryOf(test.device), DynamicStateHeapPool);
    EXPECT_EQ(pool.HeapSize(), 0xFFFFF000u);

    // The lock comes last, so the address range is already taken when the failure strikes.
    test.log.Answer(Callback::Lock, {E_FAIL});
    EXPECT_EQ(ThrownBy([&] { pool.Allocate(1); }), E_OUTOFMEMORY);

    const PoolAllocation state = pool.Allocate(1);
    // This is the lowest offset of the region for dynamic state. Had the failed attempt kept its
    // range, the offset would be higher.
    EXPECT_EQ(state->heapOffset, 0x800000u);
    // CPU and GPU see the memory at the same number, so base plus offset is also a usable pointer.
    EXPECT_EQ(reinterpret_cast<uint64_t>(state->cpuAddress), pool.HeapBase() + 0x800000);
    EXPECT_EQ(pool.HeapBase() % 4096, 0u);

    GpuMemoryPool buffers(MemoryOf(test.device), PipelineBufferPool);
    // Here the offset alone is looked up as an address, with no heap base added. The temporary
    // allocation lives until the end of the statement, so its memory still exists during the
    // lookup.
    EXPECT_FALSE(test.runtime.memory.Translate(buffers.Allocate(1)->heapOffset).empty());
}

TEST(SharedAddressPoolTest, TellsRlaWhereInItsArenaAnAllocationLies)
{
    const TestDevice test(sim::SharedAddressAdapterRecord());
    // Border colors own the arena below 0x800000 and dynamic state what lies above it. The other
    // two kinds may lie anywhere in the arena.
    const struct {
        const PoolKind& kind;
        uint32_t layoutWord;
        GpuAddressRange offsets;
    } cases[] = {
        {InstructionHeapPool, 0x00280024, {0, 0xFFFFF000}},
        {ScratchSpacePool, 0x01280024, {0, 0xFFFFF000}},
        {BorderColorPool, 0x00280024, {0, 0x800000}},
        {DynamicStateHeapPool, 0x00280024, {0x800000, 0xFFFFF000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        GpuMemoryPool pool(MemoryOf(test.device), c.kind);
        uint64_t first = 0;
        for (int round = 0; round < 2; ++round) {
            const PoolAllocation allocation = pool.Allocate(5000);
            const sim::Allocation& made = *test.runtime.memory.Find(allocation->handle);
            const uint64_t address = pool.HeapBase() + allocation->heapOffset;
            EXPECT_THAT((Load<std::array<uint32_t, 4>>(&made.request.usageFlags)),
                        ElementsAre(0x40000000, 0, c.layoutWord, 0x00080000));
            // The memory exists before the request is made, so the width is the whole range, 5000
            // rounded up to 2 * 4096, and no longer the size asked for.
            EXPECT_EQ(made.request.width, 8192u);
            EXPECT_EQ(std::pair(made.request.existingMemory, made.request.existingMemorySize),
                      std::pair(address, 8192ul));
            EXPECT_EQ(reinterpret_cast<uint64_t>(allocation->cpuAddress), address);
            EXPECT_EQ(made.residency, 1u);
            if (round == 0) {
                EXPECT_GE(allocation->heapOffset, c.offsets.start);
                EXPECT_LE(allocation->heapOffset + 8192, c.offsets.end);
                first = address;
            } else {
                // The first round's allocation ended with its scope and gave its range back, so
                // the second round has to land on the same address.
                EXPECT_EQ(address, first) << "the freed range is free again";
            }
        }
    }
}

TEST(AddressArenaTest, FillsHolesLastAndMergesFreedNeighbours)
{
    constexpr uint64_t Page = 4096;
    // Two regions side by side: pages 0 to 4 form region 0 and page 5 is region 1.
    AddressArena arena{5 * Page, Page};
    const auto allocate = [&](uint64_t size, size_t region = 0) {
        const uint64_t address = arena.Allocate(size, region);
        // Address 0 is the arena's answer when nothing fits or nothing was asked for. It becomes
        // -1 here, so that page 0 remains a valid result.
        return address == 0 ? -1 : static_cast<int>((address - arena.Base()) / Page);
    };
    // Elements in braces are evaluated from left to right, so the order of the calls is certain.
    // The last request is one byte over a page and takes pages 2 and 3.
    EXPECT_THAT((std::vector{allocate(0), allocate(1), allocate(Page), allocate(Page + 1)}), ElementsAre(-1, 0, 1, 2));

    arena.Free(arena.Base() + Page);
    // Page 3 is the middle of the last block, not its start, so this frees nothing: below, only
    // page 4 and the hole at page 1 can be had, and the untouched page 4 goes first.
    arena.Free(arena.Base() + 3 * Page);
    EXPECT_THAT((std::vector{allocate(Page), allocate(Page), allocate(Page)}), ElementsAre(4, 1, -1));

    // Page 1 is freed between neighbours that are free already, and must join both. Only then do
    // the five pages form one range again.
    for (const uint64_t page : {0, 2, 1, 4}) {
        arena.Free(arena.Base() + page * Page);
    }
    // Six pages would fit the arena as a whole, but a request may not cross from one region into
    // the next.
    EXPECT_THAT((std::vector{allocate(6 * Page), allocate(5 * Page), allocate(1, 1)}), ElementsAre(-1, 0, 5));
}

} // namespace
} // namespace NUVRA
