/*
 * Follows heaps and resources from creation to release: which runtime callbacks they cause, in
 * what order, and what happens when one fails. Tests queue answers for a callback, perform an
 * operation, and compare the log; answers are used up in order, after which the callback behaves
 * normally. Several clear the log after their setup so that only the step in question is counted.
 * The rest cover placing in a buffer, mapping for the CPU, opening a resource of another device,
 * and use from several threads.
 */
#include "tests/resources/resource_fixture.h"
#include "tests/support/failure_sweep.h"

#include <thread>

namespace NUVRA {
namespace {

using enum Callback;
using HeapTest = ResourceTest;

TEST_F(HeapTest, CommittedBufferIsAllocatedMappedAndReleasedByItsResource)
{
    {
        const auto buffer = sim::Buffer(device, 65536, Sized(sim::MappableHeap, 65536));
        EXPECT_THAT(log.Calls(), ElementsAre(CoreAllocate, MapGpuVirtualAddress));
        EXPECT_EQ(AllocationOf(buffer).priority, 0x78000000u);

        const RlaSurfaceRequest& heap = rla.requests.back();
        EXPECT_EQ(std::tuple(heap.usageFlags.Value(), heap.layoutFlags.Value(), heap.width, heap.baseAlignment),
                  std::tuple(0x1000040000, 0x80004, 65536, 0x10000));
        const auto map = log.ArgsOf<MapGpuVirtualAddressArgs>(MapGpuVirtualAddress).at(0);
        // Sizes are given to the runtime in pages of 4096 bytes, so 65536 bytes become 16.
        EXPECT_EQ(std::tuple(map.sizeInPages, map.protection.Value(), map.minimumAddress),
                  std::tuple(16, 1, sim::RlaAddressRanges[0].start));
        EXPECT_EQ(buffer.GpuAddress(), map.gpuAddress);
    }
    // Read after the scope has closed, since the buffer's destruction causes the call. It names
    // the runtime's resource and a count of 0, so no allocation handles are listed.
    const auto release = log.ArgsOf<DeallocateArgs>(CoreDeallocate).at(0);
    EXPECT_NE(release.resource, nullptr);
    EXPECT_EQ(std::pair(release.count, release.flags.Value()), std::pair(0u, 3u));
}

TEST_F(HeapTest, AllocationSpansTheHeapButAtLeastTheResource)
{
    const auto roomy = sim::Texture(device, {}, Sized(sim::GpuOnlyHeap, 1 << 20));
    EXPECT_EQ(AllocationOf(roomy).bytes.size(), 1u << 20);
    EXPECT_EQ(Inside(roomy).RlaLayout().GetSize(RlaSizeKind::Total), 16384u);
    // The larger of heap and resource decides: a texture of 16384 bytes gets a megabyte in a heap
    // of that size, and still 16384 in a heap of 4096.
    EXPECT_EQ(AllocationOf(sim::Texture(device, {}, Sized(sim::GpuOnlyHeap, 4096))).bytes.size(), 16384u);
}

TEST_F(HeapTest, LayoutWithEmbeddedDataIsMappedNoFurtherThanItIsAllocated)
{
    const auto target =
        sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget}, Sized(sim::GpuOnlyHeap, 1 << 20));
    // The render target's allocation is 65536 bytes although the heap asks for a megabyte. Mapping
    // by the heap's size would take 256 pages and run past the 16 that exist.
    EXPECT_EQ(AllocationOf(target).bytes.size(), 65536u);
    EXPECT_EQ(log.ArgsOf<MapGpuVirtualAddressArgs>(MapGpuVirtualAddress).at(0).sizeInPages, 16u);
}

