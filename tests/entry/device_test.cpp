/*
 * Drives device creation and destruction through the adapter's entries against a simulated
 * runtime, then checks what that runtime and the Rla, video and compiler probes recorded. Most
 * tests set bits in an adapter record or settings on the adapter's context, create a device, and
 * compare the logged callbacks, allocations or registrations with exact expected values. Settings,
 * canned answers and replaced callbacks have to be in place before the step that they influence.
 * The teardown tests swap the runtime's deallocation callback for a recording one, whose state is
 * static and therefore has to be reset by each test that uses it.
 */
#include "base/bytes.h"
#include "commands/query_heap.h"
#include "data/internal_kernels.h"
#include "entry/adapter.h"
#include "entry/companion_object.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/queue_callbacks.h"
#include "sim/runtime/resource.h"
#include "sim/video/video_probe.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_device.h"

#include <velna/ddi_queries.h>

#include <unistd.h>

#include <optional>
#include <set>

namespace NUVRA {
namespace {

// The device is a temporary inside the lambda, so one that is created successfully is destroyed
// again before the result comes back. The optional prepare function receives the runtime, which
// lets a caller queue answers or clear callback slots for that one creation.
HRESULT CreateResult(const sim::Adapter& adapter, InterfaceVersion version = Interface::C0050,
                     const std::function<void(sim::Runtime&)>& prepare = {})
{
    return sim::ResultOf([&] { sim::Device(adapter, version, prepare); });
}

AdapterContext& ContextOf(const sim::Adapter& adapter)
{
    // This is a reference into the live adapter, so a test that changes settings or hooks through
    // it affects the devices that it creates from the same adapter afterwards.
    return ObjectOf(adapter.Get()).Context();
}

TEST(DeviceLifeTest, AllocatesItsThreeBlocksThroughTheCallbacksOfItsInterface)
{
    // The older interface allocates through the kernel callbacks and the newer one through the
    // core layer, but the blocks themselves have to be the same for both.
    const struct {
        InterfaceVersion version;
        Callback allocate, deallocate;
    } cases[] = {{Interface::C000A, Callback::KernelAllocate, Callback::KernelDeallocate},
                 {Interface::C0014, Callback::CoreAllocate, Callback::CoreDeallocate}};
    for (const auto& c : cases) {
        const sim::Adapter adapter;
        sim::Device device(adapter, c.version);
        const sim::CallLog& log = device.runtime.log;

        const auto blocks = log.ArgsOf<sim::Allocation>(c.allocate);
        std::vector<std::pair<uint64_t, uint32_t>> sizesAndUsages;
        for (const sim::Allocation& block : blocks) {
            sizesAndUsages.emplace_back(block.request.width, static_cast<uint32_t>(block.request.usage));
        }
        using testing::Pair;
        // The order matters as much as the sizes: other tests pick a block by its position, taking
        // index 1 for the system routine's chunk and index 2 for the border colours.
        ASSERT_THAT(sizesAndUsages, ElementsAre(Pair(4096, 21), Pair(12288, 42), Pair(4096, 36)));
        // The third block starts with sixteen preset colours, 64 bytes apart, in which bit n of
        // the index gives channel n. Colour 5 is binary 0101, so the four floats at byte 320 are
        // 1, 0, 1, 0.
        for (uint32_t colour = 0; colour < 16; ++colour) {
            const auto bit = [&](uint32_t channel) { return static_cast<float>((colour >> channel) & 1); };
            EXPECT_THAT((Load<std::array<float, 4>>(&blocks[2].bytes[colour * 64])),
                        ElementsAre(bit(0), bit(1), bit(2), bit(3)))
                << colour;
        }

        // Destroyed by hand because the log belongs to the device's runtime and is still read
        // below.
        device.Destroy();
        EXPECT_EQ(log.Count(c.deallocate), 3u);
        EXPECT_EQ(log.Calls().back(), Callback::DestroyPagingQueue);
    }
}

TEST(DeviceLifeTest, RefusesWhatItCannotServe)
{
    // With this bit cleared the default record names no addressing model, so creation ends in
    // E_INVALIDARG.
    EXPECT_EQ(CreateResult(sim::Adapter(sim::DefaultAdapterRecord().Set({616, 52}, false))), E_INVALIDARG);

    const TestDevice live(Interface::C0014);
    // An interface that is not offered is turned down without disturbing the version that the live
    // device has set on the shared adapter.
    EXPECT_EQ(CreateResult(live.adapter, MakeInterfaceVersion(0xD0002, 0)), E_INVALIDARG);
    EXPECT_EQ(ContextOf(live.adapter).Version(), Interface::C0014);

    const auto denyPagingQueue = [](sim::Runtime& runtime) {
        // The failure code has to come out of device creation unchanged, which is why it differs
        // from the E_INVALIDARG of the cases above.
        runtime.log.Answer(Callback::CreatePagingQueue, {E_ACCESSDENIED});
    };
    EXPECT_EQ(CreateResult(live.adapter, Interface::C0014, denyPagingQueue), E_ACCESSDENIED);

    // A device refused once it was under way leaves the live one its tables.
    EXPECT_EQ(CreateResult(live.adapter, Interface::C0050Build92, denyPagingQueue), E_ACCESSDENIED);
    EXPECT_EQ(ContextOf(live.adapter).Version(), Interface::C0014);
    // The table has 92 entries, and the request for it has to succeed after the failed attempt at
    // the newer interface just as the live device's own version allows.
    std::array<AnyFunction, 92> table{};
    EXPECT_EQ(live.adapter.Try<AdapterSlot::FillDdiTable>(TableType::DeviceCore, table.data(), sizeof table,
                                                          TableVariant::Normal, nullptr),
              S_OK);
}

TEST(DeviceLifeTest, GivesEachDevicesListsTheTablesThatTheRuntimeFilledForThatDevice)
{
    const TestDevice first;
    // Held in an optional so that it can be destroyed halfway through while the first device and
    // the shared adapter live on.
    std::optional<sim::Device> second(std::in_place, first.adapter);
    // Looks up the table that the driver chose for a list by the list's runtime handle. A list
    // without a recorded choice yields an empty handle, which matches neither table and so fails
    // the comparison.
    const auto tableOf = [&](const sim::CommandList& list) {
        const auto choices = first.log.ArgsOf<sim::ListTableChoice>(Callback::SetCommandListTable);
        for (const sim::ListTableChoice& choice : choices) {
            if (choice.list == list.RuntimeHandle()) {
                return choice.table;
            }
        }
        return RuntimeTableHandle{};
    };
    const sim::CommandList direct(first.device);
    const sim::CommandList bundle(first.device, {.listType = ListType::Bundle});
    // The second device was created later on the same adapter, so a driver that kept just the
    // latest tables per adapter would hand out the second device's table here.
    EXPECT_EQ(tableOf(direct), &first.device.commandList);
    EXPECT_EQ(tableOf(bundle), &first.device.bundle);

    // Once the second device is gone, a new list on the first one still has to get the first one's
    // table.
    second.reset();
    const sim::CommandList later(first.device);
    EXPECT_EQ(tableOf(later), &first.device.commandList);
}

TEST(DeviceLifeTest, RefusesAnAdapterWithoutAnAddressingModelOnceItsMemoryIsSetUp)
{
    const sim::RlaProbe rla;
    // Both addressing bits are cleared, so neither the mapped nor the shared model can be chosen.
    const sim::Adapter adapter(sim::DefaultAdapterRecord().Set({616, 52}, false).Set({616, 53}, false));
    sim::Runtime runtime(adapter.Record());
    // Creation is spelled out by hand here, because the runtime's log and the private memory have
    // to remain readable after the device has been refused. The same interface value is used for
    // sizing and for creating, so the memory fits the object.
    const CalcPrivateDeviceSizeArgs sizeArgs{0xC0050, 0, 0};
    const sim::PrivateMemory memory(adapter.Call<AdapterSlot::CalcPrivateDeviceSize>(&sizeArgs));
    const CreateDeviceArgs args{.runtimeDevice = &runtime,
                                .interface = sizeArgs.interface,
                                .kernelThunks = &runtime.kernelThunks,
                                .device = {memory.Record()},
                                .coreLayer = &runtime.coreLayer};
    EXPECT_EQ(adapter.Try<AdapterSlot::CreateDevice>(&args), E_INVALIDARG);
    // The record in the private memory must not be left pointing at an object that has already
    // been torn down.
    EXPECT_EQ(memory.Record()->object, nullptr);

    std::vector<uint64_t> sizes;
    for (const sim::Allocation& block : runtime.log.ArgsOf<sim::Allocation>(Callback::CoreAllocate)) {
        sizes.push_back(block.request.width);
    }
    // The refusal comes late: all three blocks were allocated by then, so the same number has to
    // be freed again, between the creation and the destruction of the paging queue.
    EXPECT_THAT(sizes, ElementsAre(4096, 12288, 4096));
    EXPECT_EQ(runtime.log.Count(Callback::CoreDeallocate), 3u);
    EXPECT_EQ(runtime.log.Calls().front(), Callback::CreatePagingQueue);
    EXPECT_EQ(runtime.log.Calls().back(), Callback::DestroyPagingQueue);
    // Rla had already accepted the registration when the device was refused, but no page table
    // manager had been made.
    EXPECT_EQ(rla.registrations.size(), 1u);
    EXPECT_EQ(rla.pageTableManagersCreated, 0u);
}

TEST(DeviceLifeTest, TakesItsAddressingAndBindingModelFromAdapterAndInterface)
{
    const sim::Adapter mapped;
    // The temporary device lives until the end of the full expression, so the mode is read while
    // its memory object still exists.
    EXPECT_EQ(ObjectOf(TestDevice(mapped.Record()).device.Get()).Memory().Mode(), AddressMode::Mapped);
    EXPECT_EQ(ObjectOf(TestDevice(sim::SharedAddressAdapterRecord()).device.Get()).Memory().Mode(),
              AddressMode::Shared);
    // Confirms that the two records really differ in these bits, as otherwise the two modes above
    // would not show that the bits decide.
    EXPECT_TRUE(sim::SharedAddressAdapterRecord().Has({616, 53}) && !sim::SharedAddressAdapterRecord().Has({616, 52}));

    // C0032 uses legacy binding without being asked, C003C does not, and the forced setting brings
    // it back on C003C. The setting is written to the adapter's context before the device is
    // created.
    const struct {
        InterfaceVersion version;
        bool forced, legacy;
    } cases[] = {{Interface::C0032, false, true}, {Interface::C003C, false, false}, {Interface::C003C, true, true}};
    for (const auto& c : cases) {
        const sim::Adapter adapter;
        ContextOf(adapter).settings.forceLegacyBinding = c.forced;
        EXPECT_EQ(ObjectOf(sim::Device(adapter, c.version).Get()).LegacyBindingMode(), c.legacy) << c.forced;
    }
}

TEST(DeviceLifeTest, KeepsTheAddressRangesOfItsOwnRegistration)
{
    sim::RlaProbe rla;
    const sim::Adapter adapter;
    const sim::Device first(adapter);

    // Every range is shifted up by 2^36 bytes, or 64 GiB, keeping its size. The probe hands out
    // the shifted ranges from the second registration on, so the two devices on one adapter have
    // to disagree.
    GpuAddressRanges moved = sim::RlaAddressRanges;
    for (GpuAddressRange& range : moved) {
        range = {range.start + (uint64_t{1} << 36), range.end + (uint64_t{1} << 36)};
    }
    rla.addressRanges = moved;
    const sim::Device second(adapter);

    const auto dynamicState = [](const sim::Device& device) {
        return ObjectOf(device.Get()).Memory().Range(AddressRangeId::DynamicState);
    };
    EXPECT_EQ(dynamicState(first).start, sim::RlaAddressRanges[8].start);
    EXPECT_EQ(dynamicState(second).start, moved[8].start);
    // The third live allocation is the border colour block, which has to lie inside the moved
    // range as well: it is not enough that the device reports the new numbers.
    const uint64_t colours = second.runtime.memory.Live().at(2).gpuAddress;
    EXPECT_TRUE(colours >= moved[8].start && colours < moved[8].end);
    // Reads the ranges as 22 raw 64-bit words so that two records can be compared as a whole. The
    // comparison below shows that the second registration did not write its ranges back into the
    // adapter's record.
    const auto words = [](const AdapterRecord& record) {
        const GpuAddressRanges ranges = record.Get(AdapterValue::AddressRanges);
        return Load<std::array<uint64_t, 22>>(&ranges);
    };
    EXPECT_EQ(words(ContextOf(adapter).record), words(adapter.Record()));
}

TEST(DeviceLifeTest, StoresSamplerColoursBehindTheSixteenPresets)
{
    const TestDevice test;
    BorderColorTable& colours = ObjectOf(test.device.Get()).BorderColors();
    // Taken before any colour is added. Its bytes are read at the end, so they have to show what
    // the driver writes in the meantime.
    const sim::Allocation chunk = test.runtime.memory.Live().at(2);
    // The table returns offsets from the start of range 8 rather than full addresses, so the
    // expected values are built the same way.
    const uint64_t chunkOffset = chunk.gpuAddress - sim::RlaAddressRanges[8].start;

    const BorderColorTable::Color grey{0.5f, 0.5f, 0.5f, 1.0f};
    const BorderColorTable::Color white{1.0f, 1.0f, 1.0f, 1.0f};
    // The presets take 16 * 64 = 1024 bytes, so the first added colour lands at 1024 and the next
    // at 1088. Asking for grey again returns its first offset instead of using a third slot.
    EXPECT_EQ(colours.FindOrAdd(grey), chunkOffset + 1024);
    EXPECT_EQ(colours.FindOrAdd(white), chunkOffset + 1088);
    EXPECT_EQ(colours.FindOrAdd(grey), chunkOffset + 1024);
    EXPECT_EQ(Load<BorderColorTable::Color>(&chunk.bytes[1024]), grey);
    EXPECT_EQ(Load<BorderColorTable::Color>(&chunk.bytes[1088]), white);
    // White equals preset 15, whose four bits are all set, yet it was given a slot of its own
    // above: the presets are not searched for a match.
    EXPECT_EQ(Load<BorderColorTable::Color>(&chunk.bytes[15 * 64]), white);
}

/// Notes the order in which the runtime is asked to free allocations, and what Rla had been told by then.
struct DeallocationOrder {
    // Static because the callback is a plain function without a context argument of its own. The
    // values outlive a test, so each user clears what it reads and sets both pointers before
    // installing the callback.
    static inline std::vector<KernelHandle> freed;
    static inline std::vector<uint32_t> pageTablesDestroyed;
    static inline const sim::RlaProbe* rla = nullptr;
    static inline CoreLayer::pfnDeallocateCb::Function* runtime = nullptr;

