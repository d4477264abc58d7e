/*
 * Drives LinearArena over a pool of host blocks and compares the chunks it makes with the sizes,
 * offsets and indices that its ArenaKind calls for. Grow, Init and Allocate all end in a request
 * to the pool, so the chunk sizes seen here are the kind's rule followed by the pool's rounding.
 * Reset returns the chunks to the pool, but they can be handed out again only after the pool's
 * Recycle. The tests that look at reuse depend on that order of calls.
 */
#include "base/bytes.h"
#include "entry/device.h"
#include "memory/linear_arena.h"
#include "platform/handles.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

class LinearArenaTest : public DeviceTest {
protected:
    static std::vector<uint64_t> ChunkSizes(const LinearArena& arena)
    {
        std::vector<uint64_t> sizes;
        for (const ArenaChunk& chunk : arena.Chunks()) {
            // Chunk indices start at 1 and follow the list order, also after a chunk in the middle
            // was replaced.
            EXPECT_EQ(chunk.index, sizes.size() + 1);
            sizes.push_back(chunk.allocation.size);
        }
        return sizes;
    }

    /// Its blocks are rounded to 32 bytes only, so they show what an arena asked for.
    GpuMemoryPool pool{ObjectOf(device.Get()).Memory(), CommandBlockPool};
};

TEST_F(LinearArenaTest, GrowsByTheRuleOfItsKind)
{
    // DoublingArena takes the larger of twice the last chunk and twice the need: 10000 gives
    // 20000, as 2 * 8192 is less. Doubling the last chunk stops at 0x20000, which is why the final
    // need of 1 does not give 0x60000. Bytes a chunk keeps for itself count as need: for
    // timestamps 4112 + 16 = 4128, for surface states 2 * (0xA000 + 320) = 0x14280, for pipeline
    // commands 4072 + 24 = 4096.
    const struct {
        const ArenaKind& kind;
        std::vector<uint64_t> needs, sizes;
    } cases[] = {
        {DoublingArena, {100, 100, 10000, 0x18000, 1}, {4096, 8192, 20000, 0x30000, 0x20000}},
        {CommandListDynamicStateArena, {1, 4096, 6400, 1}, {4096, 4096, 6400, 6400}},
        {TimestampArena, {8, 4112}, {4096, 4128}},
        {SurfaceStateArena, {64, 0xA000, 64}, {4096, 0x14280, 0x10000}},
        {BindingTableArena, {0x18000, 64}, {0x20000, 0x20000}},
        {ExecuteIndirectArena, {0, 8192}, {8192, 24576}},
        {DescriptorStagingArena, {64, 0x18000}, {0x10000, 0x18000}},
        {CpuLinearArena, {10000, 1}, {20000, 4096}},
        {BorderColorArena, {0x500000, 1}, {0x800000, 0x20000}},
        {PipelineCommandArena, {1, 4072}, {2048, 4096}},
    };
    for (const auto& c : cases) {
        LinearArena arena(c.kind, pool);
        for (const uint64_t need : c.needs) {
            arena.Grow(need);
        }
        EXPECT_EQ(ChunkSizes(arena), c.sizes) << &c - cases;
    }
}