TEST_F(HeapTest, HeapWithoutResourceHasItsOwnLayout)
{
    const HeapDesc desc{};
    // A null resource description asks for a heap alone, so no room is needed for a resource.
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateHeapAndResourceSizesV4>(&desc, nullptr, ProtectedSessionHandle{}),
              (HeapAndResourceSizes{24, 0}));

    const sim::Heap heap(device, 3 << 16);
    const GpuAllocation allocation = ObjectOf(heap.Get()).Allocation();
    EXPECT_EQ(runtime.memory.Find(allocation.handle)->request.layoutFlags.Value(), 0x1080000u);
    EXPECT_EQ(runtime.memory.Translate(allocation.heapOffset).size(), 3u << 16);
    // Buffers are placed from the first address range on, but a heap without a resource from the
    // second. For such a heap heapOffset holds the GPU address itself.
    EXPECT_GE(allocation.heapOffset, sim::RlaAddressRanges[1].start);

    // Only write-combined memory is cached, and only memory of unknown kind is kept from the CPU.
    for (const auto& [property, layoutFlags] : {std::pair(CpuPageProperty::Unknown, 0x1080000u),
                                                {CpuPageProperty::NotAvailable, 0x80000},
                                                {CpuPageProperty::WriteCombine, 0x80004},
                                                {CpuPageProperty::WriteBack, 0x80000}}) {
        const sim::Heap other(device, 1 << 16, {.cpuPageProperty = property});
        EXPECT_EQ(runtime.memory.Find(ObjectOf(other.Get()).Allocation().handle)->request.layoutFlags.Value(),
                  layoutFlags);
    }
}

TEST_F(HeapTest, RefusedAllocationIsTriedOnceMoreInSystemMemory)
{
    // One refusal is queued, so the second allocation succeeds. The mapping is then pending, which
    // adds the wait, and the heap keeps the address and fence that the mapping returned.
    log.Answer(CoreAllocate, {E_INVALIDARG});
    log.Answer(MapGpuVirtualAddress, {E_PENDING});
    const auto buffer = sim::Buffer(device, 4096);
    EXPECT_THAT(log.Calls(), ElementsAre(CoreAllocate, CoreAllocate, MapGpuVirtualAddress, WaitFromCpu));
    const auto map = log.ArgsOf<MapGpuVirtualAddressArgs>(MapGpuVirtualAddress).at(0);
    const GpuAllocation kept = ObjectOf(buffer.GetHeap()).Allocation();
    EXPECT_EQ(std::pair(kept.heapOffset, kept.pagingFence), std::pair(map.gpuAddress, map.pagingFence));
    EXPECT_TRUE(
        sim::DescribeAllocation(AllocationOf(buffer).privateData.data())->flags.layout.Has(RlaLayoutFlag{1 << 25}));

    // With both attempts refused, the caller gets the code of the second, not of the first.
    log.Answer(CoreAllocate, {E_INVALIDARG, E_ACCESSDENIED});
    EXPECT_EQ(sim::ResultOf([&] { sim::Buffer(device, 4096); }), E_ACCESSDENIED);
}

TEST_F(HeapTest, BadCreationsFailBeforeAnythingIsAllocated)
{
    const auto create = [&](const TextureDesc& desc) {
        return sim::ResultOf([&] { sim::Texture(device, desc, Sized(sim::GpuOnlyHeap, 4096)); });
    };
    EXPECT_EQ(create({.format = DxgiFormat::NV12, .layout = TextureLayout::StandardSwizzle64K}), E_INVALIDARG);
    EXPECT_EQ(create({.format = DxgiFormat{134}}), E_INVALIDARG);
    EXPECT_EQ(create({.dimension = ResourceDimension{5}}), E_INVALIDARG);
    EXPECT_EQ(create({.format = DxgiFormat::NV11}), E_OUTOFMEMORY);

    ResourceDescV3 desc{{BufferDesc(4096)}};
    // The record points at itself at first, so a handle that a failed creation left untouched
    // would not look empty.
    DriverHandleRecord record{.object = &record};
    const auto createInto = [&](const HeapDesc* heapDesc, HeapHandle heap, ResourceDescV3* resourceDesc,
                                ResourceHandle resource) {
        return device.Try<DeviceSlot::CreateHeapAndResourceV4>(heapDesc, heap, nullptr, resourceDesc, nullptr,
                                                               ProtectedSessionHandle{}, resource);
    };
    // The first two calls describe an object but give no handle for it; the third describes
    // nothing to create.
    EXPECT_EQ(createInto(&sim::MappableHeap, {}, &desc, {&record}), E_INVALIDARG);
    EXPECT_EQ(createInto(&sim::MappableHeap, {&record}, &desc, {}), E_INVALIDARG);
    EXPECT_EQ(createInto(nullptr, {&record}, nullptr, {}), E_INVALIDARG);
    // Destroying through handles whose creation failed must not reach the runtime.
    device.Call<DeviceSlot::DestroyHeapAndResource>(HeapHandle{&record}, ResourceHandle{&record});
    EXPECT_THAT(log.Calls(), IsEmpty());
}