    static HRESULT Deallocate(RuntimeDeviceHandle device, const DeallocateArgs* args)
    {
        // One call may free several allocations, so this list grows by handle while the page table
        // counts below grow by call.
        freed.insert(freed.end(), args->allocations, args->allocations + args->count);
        pageTablesDestroyed.push_back(rla->pageTableManagersDestroyed);
        // Passes the call on to the runtime's own callback, so that its bookkeeping of live
        // allocations stays right.
        return runtime(device, args);
    }
};

TEST(DeviceLifeTest, FreesItsPageTablesAndBuiltInKernelsFirstAndItsPagingQueueLast)
{
    const sim::RlaProbe rla;
    TestDevice test;
    // Loads one built-in kernel, which adds a fourth allocation to the three that every device
    // makes here.
    ObjectOf(test.device.Get()).Pools().kernelCache.GetOrAllocate(RecordOf(InternalKernel::ClearLinear));
    // The usages are collected before teardown, because the callback receives only handles and the
    // allocations are no longer live afterwards.
    std::map<KernelHandle, uint32_t> usages;
    for (const sim::Allocation& allocation : test.runtime.memory.Live()) {
        usages[allocation.handle] = static_cast<uint32_t>(allocation.request.usage);
    }
    ASSERT_EQ(usages.size(), 4u);

    DeallocationOrder::freed.clear();
    DeallocationOrder::pageTablesDestroyed.clear();
    DeallocationOrder::rla = &rla;
    // The original callback has to be saved before it is replaced. Saved afterwards, it would be
    // the recording function itself, which would then call itself without end.
    DeallocationOrder::runtime = test.runtime.coreLayer.Get<CoreLayer::pfnDeallocateCb>();
    test.runtime.coreLayer.Set<CoreLayer::pfnDeallocateCb>(DeallocationOrder::Deallocate);
    test.device.Destroy();

    std::vector<uint32_t> order;
    for (const KernelHandle handle : DeallocationOrder::freed) {
        order.push_back(usages.at(handle));
    }
    // The kernel, the border colours, the system routine's chunk, the post-sync page.
    EXPECT_THAT(order, ElementsAre(42, 36, 42, 21));
    // The count was already 1 at the first freeing call, so the page table manager goes before any
    // memory does.
    EXPECT_THAT(DeallocationOrder::pageTablesDestroyed, testing::Each(1u));
    EXPECT_EQ(test.log.Calls().back(), Callback::DestroyPagingQueue);
}

/// What the runtime holds for the device, by handle.
std::set<KernelHandle> LiveHandles(const sim::Runtime& runtime)
{
    std::set<KernelHandle> handles;
    for (const sim::Allocation& allocation : runtime.memory.Live()) {
        handles.insert(allocation.handle);
    }
    return handles;
}

TEST(DeviceLifeTest, FreesItsScratchSpaceThenTheQueryKernelsThenItsTileCopiesBeforeItsClears)
{
    TestDevice test;
    std::map<KernelHandle, std::string> names;
    // Labels the allocations that are live now and have no label yet, since try_emplace leaves
    // existing entries alone. Calling it after each step therefore gives that step's name to just
    // the allocations that the step added.
    const auto name = [&](const std::string& what) {
        for (const KernelHandle handle : LiveHandles(test.runtime)) {
            names.try_emplace(handle, what);
        }
    };
    name("device");
    ComputePipelineCache& cache = ObjectOf(test.device.Get()).ComputeShaders().Cache();
    cache.Get(ComputeFamily::UavClearShaderSet, 0);
    name("UAV clears");
    cache.Get(ComputeFamily::TileCopyShaderSet, 0);
    name("tile copies");
    {
        // The signature and the pipeline end with this block, so their own memory is gone before
        // the next labels are given.
        const sim::RootSignature signature = sim::MakeRootSignature(test.device);
        // What stays of it is the scratch space that it asked for.
        const sim::ComputePipeline pipeline(test.device, signature, {.scratchClass = 0});
    }
    name("scratch space");
    {
        // The heap, buffer, allocator and list are also confined to a block. Only what the device
        // itself keeps, the kernels for resolving, is left to be labelled; the buffer has 8 bytes
        // for each of the 20 results.
        const auto heap =
            test.device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                               DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Occlusion, 20, 1});
        const sim::Resource counts = sim::Buffer(test.device, 8 * 20);
        const sim::CommandAllocator allocator(test.device);
        const sim::CommandList list(allocator);
        // As many queries as this are resolved by a kernel.
        list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::Occlusion, 0u, 20u, counts.Get(), uint64_t{0});
    }
    name("query kernels");

    const sim::RlaProbe rla;
    DeallocationOrder::freed.clear();
    DeallocationOrder::rla = &rla;
    DeallocationOrder::runtime = test.runtime.coreLayer.Get<CoreLayer::pfnDeallocateCb>();
    test.runtime.coreLayer.Set<CoreLayer::pfnDeallocateCb>(DeallocationOrder::Deallocate);
    test.device.Destroy();

    std::vector<std::string> order;
    // Folds neighbouring allocations of one group into a single entry and skips the device's own
    // blocks. Frees of A, A, B give A, B, while A, B, A would give three entries and fail, so
    // groups may not be interleaved.
    for (const KernelHandle handle : DeallocationOrder::freed) {
        const std::string& what = names.at(handle);
        if (what != "device" && (order.empty() || order.back() != what)) {
            order.push_back(what);
        }
    }
    EXPECT_THAT(order, ElementsAre("scratch space", "query kernels", "tile copies", "UAV clears"));
}

