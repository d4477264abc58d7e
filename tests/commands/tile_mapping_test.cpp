#include "commands/command_queue.h"
#include "commands/tile_mapping_batch.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "sim/rla/rla.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/resource.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <map>

namespace NUVRA {
namespace {

using enum Callback;
using sim::FenceOperation;
using sim::PageTableWork;

constexpr uint64_t Tile = 65536;

const AdapterRecord Fenced = sim::DefaultAdapterRecord();
const AdapterRecord Escaped = RecordWithBits({{616, 32}});
const AdapterRecord Batched = RecordWithBits({{616, 32}, {616, 33}});
const AdapterRecord BatchedButFenced = RecordWithBits({{952, 25}}, Batched);

/// A reserved buffer, and a heap whose four tiles start with the numbers 1 to 4.
struct Tiles : TestQueue {
    explicit Tiles(const AdapterRecord& record, uint32_t tileCount = 4)
        : TestQueue(record), buffer(sim::Resource::Reserved(device, sim::BufferDesc(tileCount * Tile)))
    {
        for (uint32_t tile = 0; tile < 4; ++tile) {
            Store(heap.Map() + tile * Tile, tile + 1);
        }
        log.Clear();
        gpu.Log().Clear();
    }

    /// The heap tile behind each of a resource's first tiles; 0 for none.
    std::vector<uint32_t> Mapped(const sim::Resource& resource, uint32_t count = 4) const
    {
        std::vector<uint32_t> numbers;
        for (uint32_t tile = 0; tile < count; ++tile) {
            const std::span bytes = runtime.memory.Translate(resource.GpuAddress() + tile * Tile);
            numbers.push_back(bytes.empty() ? 0 : Load<uint32_t>(bytes.data()));
        }
        return numbers;
    }

    const sim::Heap heap{device, 4 * Tile, sim::MappableHeap};
    const sim::Resource buffer;
};

TEST(TileMapping, TilesAreMappedCopiedAndUnmappedOnEveryPath)
{
    const std::pair<const AdapterRecord*, std::vector<Callback>> paths[] = {
        {&Fenced, {SignalFromGpu, UpdateGpuVirtualAddress, WaitFromGpu}},
        {&Escaped, {Escape, WaitFromGpu, Submit, SignalFromGpu}},
        {&Batched, {SignalFromGpu, WaitFromGpu, Submit, SignalFromGpu}},
        {&BatchedButFenced, {SignalFromGpu, UpdateGpuVirtualAddress, WaitFromGpu, WaitFromGpu, Submit, SignalFromGpu}},
    };
    for (const auto& [record, calls] : paths) {
        SCOPED_TRACE(testing::PrintToString(calls));
        const Tiles t(*record);
        t.queue.MapTiles(t.buffer, {.x = 3}, {}, t.heap, 1);
        EXPECT_EQ(t.log.Calls(), calls);

        t.queue.MapTiles(t.buffer, {}, {.tileCount = 2}, t.heap, 2);
        EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(3, 4, 0, 2));
        t.queue.CopyTileMappings(t.buffer, {.x = 1}, t.buffer, {}, {.tileCount = 3});
        EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(3, 3, 4, 0));
        t.queue.MapTiles(t.buffer, {.x = 1}, {}, {}, 0, TileRangeKind::Null);
        EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(3, 0, 4, 0));
    }
}