// Whatever would reach past the end of a 64 KB buffer is refused before anything is reserved or mapped for it, however
// its offset and size add up; what ends at its end is taken.
TEST_F(HeapTest, PlacedResourceLiesWhollyWithinItsBuffer)
{
    constexpr uint64_t Length = 0x10000, Top = ~uint64_t{0};
    const auto base = sim::Buffer(device, Length, Sized(sim::MappableHeap, Length));
    const auto texture = sim::Texture(device, {});
    const TextureDesc image{.width = 32, .height = 32};
    const TextureDesc swizzled{.format = DxgiFormat::NV12, .layout = TextureLayout::StandardSwizzle64K};
    const auto sizeOf = [&](const ResourceDesc& desc) {
        const ResourceAllocationInfo info = sim::AllocationInfoOf(device, desc);
        // A resource can need additional data beside its own, and both parts have to fit in the
        // buffer.
        return info.dataSize + info.additionalSize;
    };
    const auto place = [&](const sim::Resource& in, uint64_t offset, const ResourceDesc& desc) {
        return sim::ResultOf([&] { sim::Resource::Placed(in, offset, desc); });
    };
    const size_t ranges = runtime.reservedRanges.size();
    log.Clear();
    // The offsets near Top make the sum wrap: Top - 4095 + 8192 comes to 4096 modulo 2^64, which
    // would pass a test of offset plus size against the length. The others miss by little: Length
    // - 255 + 256 ends one byte past the end, as does the image, and the swizzled texture ends
    // 4096 bytes past it.
    for (const auto& [offset, desc] : std::initializer_list<std::pair<uint64_t, ResourceDesc>>{
             {Length, BufferDesc(1)},
             {Length - 255, BufferDesc(256)},
             {Top - 4095, BufferDesc(8192)},
             {Top, BufferDesc(2)},
             {Length - sizeOf(image) + 1, image},
             {Length - sizeOf(swizzled) + 4096, swizzled},
             {Top - 4095, swizzled},
         }) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(place(base, offset, desc), E_INVALIDARG);
    }
    EXPECT_EQ(place(texture, 0, BufferDesc(16)), E_INVALIDARG) << "only a buffer holds others";
    EXPECT_THAT(log.Calls(), IsEmpty());
    EXPECT_EQ(runtime.reservedRanges.size(), ranges);

    // The same three kinds of resource, now ending exactly at Length, so a limit one step too
    // strict would show.
    for (const auto& [offset, desc] : std::initializer_list<std::pair<uint64_t, ResourceDesc>>{
             {Length - 256, BufferDesc(256)},
             {Length - sizeOf(image), image},
             {Length - sizeOf(swizzled), swizzled},
         }) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(place(base, offset, desc), S_OK);
    }
}

TEST_F(HeapTest, MapsOnceAndIsListedUntilDestroyed)
{
    auto buffer = sim::Buffer(device, Counting(4096));
    const uint64_t address = buffer.GpuAddress();
    std::byte* const mapped = buffer.Map();
    buffer.Unmap();
    EXPECT_EQ(buffer.Map(), mapped);
    // Unmap keeps the lock and the address, so mapping again returns the same pointer without a
    // second call to the runtime.
    EXPECT_EQ(log.Count(Lock), 1u);
    EXPECT_EQ(std::vector(mapped, mapped + 4096), Counting(4096));
    EXPECT_EQ(Driver().MappedHeaps().Find(address).value().cpuAddress, mapped);

    buffer = {};
    EXPECT_FALSE(Driver().MappedHeaps().Find(address));

    // The list of mapped heaps is kept for the newer interface; with C0032 a mapped buffer does
    // not appear in it.
    const TestDevice legacy(Interface::C0032);
    const auto unlisted = sim::Buffer(legacy.device, 4096);
    unlisted.Map();
    EXPECT_FALSE(ObjectOf(legacy.device.Get()).MappedHeaps().Find(unlisted.GpuAddress()));
}