/// Each object that the device made through its own entries is seen by the companion's slot of the entry that
/// destroys it.
TEST(DeviceLifeTest, DestroysEachComputeSetsRootSignaturesThenEachSlotsShaderAndPipeline)
{
    sim::VideoProbe video;
    TestDevice test;
    std::array<AnyFunction, 2> videoTable{};
    ASSERT_EQ(test.adapter.Try<AdapterSlot::FillDdiTable>(TableType{4}, videoTable.data(), sizeof videoTable,
                                                          TableVariant::Normal, nullptr),
              S_OK);
    ComputePipelineCache& cache = ObjectOf(test.device.Get()).ComputeShaders().Cache();
    using Family = ComputeFamily;
    // Two pipelines of the same set are requested. They share a root signature, which is why the
    // expected list destroys uav0's signature once and has none for uav1.
    const auto uav0 = cache.Get(Family::UavClearShaderSet, 0), uav1 = cache.Get(Family::UavClearShaderSet, 1);
    const auto copy = cache.Get(Family::CopyShaderSet, 0);
    // The copy set has a second root signature beside the one that its pipeline uses, and both
    // have to be destroyed with the set.
    const RootSignatureHandle secondCopySignature = cache.CopyRootSignature(1);
    const auto tile = cache.Get(Family::TileCopyShaderSet, 2);

    // Drops the calls recorded during creation, so that only teardown is compared.
    video.calls.clear();
    test.device.Destroy();
    constexpr uint32_t Shader = DeviceSlot::DestroyShader::Index, Pipeline = DeviceSlot::DestroyPipelineState::Index,
                       Signature = DeviceSlot::DestroyRootSignature::Index;
    using Call = std::pair<uint32_t, const void*>;
    std::vector<Call> calls;
    for (const sim::VideoProbe::Call& call : video.calls) {
        if (call.slot == Shader || call.slot == Pipeline || call.slot == Signature) {
            // A shader is known only by where it comes in the order.
            calls.emplace_back(call.slot,
                               call.slot == Shader ? nullptr : reinterpret_cast<const void*>(call.arguments[0]));
        }
    }
    const auto of = [](uint32_t slot, auto handle) { return Call{slot, handle.record}; };
    // The sets go in the reverse of the order in which they were requested here. Within a set the
    // signatures come first, followed by a shader and its pipeline for each slot in ascending
    // order: the UAV set gives signature, shader, pipeline, shader, pipeline.
    EXPECT_THAT(
        calls, ElementsAre(of(Signature, tile.rootSignature), Call{Shader, nullptr}, of(Pipeline, tile.pipeline),
                           of(Signature, copy.rootSignature), of(Signature, secondCopySignature), Call{Shader, nullptr},
                           of(Pipeline, copy.pipeline), of(Signature, uav0.rootSignature), Call{Shader, nullptr},
                           of(Pipeline, uav0.pipeline), Call{Shader, nullptr}, of(Pipeline, uav1.pipeline)));
}