// The heap has four tiles. A range that would take any past them is refused before anything is mapped, however its
// start and count add up in 32 bits, and whether its count is its own or that of the regions.
TEST(TileMapping, TilesPastTheEndOfTheHeapAreRefused)
{
    const Tiles t(Fenced);
    const auto update = [&](const TileRegionSize* size, uint32_t heapTile, const uint32_t* count,
                            TileRangeKind kind = TileRangeKind::Consecutive) {
        const TileCoordinate start{};
        return t.queue.Try<QueueSlot::UpdateTileMappings>(t.buffer, 1u, size ? &start : nullptr, size, t.heap, 1u,
                                                          &kind, &heapTile, count, 0u);
    };
    const TileRegionSize one{.tileCount = 1}, two{.tileCount = 2}, four{.tileCount = 4};
    const uint32_t counts[] = {1, 2, 4};
    struct Case {
        const TileRegionSize* size;
        uint32_t heapTile;
        const uint32_t* count;
        TileRangeKind kind = TileRangeKind::Consecutive;
    };
    for (const auto& [size, heapTile, count, kind] : std::initializer_list<Case>{
             {&one, 4, nullptr},
             {&two, 3, nullptr},
             {&two, ~0u, nullptr},
             {&four, 1, &counts[2]},
             {&one, 3, &counts[1]},
             {nullptr, 1, nullptr},
             {&one, 4, nullptr, TileRangeKind::ReuseSingleTile},
         }) {
        SCOPED_TRACE(heapTile);
        EXPECT_EQ(update(size, heapTile, count, kind), E_INVALIDARG);
    }
    EXPECT_THAT(t.log.Calls(), IsEmpty());
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(0, 0, 0, 0));

    // The last tiles, a tile used again, and ranges that take none, wherever they say they start.
    EXPECT_EQ(update(&one, 3, nullptr), S_OK);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(4, 0, 0, 0));
    EXPECT_EQ(update(nullptr, 0, nullptr), S_OK);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(update(&four, 3, nullptr, TileRangeKind::ReuseSingleTile), S_OK);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(4, 4, 4, 4));
    EXPECT_EQ(update(&two, ~0u, nullptr, TileRangeKind::Skip), S_OK);
    EXPECT_EQ(update(&one, ~0u, nullptr, TileRangeKind::Null), S_OK);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(0, 4, 4, 4));

    // Regions that have starts and no sizes take a tile each, so two of them fit the last two tiles of the heap.
    const TileCoordinate starts[] = {{.x = 2}, {.x = 3}};
    const TileRegionSize* const noSizes = nullptr;
    const TileRangeKind consecutive = TileRangeKind::Consecutive;
    const uint32_t fromTile = 2;
    EXPECT_EQ(t.queue.Try<QueueSlot::UpdateTileMappings>(t.buffer, 2u, starts, noSizes, t.heap, 1u, &consecutive,
                                                         &fromTile, static_cast<const uint32_t*>(nullptr), 0u),
              S_OK);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(0, 4, 3, 4));
}

TEST(TileMapping, TilesWithoutMemoryReadAsZeroOnEveryPath)
{
    for (const AdapterRecord* record : {&Fenced, &Escaped, &Batched}) {
        const Tiles t(*record);
        t.queue.MapTiles(t.buffer, {}, {}, t.heap, 1);
        t.queue.MapTiles(t.buffer, {.x = 1}, {}, {}, 0, TileRangeKind::Null);
        const sim::Resource target = sim::Buffer(t.device, 4 * Tile);
        target.Write(std::vector(4 * Tile, std::byte{0xEE}));
        t.Run([&](sim::CommandList& list) { sim::CopyBufferRegion(list, target, 0, t.buffer, 0, 4 * Tile); });
        EXPECT_THAT(t.Mapped(target), ElementsAre(2, 0, 0, 0)) << "null, then never mapped";
    }
}

TEST(TileMapping, AnUpdateTakesEffectBetweenTheListsAroundIt)
{
    for (const AdapterRecord& record : {Fenced, Batched, RecordWithBits({{624, 53}})}) {
        const Tiles t(record);
        const auto writing = [&](uint32_t value) {
            return t.Record([&](sim::CommandList& list) { list.WriteImmediate(t.buffer.GpuAddress(), value); });
        };
        const sim::CommandList before = writing(10), after = writing(20);

        t.scheduler.Hold();
        t.queue.MapTiles(t.buffer, {}, {}, t.heap, 0);
        t.queue.Execute({before});
        t.queue.MapTiles(t.buffer, {}, {}, t.heap, 1);
        t.queue.Execute({after});
        t.scheduler.Release();

        EXPECT_EQ(Load<uint32_t>(t.heap.Map()), 10u);
        EXPECT_EQ(Load<uint32_t>(t.heap.Map() + Tile), 20u);
    }
}

