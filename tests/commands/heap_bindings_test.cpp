/*
 * Records descriptor heap bindings on a simulated command list, runs them, and compares the state
 * base commands that were executed with the heaps' own addresses and sizes. The calls go inside
 * Run, and its result is read from executed afterwards. The cases cover which bases move, when a
 * repeated call is dropped, which heaps are refused, and how bindings made for an internal
 * operation stay apart from the application's.
 */
#include "commands/command_list.h"
#include "commands/heap_bindings.h"
#include "hw/context_commands.h"
#include "platform/handles.h"
#include "resources/descriptor_heap.h"
#include "sim/runtime/descriptor_heap.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using Bases = StateBasesCommand;

class HeapBindingsTest : public QueueTest {
protected:
    // With the default descriptors in front, these fill 65536 and 8192 bytes.
    const sim::DescriptorHeap views{device, DescriptorHeapType::CbvSrvUav, 1019, sim::ShaderVisible};
    const sim::DescriptorHeap samplers{device, DescriptorHeapType::Sampler, 511, sim::ShaderVisible};
};

TEST_F(HeapBindingsTest, MovesTheBasesOfTheHeapsThatWereGiven)
{
    Run([&](sim::CommandList& list) {
        list.SetDescriptorHeaps({views, samplers});
        list.SetDescriptorHeaps({DescriptorHeapHandle{}, samplers});
    });

    const std::vector<Bases> bases = executed.All<Bases>();
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[0].Get(Bases::Address(StateBase::BindlessSurface)), ObjectOf(views.Get()).Storage().heapOffset);
    EXPECT_EQ(bases[0].Get(Bases::Address(StateBase::BindlessSampler)), ObjectOf(samplers.Get()).Storage().heapOffset);
    // The two sizes are encoded differently: views as 64-byte descriptors less one, 65536 / 64 - 1
    // = 1023, and samplers as 4096-byte pages, 8192 / 4096 = 2. Both fields start at bit 12.
    EXPECT_EQ(bases[0].dwords[18], 1023u << 12);
    EXPECT_EQ(bases[0].dwords[21], 2u << 12);
    EXPECT_THAT((std::array{bases[0].dwords[16] & 1, bases[1].dwords[16] & 1, bases[1].dwords[19] & 1}),
                ElementsAre(1, 0, 1));
    EXPECT_THAT(SyncsOf(executed), ElementsAre(0x404, 0x404));
}

TEST_F(HeapBindingsTest, AnEmptyViewHeapKeepsItsCountAtZero)
{
    Run([&](sim::CommandList& list) {
        SetInternalDescriptorHeap(Inside(list), BlockLocation{.heapAddress = 0x40000}, 0);
    });
    const std::vector<Bases> bases = executed.All<Bases>();
    ASSERT_EQ(bases.size(), 1u);
    // Taking one from a count of zero would wrap round, so an empty block must give 0 here while
    // its modify bit is still set.
    EXPECT_EQ(bases[0].dwords[18], 0u);
    EXPECT_EQ(bases[0].dwords[16] & 1, 1u);
}

TEST_F(HeapBindingsTest, ARepeatedCallWritesNothing)
{
    using Heaps = std::vector<DescriptorHeapHandle>;
    // Order within a call does not matter, so the swapped call in the first row is a repeat, but
    // leaving out the samplers in the second is a change. The empty call in the third row is not
    // simply ignored, or the last call would repeat the first and the count would be 1.
    const std::pair<std::vector<Heaps>, size_t> cases[]{
        {{{views, samplers}, {views, samplers}, {samplers, views}}, 1},
        {{{views, samplers}, {views}}, 2},
        {{{views}, {}, {views}}, 2},
    };
    for (const auto& row : cases) {
        Run([&](sim::CommandList& list) {
            for (const Heaps& heaps : row.first) {
                list.SetDescriptorHeaps(heaps);
            }
        });
        EXPECT_EQ(executed.All<Bases>().size(), row.second);
    }
}

TEST_F(HeapBindingsTest, HeapsWithoutABindlessRangeMoveNothingAndALaterHeapOfOneTypeWins)
{
    const sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 4};
    const sim::DescriptorHeap depths{device, DescriptorHeapType::Dsv, 4};
    const sim::DescriptorHeap otherViews{device, DescriptorHeapType::CbvSrvUav, 64, sim::ShaderVisible};
    Run([&](sim::CommandList& list) {
        // Heaps of these two types are accepted and still yield a command and a sync, but one that
        // moves no base.
        list.SetDescriptorHeaps({targets, depths});
        list.SetDescriptorHeaps({views, otherViews});
    });
    const std::vector<Bases> bases = executed.All<Bases>();
    ASSERT_EQ(bases.size(), 2u);
    for (const StateBase base : {StateBase::General, StateBase::Surface, StateBase::Dynamic, StateBase::IndirectObject,
                                 StateBase::Instruction, StateBase::BindlessSurface, StateBase::BindlessSampler}) {
        EXPECT_FALSE(bases[0].Has(Bases::Modify(base))) << static_cast<int>(base);
    }
    EXPECT_EQ(bases[1].Get(Bases::Address(StateBase::BindlessSurface)),
              ObjectOf(otherViews.Get()).Storage().heapOffset);
    EXPECT_EQ(bases[1].dwords[18], (ObjectOf(otherViews.Get()).Storage().size / 64 - 1) << 12);
    EXPECT_THAT(SyncsOf(executed), ElementsAre(0x404, 0x404));
}

TEST_F(HeapBindingsTest, ViewAndSamplerHeapsInHostMemoryAreRefused)
{
    const sim::DescriptorHeap hostViews{device, DescriptorHeapType::CbvSrvUav, 8};
    const sim::DescriptorHeap hostSamplers{device, DescriptorHeapType::Sampler, 8};
    using Heaps = std::vector<DescriptorHeapHandle>;
    // One host heap has the whole call refused, whether the usable heap stands before or after it.
    for (const Heaps& heaps :
         {Heaps{hostViews}, Heaps{hostSamplers}, Heaps{views, hostSamplers}, Heaps{hostViews, samplers}}) {
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::SetDescriptorHeaps>(uint32_t(heaps.size()), heaps.data());
        }));
    }
}

TEST_F(HeapBindingsTest, HeapsBoundForAnInternalOperationAreNeitherFilteredNorRemembered)
{
    Run([&](sim::CommandList& list) {
        list.SetDescriptorHeaps({views});
        Inside(list).bindings.ActivateInternal();
        list.SetDescriptorHeaps({views});
        list.SetDescriptorHeaps({samplers});
        Inside(list).bindings.ActivateApplication();
        // The three commands come from the first call and the two internal ones. This call is
        // compared with the application's views, not with the internal samplers, and so adds no
        // fourth.
        list.SetDescriptorHeaps({views});
    });
    EXPECT_EQ(executed.All<Bases>().size(), 3u) << "the application's own heaps are still the last it bound";
}

} // namespace
} // namespace NUVRA