TEST_F(HeapTest, UnreachableAllocationIsMovedWhereItsFlagsAllow)
{
    const auto movable = sim::Buffer(device, 4096);
    const auto pinned = sim::Buffer(device, 4096, sim::GpuOnlyHeap);
    log.Clear();
    // The answers go to three separate maps. E_ACCESSDENIED is passed on without a move, even for
    // the movable buffer. E_FAIL ends the map of the pinned one. The third, E_FAIL for the movable
    // buffer, leads to the move, the wait for it and a fourth Lock, which has no queued answer and
    // succeeds.
    log.Answer(Lock, {E_ACCESSDENIED, E_FAIL, E_FAIL});
    log.Answer(UpdateAllocationProperty, {E_PENDING});

    EXPECT_EQ(sim::ResultOf([&] { movable.Map(); }), E_ACCESSDENIED);
    EXPECT_EQ(sim::ResultOf([&] { pinned.Map(); }), E_FAIL);
    EXPECT_EQ(movable.Map(), AllocationOf(movable).bytes.data());
    EXPECT_THAT(log.Calls(), ElementsAre(Lock, Lock, Lock, UpdateAllocationProperty, WaitFromCpu, Lock));
    const auto update = log.ArgsOf<UpdateAllocationPropertyArgs>(UpdateAllocationProperty).at(0);
    EXPECT_EQ(std::tuple(update.properties.Value(), update.supportedSegments, update.preferredSegment),
              std::tuple(6, sim::CpuVisibleSegmentSet, sim::PreferredCpuVisibleSegment));

    // This lock reports success but fills in no address, and the map has to fail instead of
    // returning a null pointer.
    runtime.kernelThunks.Set<KernelThunk::pfnLock2Cb>([](RuntimeDeviceHandle, LockArgs*) { return S_OK; });
    EXPECT_EQ(sim::ResultOf([&] { pinned.Map(); }), HRESULT(0xC02625E4));
}

TEST_F(HeapTest, AFailedMoveFailsTheMapWithTheRuntimesCode)
{
    const auto buffer = sim::Buffer(device, 4096);
    log.Clear();
    // Both maps get as far as the move. The first fails in the move itself; the second has its
    // move accepted as pending and fails in the wait. Neither tries the lock again, and each
    // returns the code of the step that failed.
    log.Answer(Lock, {E_FAIL, E_FAIL});
    log.Answer(UpdateAllocationProperty, {E_OUTOFMEMORY, E_PENDING});
    log.Answer(WaitFromCpu, {E_ACCESSDENIED});

    EXPECT_EQ(sim::ResultOf([&] { buffer.Map(); }), E_OUTOFMEMORY);
    EXPECT_EQ(sim::ResultOf([&] { buffer.Map(); }), E_ACCESSDENIED);
    EXPECT_THAT(log.Calls(), ElementsAre(Lock, UpdateAllocationProperty, Lock, UpdateAllocationProperty, WaitFromCpu));
    EXPECT_FALSE(Driver().MappedHeaps().Find(buffer.GpuAddress()));
}

TEST(SharedAddressHeapTest, IsLockedInsteadOfMapped)
{
    const TestDevice test(sim::SharedAddressAdapterRecord());
    const auto buffer = sim::Buffer(test.device, 4096);
    // On this adapter CPU and GPU use one address, so the log holds a Lock and no
    // MapGpuVirtualAddress.
    EXPECT_EQ(reinterpret_cast<uint64_t>(buffer.Map()), buffer.GpuAddress());
    EXPECT_THAT(test.log.Calls(), ElementsAre(CoreAllocate, Lock));
}

