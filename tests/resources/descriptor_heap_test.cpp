/*
 * Checks descriptor heaps and descriptor copies through the driver's device table: where a heap's
 * memory lies, what precedes its first descriptor, and which requests are refused. The heap tests
 * compare handles and sizes with the simulated runtime's memory and callback log. The copy tests
 * give each source descriptor its own fill byte, run copies, and read the target back as one
 * number per descriptor. A copy names bare addresses that the driver must match to a live heap of
 * the right type on its own device, so several tests offer addresses that match none.
 */
#include "platform/handles.h"
#include "resources/descriptor_heap.h"
#include "sim/rla/rla.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/video/video_probe.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/test_device.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace NUVRA {
namespace {

using enum DescriptorHeapType;
using DescriptorHeapTest = DeviceTest;

TEST_F(DescriptorHeapTest, ReportsTheSizeOfEachTypeOfDescriptor)
{
    for (const auto& [type, size] : {std::pair{CbvSrvUav, 64u}, {Sampler, 16}, {Rtv, 82}, {Dsv, 184}}) {
        EXPECT_EQ(device.Call<DeviceSlot::GetDescriptorSizeInBytes>(type), size);
    }
    // Type 4 is one past the last type, Dsv. The entry can return nothing but a size, so it
    // answers 0 and the error arrives separately, in the runtime's list.
    EXPECT_EQ(device.Entry<DeviceSlot::GetDescriptorSizeInBytes>()(device.Get(), DescriptorHeapType{4}), 0u);
    EXPECT_THAT(runtime.errors, ElementsAre(E_INVALIDARG));
}

TEST_F(DescriptorHeapTest, ShaderVisibleHeapsLieInGpuMemoryThatIsNotMadeResident)
{
    struct Case {
        DescriptorHeapType type;
        // The expected size is the header plus 1000 descriptors: 320 + 1000 * 64 = 64320 for views
        // and 16 + 1000 * 16 = 16016 for samplers. The default descriptors fill the header.
        uint32_t bytes, usage, header;
    };
    for (const Case& test : {Case{CbvSrvUav, 64320, 35, 320}, {Sampler, 16016, 36, 16}}) {
        const sim::RlaProbe probe;
        const size_t allocationsBefore = runtime.memory.Live().size();
        {
            const sim::DescriptorHeap heap(device, test.type, 1000, sim::ShaderVisible);
            ASSERT_EQ(probe.requests.size(), 1u);
            EXPECT_EQ(probe.requests[0].width, test.bytes);
            EXPECT_EQ(probe.requests[0].usage, RlaUsage{test.usage});

            const sim::Allocation storage = runtime.memory.Live().back();
            EXPECT_EQ(heap.Cpu(), storage.bytes.data() + test.header);
            // A GPU handle holds the allocation's address shifted up by 20 bits, with the header's
            // offset below it. The low 32 bits equal the offset alone only while the low 12 bits
            // of the address are zero.
            EXPECT_EQ(heap.Gpu(), storage.gpuAddress << 20 | test.header);
            EXPECT_EQ(Low32(heap.Gpu()), test.header);
        }
        EXPECT_EQ(runtime.memory.Live().size(), allocationsBefore);
    }
    EXPECT_EQ(log.Count(Callback::MakeResident), 0u);
}

TEST_F(DescriptorHeapTest, OtherHeapsLieInHostMemory)
{
    struct Case {
        DescriptorHeapType type;
        uint32_t count;
        Flags<DescriptorHeapFlag> flags;
        // Block sizes are rounded up to whole 4096-byte pages. Ten views take 320 + 640 = 960
        // bytes, hence 4096; 256 samplers take 16 + 4096 = 4112, hence 8192; 100 Rtv descriptors
        // take 8200, hence 12288. Rtv and Dsv heaps lie in host memory even when asked for as
        // shader visible.
        uint64_t blockSize;
    };
    uint32_t id = 0;
    for (const Case& test : {Case{CbvSrvUav, 10, DescriptorHeapFlag::CpuVisible, 4096},
                             {CbvSrvUav, 0x100000, DescriptorHeapFlag::CpuVisible, 0x4001000},
                             {Sampler, 256, DescriptorHeapFlag::CpuVisible, 8192},
                             {Rtv, 100, sim::ShaderVisible, 12288},
                             {Dsv, 100, sim::ShaderVisible, 20480}}) {
        const sim::DescriptorHeap heap(device, test.type, test.count, test.flags);
        EXPECT_EQ(ObjectOf(heap.Get()).Storage().size, test.blockSize);
        // Ids run from 1 in order of creation, so this device must have made no heap before the
        // loop.
        EXPECT_EQ(ObjectOf(heap.Get()).Id(), ++id);
        EXPECT_EQ(heap.Gpu(), reinterpret_cast<uintptr_t>(heap.Cpu()));
    }
    EXPECT_THAT(log.Calls(), IsEmpty());

    // Without the CPU-visible flag the CPU handle is null although the heap exists, so a null CPU
    // handle is no sign of failure.
    const sim::DescriptorHeap hidden(device, Rtv, 1, {});
    EXPECT_EQ(hidden.Cpu(), nullptr);
    EXPECT_NE(hidden.Gpu(), 0u);
}

TEST_F(DescriptorHeapTest, DefaultDescriptorsPrecedeTheApplications)
{
    for (const auto flags : {sim::ShaderVisible, Flags(DescriptorHeapFlag::CpuVisible)}) {
        const sim::DescriptorHeap views(device, CbvSrvUav, 1, flags);
        for (uint32_t i = 0; i < 5; ++i) {
            // Five views of 64 bytes fill the 320 bytes before the application's first one. They
            // differ in dword 4 alone: 0, 8, 16, 24, 32.
            EXPECT_THAT(Load<SurfaceState>(views.Cpu() - 320 + 64 * i).dwords,
                        ElementsAre(0xE31D4000, 0x80000000, 0, 0, 8 * i, 0, 0, 0x09770000, 0, 0, 0, 0, 0, 0, 0, 0));
        }
        const sim::DescriptorHeap samplers(device, Sampler, 1, flags);
        EXPECT_THAT(Load<SamplerState>(samplers.Cpu() - 16).dwords, ElementsAre(0, 1, 0, 0));
    }
}

TEST_F(DescriptorHeapTest, RefusesWhatCannotBeMade)
{
    const auto create = [&](DescriptorHeapType type, uint32_t count) {
        return sim::ResultOf([&] { const sim::DescriptorHeap heap(device, type, count); });
    };
    EXPECT_EQ(create(Dsv, 0), E_INVALIDARG);
    EXPECT_EQ(create(DescriptorHeapType{4}, 1), E_INVALIDARG);
    // One more than the 0x100000 descriptors that OtherHeapsLieInHostMemory creates, so the limit
    // is held from both sides. The code differs from the one for a zero count or an unknown type.
    EXPECT_EQ(create(CbvSrvUav, 0x100001), E_OUTOFMEMORY);
    EXPECT_EQ(device.Try<DeviceSlot::CalcPrivateDescriptorHeapSize>(nullptr), E_INVALIDARG);
    EXPECT_EQ(device.Try<DeviceSlot::GetGpuDescriptorHandleForHeapStart>(DescriptorHeapHandle{}), E_INVALIDARG);
}

TEST(DescriptorHeapFailureTest, LeavesNothingBehind)
{
    for (const AdapterRecord& record : {sim::DefaultAdapterRecord(), sim::SharedAddressAdapterRecord()}) {
        SweepFailures(
            [](sim::Device& device) {
                for (const DescriptorHeapType type : {CbvSrvUav, Sampler, Rtv, Dsv}) {
                    const sim::DescriptorHeap heap(device, type, 8, sim::ShaderVisible);
                    EXPECT_NE(heap.Cpu(), nullptr);
                }
            },
            record);
    }
}

TEST(DescriptorHeapFailureTest, AHeapForWhichTheTableOfLiveHeapsCannotGrowLeavesNothingBehind)
{
    // More than the table first has room for, all alive at once, so that one creation grows it.
    constexpr uint32_t Heaps = 40;
    SweepFailures([](sim::Device& device) {
        std::vector<std::unique_ptr<sim::DescriptorHeap>> heaps;
        for (uint32_t i = 0; i < Heaps; ++i) {
            // Held by pointer, so that growth of the vector moves pointers and leaves the heaps
            // alone.
            heaps.push_back(std::make_unique<sim::DescriptorHeap>(device, CbvSrvUav, 1));
        }
        // Each heap that was made is one that a descriptor copy finds.
        for (const auto& heap : heaps) {
            EXPECT_EQ(device.Try<DeviceSlot::CopyDescriptorsSimple>(1u, heap->Cpu(), heaps.front()->Cpu(), CbvSrvUav),
                      S_OK);
        }
    });
}

/// Descriptor i of the source is filled with the byte i + 1, and the target with zeros.
struct CopyHeaps {
    // The fills are then 1 to 8, so a 0 in the target means that nothing was copied there.
    static constexpr uint32_t Count = 8;