TEST(DeviceLifeTest, OpensRlasEscapeChannelWhereTheAdapterNeedsOne)
{
    sim::RlaProbe rla;
    // Clears the callback in slot 9, the one that the escape channel depends on. The first adapter
    // does not open the channel and so succeeds without it; the second needs it and fails.
    const auto withoutEscape = [](sim::Runtime& runtime) { runtime.kernelThunks.slots[9] = nullptr; };
    EXPECT_EQ(CreateResult(sim::Adapter(RecordWithBits({{616, 31}})), Interface::C0050, withoutEscape), S_OK);
    EXPECT_THAT(rla.deviceOpens, IsEmpty());

    const sim::Adapter adapter(RecordWithBits({{616, 31}, {616, 32}}));
    EXPECT_EQ(CreateResult(adapter, Interface::C0050, withoutEscape), E_FAIL);
    EXPECT_EQ(CreateResult(adapter), S_OK);
    // The probe has to have seen the runtime's own adapter handle and a usable escape callback,
    // with only the third of the six reserved words set.
    const RlaDeviceOpenArgs& open = rla.deviceOpens.at(0);
    EXPECT_EQ(open.runtimeAdapter, &adapter);
    EXPECT_NE(open.runtimeDevice, nullptr);
    EXPECT_NE(open.escape, nullptr);
    EXPECT_EQ((Load<std::array<uint32_t, 6>>(&open.reserved)), (std::array<uint32_t, 6>{0, 0, 1, 0, 0, 0}));
    // A refusal by Rla itself is reported as E_OUTOFMEMORY, which tells it apart from the E_FAIL
    // for an absent callback.
    rla.refuseDeviceOpen = true;
    EXPECT_EQ(CreateResult(adapter), E_OUTOFMEMORY);
}