TEST_F(LinearArenaTest, MakesChunksInAdvanceByTheRuleOfItsKind)
{
    // Three chunks for a size of 3000; the pool rounds each request up to 32 bytes.
    const std::pair<const ArenaKind*, std::vector<uint64_t>> cases[] = {
        {&DoublingArena, {6016, 12032, 24064}},
        {&CommandListDynamicStateArena, {4096, 4096, 4096}},
        {&TimestampArena, {4096, 4096, 4096}},
        {&SurfaceStateArena, {6016, 12032, 24064}},
        {&BindingTableArena, {6016, 12032, 24064}},
        {&ExecuteIndirectArena, {8192, 16384, 32768}},
        {&DescriptorStagingArena, {0x10000, 0x10000, 0x10000}},
        {&CpuLinearArena, {6016, 4096, 4096}},
        {&BorderColorArena, {6016, 12032, 24064}},
        {&PipelineCommandArena, {3008, 3008, 3008}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        LinearArena arena(*cases[i].first);
        // Doubling starts from the rounded block, not from the request: 2 * 3000 = 6000 becomes
        // 6016, and the next chunk is 2 * 6016 = 12032 rather than 12000.
        arena.Init(pool, 3000, 3);
        EXPECT_EQ(ChunkSizes(arena), cases[i].second) << i;
    }
}

TEST_F(LinearArenaTest, UsesChunksMadeInAdvanceAndReplacesOneThatIsTooSmall)
{
    LinearArena arena(DoublingArena);
    arena.Init(pool, 1000, 4);
    EXPECT_THAT(ChunkSizes(arena), ElementsAre(4096, 8192, 16384, 32768));

    EXPECT_EQ(arena.Allocate(1).chunkIndex, 1u);
    EXPECT_EQ(arena.Allocate(1, 64).chunkOffset, 64u);
    EXPECT_EQ(arena.Allocate(5000).chunkIndex, 2u);
    // The next chunk in line has 16384 bytes, too few for 20000. A new one of 2 * 20000 takes its
    // place and its index, and the fourth chunk stays in line behind it.
    EXPECT_EQ(arena.Allocate(20000).chunkIndex, 3u);
    EXPECT_THAT(ChunkSizes(arena), ElementsAre(4096, 8192, 40000, 32768));
}

TEST_F(LinearArenaTest, TakesAChunkMadeInAdvanceOnlyWhenItHoldsTheReserveToo)
{
    LinearArena timestamps(TimestampArena);
    timestamps.Init(pool, 4096, 3);
    std::byte* const second = std::next(timestamps.Chunks().begin())->allocation.cpuAddress;
    // The bytes are filled before the arena enters this chunk, so that whatever it clears on entry
    // shows up as zeros.
    std::memset(second, 0xFF, 32);

    EXPECT_EQ(timestamps.Allocate(8, 8).chunkOffset, 16u);
    // 4080 bytes and the 16 of the header fill the 4096 exactly, so the prepared chunk is just
    // large enough.
    timestamps.Grow(4080);
    EXPECT_EQ(timestamps.Current().index, 2u);
    EXPECT_EQ(timestamps.Current().used, 16u);
    EXPECT_EQ(std::count(second, second + 32, std::byte{0}), 16) << "only the header is cleared";

    // One byte more makes 4097, which the third chunk cannot hold. Its replacement is rounded up
    // to 4128.
    timestamps.Grow(4081);
    EXPECT_EQ(timestamps.Current().index, 3u);
    EXPECT_THAT(ChunkSizes(timestamps), ElementsAre(4096, 4096, 4128));
}

TEST_F(LinearArenaTest, ACappedChunkOffersNoMoreThanItsCapOfALargerCachedAllocation)
{
    {
        // Leaves one free block of 2 * 0x18000 = 0x30000 bytes in the pool, larger than a binding
        // table chunk may be. The arena must be reset before Recycle, or the block would not be
        // free yet.
        LinearArena large(DoublingArena, pool);
        large.Grow(0x18000);
        large.Reset();
    }
    pool.Recycle();
    LinearArena tables(BindingTableArena, pool);
    tables.Allocate(64, 64);
    EXPECT_EQ(tables.Current().allocation.size, 0x30000u);
    EXPECT_EQ(tables.Current().capacity, 0x20000u);
    // Together with the first 64 bytes this reaches the cap of 0x20000 exactly. One byte more has
    // to open a second chunk, although the block behind the first has 0x10000 bytes left.
    EXPECT_EQ(tables.Allocate(0x20000 - 64, 64).chunkIndex, 1u);
    EXPECT_EQ(tables.Allocate(1).chunkIndex, 2u);
}

TEST_F(LinearArenaTest, PreparesEachChunkOfTheKindsThatNeedIt)
{
    LinearArena surfaces(SurfaceStateArena, pool);
    const ArenaAllocation first = surfaces.Allocate(64, 64);
    EXPECT_EQ(first.chunkOffset, 320u);
    // The piece starts 320 bytes into its chunk, so stepping back by 320 finds the chunk's start;
    // the prepared words lie 128 bytes after that.
    EXPECT_THAT((Load<std::array<uint32_t, 8>>(first.cpuPointer - 320 + 128)),
                ElementsAre(0xE31D4000, 0x80000000, 0, 0, 16, 0, 0, 0x09770000));

    LinearArena timestamps(TimestampArena, pool);
    EXPECT_EQ(timestamps.Allocate(8).chunkOffset, 16u);

    LinearArena commands(PipelineCommandArena, pool);
    std::byte* const start = commands.Allocate(2000).cpuPointer;
    std::memset(start, 0xFF, 2048);
    // Of 2048 bytes 24 are kept back, so 2000 + 25 no longer fits and the arena moves on. On
    // leaving it clears the unused tail of the old chunk, 2048 - 2000 = 48 bytes.
    commands.Allocate(25);
    EXPECT_EQ(std::count(start, start + 2048, std::byte{0}), 48);
}

TEST_F(LinearArenaTest, RefusesAPieceThatNoChunkCanHold)
{
    // The largest piece is the kind's cap less the bytes each chunk keeps for itself.
    const struct {
        const ArenaKind& kind;
        uint64_t largest, offset;
    } cases[] = {
        {BindingTableArena, 0x20000, 0},
        {BorderColorArena, 0x800000, 0},
        {SurfaceStateArena, 0x4000000 - 320, 320},
        {DescriptorStagingArena, 0x4000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        LinearArena arena(c.kind, pool);
        // The refusal must come before a chunk is added: the piece that follows still gets index
        // 1.
        EXPECT_EQ(ThrownBy([&] { arena.Allocate(c.largest + 1); }), E_OUTOFMEMORY);
        const ArenaAllocation piece = arena.Allocate(c.largest);
        EXPECT_EQ(piece.chunkIndex, 1u);
        EXPECT_EQ(piece.chunkOffset, c.offset);
    }
}

TEST_F(LinearArenaTest, AnArenaWithoutAChunkTakesOneSizedForItsFirstPieceAlone)
{
    const struct {
        uint64_t size, alignment, chunkSize;
    } cases[] = {{1, 1, 4096}, {10000, 64, 20000}};
    for (const auto& c : cases) {
        LinearArena arena(DoublingArena, pool);
        for (const char* when : {"fresh", "reset"}) {
            SCOPED_TRACE(testing::Message() << c.size << " " << when);
            const ArenaAllocation piece = arena.Allocate(c.size, c.alignment);
            EXPECT_EQ(piece.chunkIndex, 1u);
            EXPECT_NE(piece.cpuPointer, nullptr);
            // After a reset the growth starts over. Had the arena remembered its last chunk, the
            // sizes would be 8192 and 40000 in the second round.
            EXPECT_EQ(arena.Current().allocation.size, c.chunkSize);
            arena.Reset();
        }
    }
}

TEST_F(LinearArenaTest, RefillsFromRecycledChunksWithoutTouchingTheHeap)
{
    LinearArena arena(DoublingArena, pool);
    const auto allocationsOfOneRound = [&] {
        const sim::DriverScope scope;
        const uint64_t before = DriverHeapAllocations();
        arena.Allocate(3000);
        arena.Allocate(9000);
        arena.Reset();
        return DriverHeapAllocations() - before;
    };
    // The first round only warms up. The second still allocates, since the chunks of the first are
    // retired but not recycled; after Recycle the third finds blocks for both of its chunks.
    allocationsOfOneRound();
    EXPECT_GT(allocationsOfOneRound(), 0u);
    pool.Recycle();
    EXPECT_EQ(allocationsOfOneRound(), 0u);
}

} // namespace
} // namespace NUVRA