TEST_F(HeapTest, ExtensionChannelLivesInHostMemory)
{
    const auto channel = sim::ExtensionChannel(device, 4096);
    std::byte* const mapped = channel.Map();
    EXPECT_EQ(std::vector(mapped, mapped + 4096), Filled(4096, 0));
    // With no GPU mapping made, the address given out for the channel is the CPU address.
    EXPECT_EQ(channel.GpuAddress(), reinterpret_cast<uint64_t>(mapped));
    EXPECT_EQ(channel.Desc().width, 4096u);
    EXPECT_THAT(log.Calls(), IsEmpty());
}

TEST_F(HeapTest, OpenedResourceIsDescribedByItsLayoutAndSharesTheBytes)
{
    const TestDevice other;
    auto original = sim::Texture(
        other.device,
        {.format = DxgiFormat::BC1_UNORM, .width = 32, .height = 16, .depthOrArraySize = 3, .mipLevels = 2});
    // Mip 1 of a 32 by 16 image is 16 by 8 texels, or 4 by 2 BC1 blocks of 8 bytes: 64 in all.
    // Using the last slice and mip shows that the opened layout finds them at the same offsets.
    original.WriteTexels(Counting(64), {.mip = 1, .slice = 2});
    const auto opened = sim::Resource::Opened(device, original);
    // Releasing the original first shows that the opened resource keeps the memory alive by
    // itself.
    original = {};

    EXPECT_THAT(log.Calls(), ElementsAre(MapGpuVirtualAddress));
    EXPECT_EQ(opened.Texels({.mip = 1, .slice = 2}), Counting(64));
    const Resource& resource = Inside(opened);
    // The description is rebuilt from the layout, which does not tell everything: the format comes
    // back as its typeless family, and the sample quality as a fixed value.
    EXPECT_EQ(std::tuple(resource.resourceType, resource.format, resource.width, resource.height,
                         resource.depthOrArraySize, resource.mipLevels, resource.sampleQuality),
              std::tuple(ResourceDimension::Texture2D, DxgiFormat::BC1_TYPELESS, 32, 16, 3, 2, 0xFFFFFFFF));
    EXPECT_EQ(resource.allocationInfo.layoutCode, TextureLayout{256});
    EXPECT_THAT(resource.allocationInfo.layoutFlags, ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0));
    EXPECT_FALSE(resource.auxDisabled);

    const auto swizzled = sim::Texture(
        device, {.depthOrArraySize = 4, .layout = TextureLayout{263}, .dimension = ResourceDimension::Texture3D},
        sim::MappableHeap);
    const auto volume = sim::Resource::Opened(device, swizzled);
    EXPECT_EQ(std::tuple(Inside(volume).allocationInfo.layoutCode, Inside(volume).depthOrArraySize,
                         Inside(volume).auxDisabled),
              std::tuple(TextureLayout{3}, 4, true));

    ResourceDesc multisampled = TextureDesc{.sampleCount = 4};
    multisampled.sampleQuality = CenterSampleQuality;
    // The committed source is a temporary that is gone after this statement. Its centre sample
    // quality still comes through, as 0xFFFFFFFE where the texture above gave 0xFFFFFFFF.
    const auto samples = sim::Resource::Opened(device, sim::Resource::Committed(device, multisampled));
    EXPECT_EQ(std::pair(Inside(samples).sampleCount, Inside(samples).sampleQuality), std::pair(4u, 0xFFFFFFFE));
    const auto depth = sim::Resource::Opened(device, sim::Texture(device, {.format = DxgiFormat::D24_UNORM_S8_UINT,
                                                                           .flags = ResourceFlag::AllowDepthStencil}));
    EXPECT_EQ(std::tuple(Inside(depth).format, Inside(depth).hasStencilFamilyFormat, Inside(depth).auxFlags.Value()),
              std::tuple(DxgiFormat::R24G8_TYPELESS, true, 0u));
}