TEST(DeviceLifeTest, TheCompanionObjectCopiesAsManyKernelCallbacksAsTheDevicesInterfaceHas)
{
    const sim::Adapter adapter;
    // The runtime's last slots are filled too, so that the length of the copy shows.
    const auto withLastSlots = [](sim::Runtime& runtime) {
        // Slot 0's function is borrowed as a non-null filler. With empty slots, one that was
        // copied could not be told from one that was left out.
        for (size_t slot = 60; slot < KernelThunkTable::Size; ++slot) {
            runtime.kernelThunks.slots[slot] = runtime.kernelThunks.slots[0];
        }
    };
    // The number is how many leading slots are copied. For C001E it is 62, so slot 61 has to equal
    // the runtime's and slot 62 has to be null.
    const std::pair<InterfaceVersion, size_t> cases[] = {{Interface::C001E, 62},
                                                         {Interface::C0028, 63},
                                                         {Interface::C0032, 64},
                                                         {Interface::C003C, 66},
                                                         {Interface::C0050Build92, 66}};
    for (const auto& [version, copied] : cases) {
        SCOPED_TRACE(copied);
        const sim::Device device(adapter, version, withLastSlots);
        const auto* companion = static_cast<const CompanionObject*>(device.Get().record->companion);
        ASSERT_NE(companion, nullptr);
        for (size_t slot = 0; slot < KernelThunkTable::Size; ++slot) {
            EXPECT_EQ(companion->kernelThunks.slots[slot],
                      slot < copied ? device.runtime.kernelThunks.slots[slot] : nullptr)
                << slot;
        }
    }
    // An interface as old as C0014 gets no companion object at all.
    EXPECT_EQ(sim::Device(adapter, Interface::C0014).Get().record->companion, nullptr);
}