TEST(TileMapping, RegionsOfATextureAreSpreadOverTheRanges)
{
    const Tiles t(Fenced);
    const auto texture =
        sim::Resource::Reserved(t.device, sim::TextureDesc{.width = 256, .height = 256, .depthOrArraySize = 2});
    const TileCoordinate starts[] = {{.x = 1}, {.x = 1, .y = 1, .subresource = 1}};
    const TileRegionSize sizes[] = {{.tileCount = 4, .useBox = 1, .width = 1, .height = 2, .depth = 2}, {}};
    const TileRangeKind kinds[] = {TileRangeKind::ReuseSingleTile, TileRangeKind::Skip, TileRangeKind::Consecutive};
    const uint32_t heapTiles[] = {3, 0, 0};
    const uint32_t counts[] = {2, 1, 2};

    t.queue.Call<QueueSlot::UpdateTileMappings>(texture, 2u, starts, sizes, t.heap, 3u, kinds, heapTiles, counts, 0u);
    EXPECT_THAT(t.Mapped(texture, 8), ElementsAre(0, 4, 0, 4, 0, 0, 0, 2));
}

TEST(TileMapping, AFullArrayIsFlushedBeforeTheNextUpdate)
{
    const Tiles t(Fenced, 1025);
    t.queue.MapTiles(t.buffer, {}, {.tileCount = 1025}, t.heap, 2, TileRangeKind::ReuseSingleTile);

    const auto work = t.log.ArgsOf<PageTableWork>(UpdateGpuVirtualAddress);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(std::tuple(work[0].updates.size(), work[0].start.value), std::tuple(1024, 1));
    EXPECT_EQ(std::tuple(work[1].updates.size(), work[1].start.value), std::tuple(1, 3));
    EXPECT_EQ(t.log.ArgsOf<FenceOperation>(WaitFromGpu).at(1).value, 4u);

    const uint64_t allocation = ObjectOf(t.heap.Get()).Allocation().handle;
    EXPECT_THAT((Load<std::array<uint64_t, 8>>(work[1].updates.data())),
                ElementsAre(0, t.buffer.GpuAddress() + 1024 * Tile, Tile, allocation, 2 * Tile, Tile, 0, 0));
}

// An array is handed over on its own once it is full; the other keeps its updates until the call ends.
TEST(TileMapping, EitherArrayIsFlushedAloneWhenFull)
{
    const Tiles t(Fenced, 1025);
    const KernelHandle allocation = ObjectOf(t.heap.Get()).Allocation().handle;
    {
        TileMappingBatch batch(ObjectOf(t.queue.Get()));
        const auto map = [&](uint32_t array, uint64_t tile) {
            RlaMapTilesRequest request{.allocation = allocation,
                                       .base = t.buffer.GpuAddress(),
                                       .limit = 1025 * Tile,
                                       .start = tile * Tile,
                                       .length = Tile,
                                       .array = array};
            request.header.updateContext = &batch.Context();
            const RlaPageTableCall call{&ObjectOf(t.device.Get()).PageTables(), &request.header, sizeof request};
            return PageTableManager::ServiceRlaPageTableRequest(nullptr, &call, nullptr);
        };
        ASSERT_EQ(map(0, 7), S_OK);
        for (uint64_t tile = 0; tile <= 1024; ++tile) {
            ASSERT_EQ(map(1, tile), S_OK);
        }
        batch.Submit();
    }
    const auto work = t.log.ArgsOf<PageTableWork>(UpdateGpuVirtualAddress);
    ASSERT_EQ(work.size(), 3u);
    const uint64_t base = t.buffer.GpuAddress();
    EXPECT_EQ(std::tuple(work[0].updates.size(), work[0].updates.front().address), std::tuple(1024, base));
    EXPECT_EQ(std::tuple(work[1].updates.size(), work[1].updates.front().address), std::tuple(1, base + 7 * Tile));
    EXPECT_EQ(std::tuple(work[2].updates.size(), work[2].updates.front().address), std::tuple(1, base + 1024 * Tile));
}