    CopyHeaps(const sim::Device& device, DescriptorHeapType type)
        : source(device, type, Count), target(device, type, Count)
    {
        for (uint32_t i = 0; i < Count; ++i) {
            // The next descriptor's address closes the range, so for the last one Cpu is asked for
            // index 8, one past the end.
            std::fill(source.Cpu(i), source.Cpu(i + 1), static_cast<std::byte>(i + 1));
        }
        std::fill(target.Cpu(), target.Cpu(Count), std::byte{});
    }

    /// The byte that fills each target descriptor, or -1 for one that was copied in part.
    std::vector<int> Copied() const
    {
        std::vector<int> fills;
        for (uint32_t i = 0; i < Count; ++i) {
            // A descriptor copied whole repeats one byte, so its smallest and largest bytes agree.
            // If half of a descriptor of 2s landed on zeros, the extremes would be 0 and 2 and the
            // result -1.
            const auto [low, high] = std::minmax_element(target.Cpu(i), target.Cpu(i + 1));
            fills.push_back(*low == *high ? std::to_integer<int>(*low) : -1);
        }
        return fills;
    }

    sim::DescriptorHeap source;
    sim::DescriptorHeap target;
};

TEST(DescriptorCopyTest, ASimpleCopyMovesWholeDescriptors)
{
    for (const InterfaceVersion version : {Interface::C0002, Interface::C0050Build92}) {
        const TestDevice test(version);
        for (const DescriptorHeapType type : {CbvSrvUav, Sampler, Rtv, Dsv}) {
            const CopyHeaps heaps(test.device, type);
            const auto copy = [&](uint32_t count, CpuDescriptorHandle source, DescriptorHeapType as) {
                return test.device.Try<DeviceSlot::CopyDescriptorsSimple>(count, heaps.target.Cpu(1), source, as);
            };
            EXPECT_EQ(copy(3, heaps.source.Cpu(4), type), S_OK);
            EXPECT_EQ(copy(0, heaps.source.Cpu(), type), S_OK);
            EXPECT_EQ(copy(1, nullptr, type), E_INVALIDARG);
            EXPECT_EQ(copy(1, heaps.source.Cpu(), DescriptorHeapType{4}), E_INVALIDARG);
            // Source descriptors 4 to 6 carry the bytes 5 to 7 and land at 1 to 3. Checked last,
            // this also shows that the empty and the refused copies wrote nothing.
            EXPECT_THAT(heaps.Copied(), ElementsAre(0, 5, 6, 7, 0, 0, 0, 0));
        }
    }
}

TEST(DescriptorCopyTest, ASimpleCopyThatAHeapOfItsTypeCannotHoldIsRefused)
{
    const TestDevice test;
    for (const DescriptorHeapType type : {CbvSrvUav, Sampler, Rtv, Dsv}) {
        SCOPED_TRACE(static_cast<int>(type));
        const CopyHeaps heaps(test.device, type);
        const sim::DescriptorHeap other(test.device, type == Rtv ? Dsv : Rtv, CopyHeaps::Count);
        const size_t size = heaps.target.Cpu(1) - heaps.target.Cpu(0);
        // Memory that belongs to no heap, with a pattern in which a stray write would show.
        std::vector<std::byte> outside(16 * size, std::byte{0x5A});
        const auto copy = [&](uint32_t count, CpuDescriptorHandle target, CpuDescriptorHandle source) {
            return test.device.Try<DeviceSlot::CopyDescriptorsSimple>(count, target, source, type);
        };
        EXPECT_EQ(copy(2, heaps.target.Cpu(7), heaps.source.Cpu(0)), E_INVALIDARG);
        EXPECT_EQ(copy(2, heaps.target.Cpu(0), heaps.source.Cpu(7)), E_INVALIDARG);
        // The bounds check has to cope with a byte count past 32 bits: for samplers 0xFFFFFFFF *
        // 16 is 0xFFFFFFFF0.
        EXPECT_EQ(copy(0xFFFFFFFF, heaps.target.Cpu(0), heaps.source.Cpu(0)), E_INVALIDARG);
        // For views and samplers this address is inside the heap's own block, among the default
        // descriptors, and is refused all the same.
        EXPECT_EQ(copy(1, heaps.target.Cpu(0) - size, heaps.source.Cpu(0)), E_INVALIDARG);
        EXPECT_EQ(copy(1, heaps.target.Cpu(8), heaps.source.Cpu(0)), E_INVALIDARG);
        EXPECT_EQ(copy(1, outside.data(), heaps.source.Cpu(0)), E_INVALIDARG);
        EXPECT_EQ(copy(1, heaps.target.Cpu(0), outside.data()), E_INVALIDARG);
        EXPECT_EQ(copy(1, other.Cpu(0), heaps.source.Cpu(0)), E_INVALIDARG);
        EXPECT_EQ(copy(1, heaps.target.Cpu(0), other.Cpu(0)), E_INVALIDARG);
        EXPECT_THAT(heaps.Copied(), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_EQ(std::ranges::count(outside, std::byte{0x5A}), static_cast<ptrdiff_t>(outside.size()));
        EXPECT_EQ(copy(8, heaps.target.Cpu(0), heaps.source.Cpu(0)), S_OK);
        EXPECT_THAT(heaps.Copied(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    }
}

TEST(DescriptorCopyTest, OverlappingRunsLeaveWholeDescriptors)
{
    const TestDevice test;
    const CopyHeaps heaps(test.device, Dsv);
    const CpuDescriptorHandle start = heaps.source.Cpu(0);
    const uint32_t seven = 7;
    // The two runs share six descriptors, so a plain forward copy would spread the first byte over
    // the rest. The right outcome turns 1 to 8 into 1, 1, 2, 3, 4, 5, 6, 7.
    test.device.Call<DeviceSlot::CopyDescriptorsSimple>(7u, heaps.source.Cpu(1), start, Dsv);
    const CpuDescriptorHandle back = heaps.source.Cpu(1);
    // Moves the same seven down again through the range form, giving 1, 2, 3, 4, 5, 6, 7, 7. A
    // loop that is right for one direction of overlap can be wrong for the other.
    test.device.Call<DeviceSlot::CopyDescriptors>(1u, &start, &seven, 1u, &back, &seven, Dsv);
    test.device.Call<DeviceSlot::CopyDescriptorsSimple>(8u, heaps.target.Cpu(0), start, Dsv);
    EXPECT_THAT(heaps.Copied(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 7));
}

TEST(DescriptorCopyThreadTest, CopiesFindTheirHeapsWhileOthersComeAndGo)
{
    const TestDevice test;
    const CopyHeaps heaps(test.device, CbvSrvUav);
    std::atomic<bool> done = false;
    // Declared after the device and the flag that it uses, so it is joined before they are
    // destroyed.
    std::jthread churn([&] {
        // Enough at once that the driver's table of heaps has to grow while copies look in it.
        for (int round = 0; round < 20; ++round) {
            // The heaps are held by value with no room reserved, so they are also moved as the
            // vector grows, and die at the end of the round.
            std::vector<sim::DescriptorHeap> made;
            for (int i = 0; i < 40; ++i) {
                made.emplace_back(test.device, i % 2 ? CbvSrvUav : Sampler, 4);
            }
        }
        done = true;
    });
    uint32_t refused = 0;
    uint32_t copies = 0;
    // At least 100 copies run even if the other thread finishes first.
    while (!done || copies < 100) {
        refused += test.device.Try<DeviceSlot::CopyDescriptorsSimple>(8u, heaps.target.Cpu(0), heaps.source.Cpu(0),
                                                                      CbvSrvUav) != S_OK;
        ++copies;
    }
    EXPECT_EQ(refused, 0u);
    EXPECT_THAT(heaps.Copied(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST(DescriptorCopyTest, AHeapThatIsGoneNoLongerHoldsACopyEvenWhereAnotherNowLies)
{
    const TestDevice test;
    const TestDevice other;
    const CopyHeaps heaps(test.device, Rtv);
    // Whether a new heap lands on the freed address is up to the allocator, so the sequence is
    // repeated. The expected answers are the same either way.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto gone = std::make_unique<sim::DescriptorHeap>(test.device, Rtv, CopyHeaps::Count);
        const CpuDescriptorHandle start = gone->Cpu();
        const auto copy = [&] {
            return test.device.Try<DeviceSlot::CopyDescriptorsSimple>(1u, start, heaps.source.Cpu(), Rtv);
        };
        // Found once, and so kept by the thread.
        EXPECT_EQ(copy(), S_OK);
        gone.reset();
        EXPECT_EQ(copy(), E_INVALIDARG);
        // Heaps of another type, or of another device, which the allocator often puts where it was.
        const sim::DescriptorHeap depths(test.device, Dsv, CopyHeaps::Count);
        const sim::DescriptorHeap elsewhere(other.device, Rtv, CopyHeaps::Count);
        EXPECT_EQ(copy(), E_INVALIDARG);
        // This heap is alive and of the right type, but it belongs to the other device, so the
        // copy is refused.
        const CpuDescriptorHandle theirs = elsewhere.Cpu();
        EXPECT_EQ(test.device.Try<DeviceSlot::CopyDescriptorsSimple>(1u, theirs, heaps.source.Cpu(), Rtv),
                  E_INVALIDARG);
    }
}

TEST(DescriptorCopyTest, TheCompanionSeesASimpleCopyAlwaysAndRangesOnlyIfAnyAreCopied)
{
    sim::VideoProbe video;
    const TestDevice test;
    const CopyHeaps heaps(test.device, Sampler);
    test.adapter.FillTable<FunctionTable<2>>(TableType{4});

    const CpuDescriptorHandle target = heaps.target.Cpu();
    const CpuDescriptorHandle source = heaps.source.Cpu();
    for (const uint32_t count : {0, 1}) {
        test.device.Call<DeviceSlot::CopyDescriptorsSimple>(count, target, source, Sampler);
        // The null size list makes the target one descriptor long, while the source range holds
        // count. With 0 nothing is copied and slot 66 is not called; with 1 it is. The simple copy
        // calls 67 both times, which gives 67, 67, 66.
        test.device.Call<DeviceSlot::CopyDescriptors>(1u, &target, nullptr, 1u, &source, &count, Sampler);
    }
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(67, 67, 66));
}

TEST(DescriptorCopyTest, RangesAreWalkedUntilEitherSideRunsOut)
{
    static constexpr uint32_t Null = ~0u;
    struct Side {
        std::vector<uint32_t> starts;
        // Left empty, it stands for ranges of one descriptor each.
        std::vector<uint32_t> sizes;
    };
    struct Case {
        const char* name;
        Side target, source;
        std::vector<int> copied;
        HRESULT result = S_OK;
    };
    // Each side is read as one run, whatever its division into ranges, and the shorter run ends
    // the copy. In "uneven ranges" the source gives 1, 2, 5, 6, 7; the empty null target is
    // skipped, 5 to 7 take 1, 2, 5, and 0 and 1 take 6, 7, leaving two targets unfilled. A null
    // start is an error only if a descriptor would be copied through it.
    const Case cases[] = {
        {"gather", {{0}, {5}}, {{0, Null, 6}, {3, 0, 2}}, {1, 2, 3, 7, 8, 0, 0, 0}},
        {"uneven ranges", {{Null, 5, 0}, {0, 3, 4}}, {{0, 4}, {2, 3}}, {6, 7, 0, 0, 0, 1, 2, 5}},
        {"single targets", {{6, 2}}, {{0}, {4}}, {0, 0, 2, 0, 0, 0, 1, 0}},
        {"single sources", {{1}, {4}}, {{7, 3}}, {0, 8, 4, 0, 0, 0, 0, 0}},
        {"nothing to copy", {{Null}, {1}}, {{Null, Null}, {0, 0}}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"null start that is not reached", {{0}, {1}}, {{2, Null}}, {3, 0, 0, 0, 0, 0, 0, 0}},
        // A copy that cannot be carried out whole is refused before any of its runs is copied.
        {"null target", {{0, Null}, {2, 2}}, {{0}, {4}}, {0, 0, 0, 0, 0, 0, 0, 0}, E_INVALIDARG},
        {"null source", {{0}, {4}}, {{1, Null}}, {0, 0, 0, 0, 0, 0, 0, 0}, E_INVALIDARG},
        {"target past its heap", {{0, 7}, {1, 2}}, {{0}, {3}}, {0, 0, 0, 0, 0, 0, 0, 0}, E_INVALIDARG},
        {"source past its heap", {{0}, {3}}, {{6}, {3}}, {0, 0, 0, 0, 0, 0, 0, 0}, E_INVALIDARG},
        {"sizes past any heap", {{0}, {0xFFFFFFFF}}, {{0}, {0xFFFFFFFF}}, {0, 0, 0, 0, 0, 0, 0, 0}, E_INVALIDARG},
    };
    const auto startsOf = [](const Side& side, const sim::DescriptorHeap& heap) {
        std::vector<CpuDescriptorHandle> starts;
        for (const uint32_t index : side.starts) {
            starts.push_back(index == Null ? nullptr : heap.Cpu(index));
        }
        return starts;
    };

    const TestDevice test;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (const DescriptorHeapType type : {CbvSrvUav, Rtv}) {
            const CopyHeaps heaps(test.device, type);
            const auto targets = startsOf(row.target, heaps.target);
            const auto sources = startsOf(row.source, heaps.source);
            EXPECT_EQ(test.device.Try<DeviceSlot::CopyDescriptors>(targets.size(), targets.data(),
                                                                   row.target.sizes.data(), sources.size(),
                                                                   sources.data(), row.source.sizes.data(), type),
                      row.result);
            EXPECT_EQ(heaps.Copied(), row.copied);
        }
    }
}

} // namespace
} // namespace NUVRA