TEST(DeviceLifeTest, RegistersItsCallbacksWithRla)
{
    const sim::RlaProbe rla;
    AdapterRecord adapterRecord = sim::DefaultAdapterRecord();
    // Two recognisable values are planted in the adapter record, so that the checks at the end can
    // tell that they were carried over to the registration.
    adapterRecord.Set(RecordValue<uint16_t>{4885}, 0xBEEF).Set(RecordValue<uint8_t>{4887}, 0x5A);
    for (const InterfaceVersion version : {Interface::C000A, Interface::C0014}) {
        const TestDevice test(adapterRecord, version);
        const sim::RlaProbe::Registration& registration = rla.registrations.back();
        const RlaDeviceRecord& record = registration.device;
        // Views the registration as 27 pointer-sized words, which allows the positions of
        // callbacks and the empty stretches to be checked without naming fields.
        const auto words = Load<std::array<const void*, 27>>(&record);
        EXPECT_EQ(words[0], &test.adapter);
        EXPECT_EQ(words[1], &test.runtime);
        EXPECT_EQ(words[18], &test.runtime);
        size_t word = 6;
        // The listed slots fill words 6 to 17 in this order, so slot 0 is at word 6, slot 41 at
        // word 8 and slot 9 at word 17, right before the runtime handle in word 18.
        for (const size_t slot : {0, 1, 41, 42, 29, 30, 40, 43, 31, 37, 38, 9}) {
            EXPECT_EQ(words[word++], reinterpret_cast<const void*>(test.runtime.kernelThunks.slots[slot])) << slot;
        }
        // Words 19 and 20 hold core layer callbacks, which C000A does not have, so they have to be
        // null there.
        const bool coreLayer = version == Interface::C0014;
        EXPECT_EQ(words[19], coreLayer ? reinterpret_cast<const void*>(test.runtime.coreLayer.slots[12]) : nullptr);
        EXPECT_EQ(words[20], coreLayer ? reinterpret_cast<const void*>(test.runtime.coreLayer.slots[13]) : nullptr);
        EXPECT_EQ(record.pagingQueue, test.runtime.paging.queue);
        EXPECT_EQ(record.pagingFence, test.runtime.paging.fence);
        EXPECT_THAT(std::span(words).subspan(2, 3), testing::Each(nullptr));
        EXPECT_THAT(std::span(words).subspan(21), testing::Each(nullptr));
        EXPECT_EQ(registration.word, 0xBEEF);
        EXPECT_EQ(registration.byte, 0x5A);
    }
}