TEST(TileMapping, FailuresAreReportedToTheDevice)
{
    const Tiles t(Fenced);
    const auto committed = sim::Buffer(t.device, 4 * Tile);
    t.log.Clear();
    const auto update = [&](ResourceHandle resource, uint32_t rangeCount) {
        return t.queue.Try<QueueSlot::UpdateTileMappings>(resource, 1u, nullptr, nullptr, t.heap, rangeCount, nullptr,
                                                          nullptr, nullptr, 0u);
    };
    EXPECT_EQ(update(t.buffer, 2), E_INVALIDARG);
    EXPECT_EQ(update(committed, 1), E_INVALIDARG) << "a committed buffer has no tiles to map";
    EXPECT_EQ(sim::ResultOf([&] { t.queue.CopyTileMappings(t.buffer, {}, committed, {}, {.tileCount = 1}); }),
              E_INVALIDARG);
    EXPECT_EQ(sim::ResultOf([&] { t.queue.CopyTileMappings(committed, {}, t.buffer, {}, {.tileCount = 1}); }),
              E_INVALIDARG);
    EXPECT_EQ(update({}, 1), E_INVALIDARG);
    EXPECT_EQ(sim::ResultOf([&] { t.queue.CopyTileMappings(t.buffer, {}, {}, {}, {}); }), E_INVALIDARG);
    EXPECT_EQ(sim::ResultOf([&] { t.queue.MapTiles(t.buffer, {}, {.tileCount = 4}, t.heap, 0, TileRangeKind::Skip); }),
              S_OK);
    EXPECT_EQ(sim::ResultOf([&] { t.queue.MapTiles(t.buffer, {.x = 4}, {}, t.heap); }), E_FAIL);
    EXPECT_THAT(t.log.Calls(), IsEmpty());

    for (const Callback failing : {SignalFromGpu, UpdateGpuVirtualAddress, WaitFromGpu}) {
        t.log.Answer(failing, {E_ACCESSDENIED});
        EXPECT_EQ(update(t.buffer, 1), E_ACCESSDENIED);
    }
    t.queue.MapTiles(t.buffer, {}, {}, {}, 0, TileRangeKind::Null);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(0, 2, 3, 4)) << "the queue is still in step with its fence";
}

TEST(TileMapping, RequestsThatLeadNowhereAreRefusedOrDropped)
{
    const Tiles t(Fenced);
    TileMappingBatch batch(ObjectOf(t.queue.Get()));
    TileUpdateContext withoutBatch{};
    const auto request = [&](TileUpdateContext* context, uint64_t start) {
        RlaMapTilesRequest map{.base = t.buffer.GpuAddress(), .limit = Tile, .start = start, .length = Tile};
        map.header.updateContext = context;
        const RlaPageTableCall call{&ObjectOf(t.device.Get()).PageTables(), &map.header, sizeof map};
        return PageTableManager::ServiceRlaPageTableRequest(nullptr, &call, nullptr);
    };
    EXPECT_EQ(request(nullptr, 0), E_FAIL);
    EXPECT_EQ(request(&withoutBatch, 0), E_FAIL);
    EXPECT_EQ(request(&batch.Context(), 1), S_OK);
    batch.Submit();
    EXPECT_THAT(t.log.Calls(), IsEmpty());
}

TEST(TileMapping, TheTranslationTableCallbacksWriteIntoTheOpenBatch)
{
    const TestQueue t;
    const sim::Resource memory = sim::Buffer(t.device, 64);
    const uint64_t at = memory.GpuAddress();
    const uint32_t low = Low32(at), high = High32(at);
    const uint32_t data[] = {7, 8, 9};
    const RlaTranslationTableCallbacks& write = TranslationTableCallbacks;
    CommandQueue* const queue = &ObjectOf(t.queue.Get());

    t.gpu.Log().Clear();
    queue->BeginInternalBatch();
    EXPECT_EQ(write.invalidateTlb(nullptr), 0);
    EXPECT_EQ(write.flushAndInvalidate(queue), 1);
    write.storeDwords(queue, 1, at, data);
    write.storeDwords(queue, 3, at + 4, data);
    write.storeTableEntry(queue, at + 16, 0x2'0000'0001);
    write.copyDword(queue, at + 24, at);
    write.loadRegister64(queue, 0x4'0000'0003, 0x2344'0000'2340);
    write.invalidateTlb(queue);
    queue->SubmitInternalBatch();

    // clang-format off
    EXPECT_THAT(t.executed.Dwords(), ElementsAreArray<uint32_t>({
        0x7A000004, 0x10101021, 0, 0, 0, 0, 0x7A000004, 0x00000C0C, 0, 0, 0, 0, 0x7A000004, 0x00000010, 0, 0, 0, 0,
        0x10000002, low, high, 7, 0,
        0x10000004, low + 4, high, 7, 8, 9,
        0x10200003, low + 16, high, 1, 2,
        0x17000003, low + 24, high, low, high,
        0x11000001, 0x2340, 3, 0x11000001, 0x2344, 4,
        0x7A000004, 0x00140000, 0, 0, 0, 0, 0x05000000}));
    // clang-format on
}