TEST_F(HeapTest, OpenNeedsAHeapHandleAndTheWholeLayout)
{
    const auto buffer = sim::Buffer(device, 4096);
    const OpenedAllocation allocation{buffer.AllocationHandle(), AllocationOf(buffer).privateData.data(),
                                      RlaPrivateDataSize};
    const OpenHeapAndResourceArgs args{1, &allocation};
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(&args), (HeapAndResourceSizes{144, 1584}));
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(nullptr), HeapAndResourceSizes{});

    DriverHandleRecord record{.object = &record};
    EXPECT_EQ(device.Try<DeviceSlot::OpenHeapAndResourceV2>(&args, HeapHandle{}, nullptr, ProtectedSessionHandle{},
                                                            ResourceHandle{&record}),
              E_INVALIDARG);
    // The record pointed at itself before the call, so the refusal must have cleared it.
    EXPECT_EQ(record.object, nullptr);

    // The layout library reads a whole layout's private data, so a shorter block is not handed on.
    DriverHandleRecord heap{};
    const OpenedAllocation truncated{allocation.allocation, allocation.privateData, RlaPrivateDataSize - 1};
    const OpenHeapAndResourceArgs truncatedArgs{1, &truncated};
    log.Clear();
    EXPECT_EQ(device.Try<DeviceSlot::OpenHeapAndResourceV2>(&truncatedArgs, HeapHandle{&heap}, nullptr,
                                                            ProtectedSessionHandle{}, ResourceHandle{&record}),
              E_INVALIDARG);
    EXPECT_TRUE(record.object == nullptr && heap.object == nullptr);
    EXPECT_THAT(log.Calls(), IsEmpty());
}

TEST(HeapFailureTest, EveryKindOfResourceSurvivesEveryFailure)
{
    const auto scenario = [](sim::Device& device) {
        const auto buffer = sim::Buffer(device, Counting(1 << 16), Sized(sim::MappableHeap, 1 << 16));
        const auto placed = sim::Resource::Placed(
            buffer, 4096, TextureDesc{.format = DxgiFormat::NV12, .layout = TextureLayout::StandardSwizzle64K});
        const auto depth =
            sim::Texture(device, {.format = DxgiFormat::D24_UNORM_S8_UINT, .flags = ResourceFlag::AllowDepthStencil});
        const auto swizzled = sim::Texture(
            device, {.flags = ResourceFlag::AllowRenderTarget, .layout = TextureLayout::StandardSwizzle64K});
        const auto reserved = sim::Resource::Reserved(device, TextureDesc{});
        const auto opened = sim::Resource::Opened(device, buffer);
        const auto channel = sim::ExtensionChannel(device);
        const sim::Heap heap(device, 65536);
        EXPECT_EQ(opened.Map()[250], std::byte{250});
        // The fill repeats every 251 bytes, so at offset 4096 it stands at 4096 % 251 = 80. The
        // placed texture must show the buffer's bytes from there on.
        EXPECT_EQ(placed.Texels(), Counting(4096, 4096 % 251));
    };
    SweepFailures(scenario);
    SweepFailures(scenario, sim::SharedAddressAdapterRecord(), Interface::C000A);
}

TEST(HeapThreadTest, ThreadsCreateMapAndDestroyAtOnce)
{
    const TestDevice test;
    const auto shared = sim::Buffer(test.device, Counting(4096));
    // Declared last, so the threads are joined before the shared buffer and the device are
    // destroyed.
    std::array<std::jthread, 4> threads;
    for (std::jthread& thread : threads) {
        thread = std::jthread([&] {
            for (int round = 0; round < 50; ++round) {
                EXPECT_EQ(shared.Map()[7], std::byte{7});
                // The texture is a temporary that lives until the end of the statement, so its
                // mapping is still valid when the byte is read. Each round thus creates, maps and
                // destroys one while other threads do the same.
                EXPECT_EQ(*sim::Texture(test.device, {.sampleCount = 4}).Map(), std::byte{});
            }
        });
    }
}

} // namespace
} // namespace NUVRA