TEST(DeviceLifeTest, LoadsASystemRoutineThatFits)
{
    sim::CompilerProbe compiler;
    // Exactly the size of the block that holds the routine, so this is the largest one that fits;
    // 12289 below is one byte too many.
    compiler.systemRoutineSize = 12288;
    const AdapterRecord record = RecordWithBits({{617, 6}});
    {
        const TestDevice test(record);
        const sim::Allocation code = test.runtime.memory.Live().at(1);
        const auto commands = Load<std::array<uint32_t, 9>>(&ObjectOf(test.device.Get()).Routine().InstallCommands());
        EXPECT_EQ(code.bytes[4], std::byte{5});
        // The eighth word is the chunk's offset from the start of range 6, not its full address.
        EXPECT_THAT(commands, ElementsAre(0x7A000004, 0x00101000, 0, 0, 0, 0, 0x61020001,
                                          code.gpuAddress - sim::RlaAddressRanges[6].start, 0));
    }
    compiler.systemRoutineSize = 12289;
    EXPECT_EQ(CreateResult(sim::Adapter(record)), E_FAIL);
    // With this additional bit set, the same oversized routine no longer prevents the device from
    // being created.
    EXPECT_EQ(CreateResult(sim::Adapter(RecordWithBits({{896, 12}}, record))), S_OK);
    // Covers the failed creation as well: the compiler's output has to be released on every path
    // taken above.
    EXPECT_EQ(sim::LiveCompilerOutputs(), 0u);
}

TEST(DeviceLifeTest, ProbesAKernelContextOnRequestAndIgnoresAFailure)
{
    const sim::Adapter adapter(RecordWithBits({{630, 5}}));
    ContextOf(adapter).settings.contextDebugging = 2;

    const sim::Device device(adapter);
    const auto [args, privateData] = device.runtime.log.ArgsOf<sim::ContextCreation>(Callback::CreateContext).at(0);
    // The whole 96 bytes are compared, so every byte that is not set here has to be zero. The
    // process id is stored at byte 12 and is read at run time because it differs between runs.
    std::array<uint8_t, 96> expected{};
    Store(&expected[12], getpid());
    expected[36] = expected[69] = 1;
    expected[84] = 7;
    EXPECT_EQ(Load<decltype(expected)>(&privateData), expected);
    EXPECT_THAT((Load<std::array<uint32_t, 3>>(&args)), ElementsAre(0, 1, 17));
    // The context is only a probe and has already been destroyed by the time creation returns.
    EXPECT_THAT(device.runtime.contexts, IsEmpty());

    const auto refuse = [](sim::Runtime& runtime) { runtime.log.Answer(Callback::CreateContext, {E_FAIL}); };
    EXPECT_EQ(CreateResult(adapter, Interface::C0050, refuse), S_OK);
}