TEST(TileMapping, AMappingPassesOnTheValueOfItsRequestAndAnUnmappingPassesZero)
{
    const Tiles t(Batched);
    const uint64_t requested = ObjectOf(t.buffer.Get()).RlaLayout().GetMapFlags();
    ASSERT_NE(requested, 0u);
    t.queue.MapTiles(t.buffer, {.x = 1}, {}, t.heap, 0);
    t.queue.MapTiles(t.buffer, {.x = 1}, {}, {}, 0, TileRangeKind::Null);

    // The stand-in's page-table manager rings its doorbell with the value that goes with each update.
    const uint64_t doorbell = sim::PageTableWindow::Address + offsetof(sim::PageTableWindow, doorbell);
    const std::vector<uint32_t> dwords = t.executed.Dwords();
    std::vector<uint64_t> rung;
    for (size_t i = 0; i + 4 < dwords.size(); ++i) {
        if (dwords[i] == 0x10200003 && dwords[i + 1] == Low32(doorbell) && dwords[i + 2] == High32(doorbell)) {
            rung.push_back(uint64_t{dwords[i + 4]} << 32 | dwords[i + 3]);
        }
    }
    EXPECT_THAT(rung, ElementsAre(requested, 0u));
}

TEST(InternalBatch, GoesBehindABusyOneAndReplacesAFinishedOne)
{
    const Tiles t(Batched);
    EXPECT_EQ(t.queue.GpuState().registers.Read64(Register{sim::PageTableRegister}), sim::PageTableWindow::Address);

    t.scheduler.Hold();
    t.queue.MapTiles(t.buffer, {.x = 0}, {}, t.heap, 0);
    t.queue.MapTiles(t.buffer, {.x = 1}, {}, t.heap, 1);
    t.scheduler.Release();
    t.queue.MapTiles(t.buffer, {.x = 2}, {}, t.heap, 2);

    const auto batches = t.log.ArgsOf<sim::Submission>(Submit);
    EXPECT_EQ(batches.at(1).address, batches[0].address + batches[0].length);
    EXPECT_EQ(batches.at(2).address, batches[0].address);
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(1, 2, 3, 0));
}

