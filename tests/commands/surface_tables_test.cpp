#include "commands/command_list.h"
#include "commands/surface_tables.h"
#include "sim/rla/rla.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using SurfaceTablesTest = QueueTest;
using Pool = SurfaceTablePoolCommand;

TEST_F(SurfaceTablesTest, TheFirstInternalTableSetsBothBasesAndTheSecondWritesNothing)
{
    BlockLocation first, second, state;
    Run([&](sim::CommandList& recording) {
        CommandList& list = Inside(recording);
        list.SetPipelineMode(PipelineMode::Internal);
        first = ReserveInternalBindingTable(list, 4, 128);
        state = PlaceSurfaceState(list, SurfaceState::Of(SurfaceType::Buffer));
        second = ReserveInternalBindingTable(list, 4, 128);
        EXPECT_EQ(list.stateBasesLocation.cpuPointer, nullptr);
    });

    EXPECT_EQ(SyncsOf(executed), (std::vector<uint32_t>{0x00100000, 0x00100404}));
    ASSERT_EQ(executed.All<StateBasesCommand>().size(), 1u);
    EXPECT_EQ(executed.All<StateBasesCommand>()[0].Get(StateBasesCommand::Address(StateBase::Surface)),
              state.heapAddress - 320);
    EXPECT_EQ(Load<uint32_t>(state.cpuPointer - 320), 0xE31D4000);

    ASSERT_EQ(executed.All<Pool>().size(), 1u);
    EXPECT_EQ(executed.All<Pool>()[0].dwords,
              (std::array{0x79190002u, Low32(first.heapAddress) | 0x800 | sim::CachePolicyOf(RlaUsage::BindingTable),
                          High32(first.heapAddress), 4096u}));
    EXPECT_EQ(second.chunkOffset, 64u);
}

TEST_F(SurfaceTablesTest, EveryChangeOfChunkIsAnnounced)
{
    std::vector<uint64_t> poolBases, surfaceBases;
    const auto note = [](std::vector<uint64_t>& bases, const BlockLocation& piece) {
        if (bases.empty() || bases.back() != piece.heapAddress - piece.chunkOffset) {
            bases.push_back(piece.heapAddress - piece.chunkOffset);
        }
    };
    Run([&](sim::CommandList& recording) {
        for (int table = 0; table < 300; ++table) {
            note(poolBases, ReserveGraphicsSurfaceTable(Inside(recording), 3, 10));
            for (int state = 0; state < 3; ++state) {
                note(surfaceBases, PlaceSurfaceState(Inside(recording), SurfaceState::Null()));
            }
        }
    });

    std::vector<uint64_t> announcedPools, announcedSurfaces;
    for (const Pool& pool : executed.All<Pool>()) {
        announcedPools.push_back(pool.Get(Pool::Address));
    }
    for (const StateBasesCommand& bases : executed.All<StateBasesCommand>()) {
        announcedSurfaces.push_back(bases.Get(StateBasesCommand::Address(StateBase::Surface)));
    }
    EXPECT_GT(poolBases.size(), 2u);
    EXPECT_EQ(announcedPools, poolBases);
    EXPECT_EQ(announcedSurfaces, surfaceBases);
}

TEST_F(SurfaceTablesTest, InternalDescriptorsOfOneReservationShareAHeap)
{
    Run([&](sim::CommandList& recording) {
        CommandList& list = Inside(recording);
        InternalDescriptorAllocator& descriptors = list.internalDescriptors;
        for (uint32_t index = 0; index < 63; ++index) {
            descriptors.Reserve(1);
            EXPECT_EQ(descriptors.Append(SurfaceState::Null()), index * 64);
        }
        const uint64_t firstHeap = descriptors.Heap().heapAddress;
        descriptors.Reserve(2);
        EXPECT_EQ(descriptors.Heap().heapAddress, firstHeap + 4096);
        EXPECT_EQ(descriptors.Append(SurfaceState::Null()), 0u);
        SetInternalDescriptorHeap(list, descriptors.Heap(), descriptors.HeapSize);
    });
    EXPECT_EQ(executed.All<StateBasesCommand>().at(0).dwords[18], 63u << 12);
}

TEST_F(SurfaceTablesTest, InternalDescriptorsThatAHeapHasNoRoomForAreRefused)
{
    Run([&](sim::CommandList& recording) {
        InternalDescriptorAllocator& descriptors = Inside(recording).internalDescriptors;
        EXPECT_EQ(descriptors.Capacity(), 4096u / 64);
        EXPECT_THROW(descriptors.Reserve(65), Exception);
        EXPECT_THROW(descriptors.Append(SurfaceState::Null()), Exception) << "before any reservation";

        descriptors.Reserve(64);
        const BlockLocation heap = descriptors.Heap();
        // The page behind the heap is the next heap's.
        Store(heap.cpuPointer + 4096, uint32_t{0xC0FFEE});
        for (uint32_t index = 0; index < 64; ++index) {
            descriptors.Append(SurfaceState::Null());
        }
        EXPECT_THROW(descriptors.Append(SurfaceState::Null()), Exception);
        EXPECT_EQ(Load<uint32_t>(heap.cpuPointer + 4096), 0xC0FFEEu);
    });
}

} // namespace
} // namespace NUVRA