TEST(DeviceLifeTest, TellsAnEnabledToolAndDestroysItsFences)
{
    // Static because the hook lambda captures nothing, and cleared first because it would
    // otherwise keep entries from an earlier run in the same process.
    static std::vector<Device*> seen;
    seen.clear();
    const sim::Adapter adapter;
    ToolHooks& hooks = ContextOf(adapter).toolHooks;
    hooks.OnDeviceCreate = hooks.OnDeviceDestroy = [](Device* device) {
        const sim::StandInScope scope;
        seen.push_back(device);
    };
    // The hooks are installed but not enabled, so a complete create and destroy must not reach
    // them.
    CreateResult(adapter);
    EXPECT_THAT(seen, IsEmpty());

    hooks.enabled = true;
    sim::Device device(adapter);
    // The address is taken while the device lives, and after destruction it is only compared, not
    // followed.
    Device* const object = &ObjectOf(device.Get());
    const KernelHandle fence = device.runtime.NewHandle();
    // Registers a fence as belonging to the tool, with this device's callbacks as owner, so that
    // destroying the device has to destroy the fence too.
    hooks.Track(
        1, {.fence = fence, .fenceValueAddress = &device.runtime.fences[fence].value, .owner = &object->Callbacks()});
    device.Destroy();
    EXPECT_THAT(seen, ElementsAre(object, object));
    EXPECT_THAT(device.runtime.fences, IsEmpty());
}

TEST(DeviceLifeTest, MakesTheFiltersThenTellsTheToolThenProbesTheKernelContext)
{
    // callsBefore is the length of the runtime's log when the hook ran, so a call at a lower index
    // came before the hook and any other came after it.
    struct Heard {
        Device* device;
        bool filtersMade;
        size_t callsBefore;
    };
    static std::vector<Heard> heard;
    static const sim::Runtime* runtime = nullptr;
    heard.clear();
    const sim::Adapter adapter;
    AdapterContext& context = ContextOf(adapter);
    context.settings.antiAliasingFilterEnable = 2;
    context.settings.contextDebugging = 2;
    ToolHooks& hooks = context.toolHooks;
    hooks.enabled = true;
    hooks.OnDeviceCreate = hooks.OnDeviceDestroy = [](Device* device) {
        const sim::StandInScope scope;
        heard.push_back({device, device->antiAliasFilter != nullptr, runtime ? runtime->log.Calls().size() : 0});
    };

    {
        // The prepare function runs before creation, so the hook can already read this runtime's
        // log when it is called.
        const sim::Device device(adapter, Interface::C0050, [](sim::Runtime& r) { runtime = &r; });
        ASSERT_THAT(heard, testing::SizeIs(1));
        EXPECT_EQ(heard[0].device, &ObjectOf(device.Get()));
        EXPECT_TRUE(heard[0].filtersMade);
        // The filters map their counters before the tool hears of the device; the probe's context comes after.
        const std::vector<Callback>& calls = device.runtime.log.Calls();
        // Searches backwards for the last Lock and turns the reverse position into an index. In a
        // log of 10 calls with the last Lock at index 6, rend() - mapped is 7, and subtracting 1
        // gives 6.
        const auto mapped = std::find(calls.rbegin(), calls.rend(), Callback::Lock);
        ASSERT_NE(mapped, calls.rend());
        EXPECT_LT(size_t(calls.rend() - mapped - 1), heard[0].callsBefore);
        const auto probed = std::find(calls.begin(), calls.end(), Callback::CreateContext);
        ASSERT_NE(probed, calls.end());
        EXPECT_GE(size_t(probed - calls.begin()), heard[0].callsBefore);
        // Reset before the device and its runtime go out of scope. The sweep below does not set
        // the pointer again, so its hooks would otherwise read a destroyed log.
        runtime = nullptr;
    }

    // A device whose creation fails, in its filters or before them, is never shown to the tool.
    SweepFailures([&] {
        heard.clear();
        // The check runs on the failing passes and the exception is passed on, so the sweep still
        // learns of the failure. A pass without one has to reach both hooks, for creation and for
        // destruction.
        try {
            const sim::Device device(adapter);
        } catch (const sim::DriverError&) {
            EXPECT_THAT(heard, IsEmpty());
            throw;
        }
        EXPECT_THAT(heard, testing::SizeIs(2));
    });
}

TEST(DeviceLifeTest, SurvivesEveryFailureFromOpenToClose)
{
    // Two records, so that the mapped and the shared addressing paths are both swept, the second
    // with the system routine flag set as well. The temporary device is created and closed within
    // each pass.
    for (const AdapterRecord& record :
         {sim::DefaultAdapterRecord(), sim::SharedAddressAdapterRecord().Set(AdapterFlag::SystemRoutine)}) {
        SweepFailures([&] { TestDevice{record}; });
    }
}

} // namespace
} // namespace NUVRA