/// A batch is put behind the one before it: it waits for the very value that that batch signalled.
TEST(InternalBatch, WaitsForTheValueThatTheBatchBeforeSignalled)
{
    const Tiles t(Batched);
    t.scheduler.Hold();
    for (uint32_t x = 0; x < 3; ++x) {
        t.queue.MapTiles(t.buffer, {.x = x}, {}, t.heap, x);
    }
    t.scheduler.Release();

    std::map<KernelHandle, uint64_t> signalled;
    size_t waits = 0, signals = 0, checked = 0;
    for (const Callback call : t.log.Calls()) {
        if (call == SignalFromGpu) {
            const FenceOperation signal = t.log.ArgsOf<FenceOperation>(SignalFromGpu).at(signals++);
            signalled[signal.fence] = signal.value;
        } else if (call == WaitFromGpu) {
            const FenceOperation wait = t.log.ArgsOf<FenceOperation>(WaitFromGpu).at(waits++);
            if (const auto last = signalled.find(wait.fence); last != signalled.end()) {
                EXPECT_EQ(wait.value, last->second) << "wait " << waits;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2u);
}

TEST(InternalBatch, GoesBehindAnyEarlierOneWhenItsFenceHasNoCpuAddress)
{
    Tiles t(Batched);
    t.runtime.fencesWithoutCpuAddress = true;
    const sim::CommandQueue queue(t.device);
    t.log.Clear();

    t.scheduler.Hold();
    queue.MapTiles(t.buffer, {.x = 0}, {}, t.heap, 0);
    queue.MapTiles(t.buffer, {.x = 1}, {}, t.heap, 1);
    t.scheduler.Release();

    const auto batches = t.log.ArgsOf<sim::Submission>(Submit);
    EXPECT_GT(batches.at(1).address, batches[0].address) << "the CPU cannot see the first finish";
    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(1, 2, 0, 0));
}

TEST(InternalBatch, NeverWaitsForAValueWhoseSignalFailed)
{
    const Tiles t(Batched);
    t.log.Answer(SignalFromGpu, {S_OK, E_FAIL});
    EXPECT_EQ(sim::ResultOf([&] { t.queue.MapTiles(t.buffer, {}, {}, t.heap, 0); }), E_FAIL);
    t.queue.MapTiles(t.buffer, {.x = 1}, {}, t.heap, 1);

    EXPECT_THAT(t.Mapped(t.buffer), ElementsAre(1, 2, 0, 0));
    const auto batches = t.log.ArgsOf<sim::Submission>(Submit);
    EXPECT_GT(batches.at(1).address, batches[0].address) << "the buffer counts as busy";
}

/// No entry gives a reserved resource an auxiliary surface.
struct ReservedWithAux {
    ReservedWithAux(const sim::Device& device, const sim::TextureDesc& desc)
        : resource(ObjectOf(device.Get()).Resources(), desc, {{.isReserved = true, .auxAllowed = true}})
    {}

    Resource resource;
    DriverHandleRecord record{&resource};
    ResourceHandle handle{&record};
};

constexpr sim::TextureDesc DepthTexture{.format = DxgiFormat::D32_FLOAT, .flags = ResourceFlag::AllowDepthStencil};

TEST(TileMapping, AnAuxiliarySurfaceIsBackedByAHeapOfTheDrivers)
{
    for (const sim::TextureDesc& desc : {DepthTexture, sim::TextureDesc{.sampleCount = 4}}) {
        const Tiles t(Fenced);
        const ReservedWithAux texture(t.device, desc);
        const Resource& resource = texture.resource;
        t.queue.MapTiles(texture.handle, {}, {}, t.heap);

        const uint64_t aux = resource.depthHierarchySurface.gpuAddress | resource.auxSurface.gpuAddress;
        const sim::Allocation backing = t.log.ArgsOf<sim::Allocation>(CoreAllocate).at(0);
        EXPECT_EQ(t.runtime.memory.Translate(aux).data(), backing.bytes.data());
        EXPECT_EQ(t.runtime.memory.Find(backing.handle)->residency, 1u);
        EXPECT_EQ(t.log.Count(UpdateGpuVirtualAddress), 2u) << "one for each array";

        // The library has since added an allocation of its own.
        RlaResourceInfo* const info =
            ObjectOf(t.device.Get()).Memory().Rla().CreateInfo(RlaBufferRequest(Tile)).release();
        auto* const pools = static_cast<RlaTilePool*>(std::malloc(2 * sizeof(RlaTilePool)));
        pools[0] = resource.tileMapping->AsTilePool();
        pools[1].info = info;
        ObjectOf(t.device.Get()).Callbacks().CreateAllocation(*info, pools[1].allocation);
        resource.RlaLayout().SetTilePools(pools);
        resource.RlaLayout().SetTilePoolCount(2);

        t.log.Clear();
        t.queue.MapTiles(texture.handle, {}, {}, t.heap);
        EXPECT_EQ(t.log.Count(CoreAllocate), 0u);
        EXPECT_EQ(t.log.Count(MakeResident), 1u);
        EXPECT_EQ(t.runtime.memory.Find(pools[1].allocation)->residency, 1u);
    }
}

/// The driver's heap holds what the library says the auxiliary data needs, but never more than 64 MB, however large
/// the texture.
TEST(TileMapping, AnAuxiliaryHeapHoldsWhatTheLibraryAsksForUpTo64MB)
{
    for (const uint32_t width : {1000u, 8192u}) {
        SCOPED_TRACE(width);
        const Tiles t(Fenced);
        sim::TextureDesc desc = DepthTexture;
        desc.width = desc.height = width;
        const ReservedWithAux texture(t.device, desc);
        const uint64_t main = texture.resource.RlaLayout().GetSize(RlaSizeKind::MainSurface);
        ASSERT_TRUE(width == 1000 ? main < 0x2000000 : main > 0x4000000) << main;
        t.queue.MapTiles(texture.handle, {}, {}, t.heap);
        EXPECT_EQ(t.log.ArgsOf<sim::Allocation>(CoreAllocate).at(0).bytes.size(), width == 1000 ? main : 0x4000000);
    }
}

/// What the library is told beside the update: one queue, and whether a heap is given to a resource that the library
/// has not bound to one yet.
TEST(TileMapping, TheLibraryHearsWhetherAHeapIsBoundFirst)
{
    struct Heard {
        uint32_t queueCount;
        uint32_t reserved;
        bool bindsFirstHeap;
    };
    static std::vector<Heard> heard;
    static RlaContextSlot::UpdateTileMappings::Function* library = nullptr;
    heard.clear();

    const Tiles t(Fenced);
    RlaContext& context = ObjectOf(t.device.Get()).Memory().Rla().Context();
    const RlaContext::Table* const original = context.table;
    RlaContext::Table listening = *original;
    library = original->Get<RlaContextSlot::UpdateTileMappings>();
    listening.Set<RlaContextSlot::UpdateTileMappings>([](RlaContext* rla, void* adapter, void* device,
                                                         uint32_t queueCount, TileUpdateContext* update,
                                                         RlaPageTableManager* manager, RlaTileMappingUpdate block,
                                                         RlaPageTableCallback* callback, uint32_t reserved,
                                                         bool bindsFirstHeap) {
        heard.push_back({queueCount, reserved, bindsFirstHeap});
        return library(rla, adapter, device, queueCount, update, manager, block, callback, reserved, bindsFirstHeap);
    });
    context.table = &listening;

    t.queue.MapTiles(t.buffer, {}, {}, t.heap);
    t.queue.MapTiles(t.buffer, {}, {}, {}, 0, TileRangeKind::Null);
    // Once the library has bound the resource, a heap is no longer the first.
    RlaResourceInfo& layout = ObjectOf(t.buffer.Get()).RlaLayout();
    RlaTilePool bound = ObjectOf(t.heap.Get()).AsTilePool();
    layout.SetTilePools(&bound);
    t.queue.MapTiles(t.buffer, {}, {}, t.heap);
    layout.SetTilePools(nullptr);
    context.table = original;

    std::vector<bool> bindsFirstHeap;
    for (const Heard& call : heard) {
        EXPECT_EQ(std::pair(call.queueCount, call.reserved), std::pair(1u, 0u));
        bindsFirstHeap.push_back(call.bindsFirstHeap);
    }
    EXPECT_THAT(bindsFirstHeap, ElementsAre(true, false, false));
}

TEST(TileMapping, SurvivesEveryFailure)
{
    const auto scenario = [](sim::Device& device) {
        const sim::CommandQueue queue(device);
        const sim::Heap heap(device, Tile);
        const auto buffer = sim::Resource::Reserved(device, sim::BufferDesc(200 * Tile));
        queue.MapTiles(buffer, {}, {.tileCount = 100}, heap, 0, TileRangeKind::ReuseSingleTile);
        queue.CopyTileMappings(buffer, {.x = 199}, buffer, {}, {});
        EXPECT_FALSE(device.runtime.memory.Translate(buffer.GpuAddress() + 199 * Tile).empty());

        std::optional<ReservedWithAux> texture;
        sim::Check(ThrownBy([&] { texture.emplace(device, DepthTexture); }));
        queue.MapTiles(texture->handle, {}, {}, heap);
    };
    SweepFailures(scenario, Fenced);
    SweepFailures(scenario, Batched);
}

} // namespace
} // namespace NUVRA
