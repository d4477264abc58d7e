/*
 * Builds the objects of a compute filter and records its passes for an image into a command list.
 * Construction walks one sequence twice: the first walk adds up sizes, then the memory is
 * allocated, and the second creates the objects in it. The filter holds the pipelines and the
 * counter buffer that images share, while a ResourceState holds the intermediates and descriptor
 * tables of one image. Apply must get a state that the same filter made, since the state's tables
 * hold copies of that filter's counter view.
 */
#include "blit/anti_alias_filter.h"

#include "data/filter_shaders.h"

#include <velna/ddi_draws.h>

namespace NUVRA {
namespace {

// These two index pipelines_ directly; the blend and resolve pipelines are chosen by format class
// in Apply.
constexpr uint32_t EdgePass = 0;
constexpr uint32_t ArgumentPass = 7;
constexpr uint32_t CounterBytes = 64;
// The same buffer counted in 32-bit words, 64 / 4, so it must change along with CounterBytes.
constexpr uint32_t CounterWords = 16;
constexpr uint32_t DispatchRecordBytes = 12;
/// u0 to u6, then t0.
constexpr uint32_t TableSize = 8;
constexpr uint32_t TargetUavSlot = 0;
// Slots 1 to 5, between the target and the counters, hold the intermediates.
constexpr uint32_t CounterSlot = 6;
constexpr uint32_t TargetSrvSlot = 7;
constexpr uint32_t CpuOnlyHeap = 1;

// The order is binding: a value indexes intermediates_, and its view sits at slot 1 + value of
// each table.
enum Intermediate : uint32_t { Masks, Corners, Quads, Records, Heads };

using namespace FilterState;

/// The description and the view of each intermediate for an image of `width` by `height` with N pixels.
struct IntermediateLayout {
    ResourceDesc desc;
    UnorderedAccessViewArgs view;
};

// The view has no resource yet, so the size pass can call this before anything exists; Build fills
// it in.
IntermediateLayout LayoutOf(Intermediate which, uint32_t width, uint32_t height)
{
    const uint32_t n = width * height;
    const auto buffer = [](uint32_t elements, uint32_t stride, DxgiFormat format) {
        // Widened before multiplying, since 8-byte records for a very large image can pass 4 GiB.
        return IntermediateLayout{FilterResource::BufferDesc(uint64_t{elements} * stride),
                                  BufferElementsUav({}, format, elements, stride)};
    };
    switch (which) {
    case Masks: {
        const ResourceDesc desc = FilterResource::TextureDesc((width + 1) / 2, height, DxgiFormat::R8_UINT);
        return {desc, TextureSliceUav({}, DxgiFormat::R8_UINT, 0)};
    }
    // For 1920 by 1080, n is 2073600: 518400 corners, 345600 quads and 1036800 records, the last
    // taking 8294400 bytes.
    case Corners: return buffer(n / 4, 4, DxgiFormat::R32_UINT);
    case Quads: return buffer((n + 3) / 6, 4, DxgiFormat::R32_UINT);
    case Records: return buffer(n / 2, 8, DxgiFormat::R32G32_UINT);
    case Heads:
    default: {
        // Both sides are halved and rounded up, so 1919 by 1081 gives 960 by 541.
        const ResourceDesc desc = FilterResource::TextureDesc((width + 1) / 2, (height + 1) / 2, DxgiFormat::R32_UINT);
        return {desc, TextureSliceUav({}, DxgiFormat::R32_UINT, 0)};
    }
    }
}

} // namespace

std::unique_ptr<AntiAliasFilter> AntiAliasFilter::Create(const FilterCreateArgs& args)
{
    // If Build throws, the pointer's destructor runs Destroy on whatever had been made.
    std::unique_ptr<AntiAliasFilter> filter(new AntiAliasFilter(args));
    filter->Build();
    return filter->memory_.Sized() ? std::move(filter) : nullptr;
}

void AntiAliasFilter::Build()
{
    const CreateCommandSignatureArgs commandArgs = [] {
        // Static, because the returned arguments keep a pointer to it after the lambda has ended.
        static const IndirectArgumentDesc dispatch{.type = IndirectArgumentType::Dispatch, .vertexBufferSlot = 0};
        return CreateCommandSignatureArgs{
            .byteStride = DispatchRecordBytes, .argumentCount = 1, .arguments = &dispatch};
    }();
    const ResourceDesc counterDesc = FilterResource::BufferDesc(CounterBytes);

    // The size pass.
    BuildFilterPipelines(client_, memory_, AntiAliasRootLayout(), AntiAliasShaders, signature_, pipelines_);
    memory_.Take(client_.Device<DeviceSlot::CalcPrivateCommandSignatureSize>(&commandArgs));
    FilterResource::Size(client_, memory_, counterDesc);
    FilterDescriptorHeap::Size(client_, memory_, 1, CpuOnlyHeap);
    if (!memory_.Allocate()) {
        return;
    }

    // The create pass, in the same order. A failure leaves what was made to the destructor.
    BuildFilterPipelines(client_, memory_, AntiAliasRootLayout(), AntiAliasShaders, signature_, pipelines_);
    // Repeats the Take of the size pass, this time for the address to create the signature at.
    const CommandSignatureHandle commands{
        memory_.Take(client_.Device<DeviceSlot::CalcPrivateCommandSignatureSize>(&commandArgs))};
    ThrowUnlessOk(client_.Device<DeviceSlot::CreateCommandSignature>(&commandArgs, commands));
    // Owned only after creation succeeded, so Destroy does not release a signature that was never
    // made.
    commandSignature_ = {client_, commands};
    const std::array<std::byte, CounterBytes> zeros{};
    counters_ = FilterResource(client_, memory_, counterDesc, zeros);
    // Holds the one original view of the counters, which each ResourceState copies into its own
    // tables.
    counterViewHeap_ = FilterDescriptorHeap(client_, memory_, 1, CpuOnlyHeap);
    UnorderedAccessViewArgs view = BufferElementsUav(counters_.Get(), DxgiFormat::R32_UINT, CounterWords, 0);
    view.buffer.flags = BufferViewFlag::Raw;
    client_.Device<DeviceSlot::CreateUnorderedAccessView>(&view, counterViewHeap_.Slot(0));
}

void AntiAliasFilter::Destroy() noexcept
{
    // Eviction comes first because ResidencyGroups reads the heap of counters_, which must still
    // exist.
    residency_.Evict(client_, ResidencyGroups());
    for (FilterPipeline& pipeline : pipelines_) {
        pipeline.Release();
    }
    signature_.Release();
    counterViewHeap_.Release();
    counters_.Release();
    commandSignature_.Release();
}

// client_ refers into the filter that made this state, so the filter must outlive it.
AntiAliasFilter::ResourceState::~ResourceState()
{
    residency_.Evict(client_, ResidencyGroups());
    for (FilterResource& intermediate : intermediates_) {
        intermediate.Release();
    }
    heap_.Release();
}

// Called twice by CreateResourceState: while the memory is unsized it only adds up sizes, and
// after allocation it creates the objects.
void AntiAliasFilter::ResourceState::Build(const AntiAliasFilter& filter)
{
    FilterObjectMemory& memory = memory_;
    const uint32_t width = target_.width;
    const uint32_t height = target_.height;
    const uint32_t n = width * height;
    // Three pixels would leave the corner list empty, as 3 / 4 is 0. The upper bound keeps n + 3
    // in LayoutOf from wrapping.
    if (n < 4 || n > 0xFFFFFFFC) {
        return;
    }
    const uint32_t tables = TableSize * target_.arraySize;
    if (!memory.Sized()) {
        FilterDescriptorHeap::Size(client_, memory, tables, ShaderVisibleHeap);
        // The heap comes first and then the intermediates in enum order; the creation below must
        // take memory in the same sequence.
        for (uint32_t which = Masks; which <= Heads; ++which) {
            FilterResource::Size(client_, memory, LayoutOf(Intermediate(which), width, height).desc);
        }
        return;
    }
    heap_ = FilterDescriptorHeap(client_, memory, tables, ShaderVisibleHeap);
    const DxgiFormat storeFormat = FilterStoreFormat(target_.format, packedStores_);
    for (uint32_t slice = 0; slice < target_.arraySize; ++slice) {
        // Slice 1 starts at slot 8, so its target views land in slots 8 and 15.
        const uint32_t table = slice * TableSize;
        const ShaderResourceViewArgs srv = TextureSliceSrv(target_.handle, target_.format, slice);
        client_.Device<DeviceSlot::CreateShaderResourceView>(&srv, heap_.Slot(table + TargetSrvSlot));
        const UnorderedAccessViewArgs uav = TextureSliceUav(target_.handle, storeFormat, slice);
        client_.Device<DeviceSlot::CreateUnorderedAccessView>(&uav, heap_.Slot(table + TargetUavSlot));
    }
    for (uint32_t which = Masks; which <= Heads; ++which) {
        IntermediateLayout layout = LayoutOf(Intermediate(which), width, height);
        intermediates_[which] = FilterResource(client_, memory, layout.desc);
        layout.view.resource = intermediates_[which].Get();
        // All slices share one set of intermediates, so each table gets the same view. This works
        // because Apply finishes one slice before it starts the next.
        for (uint32_t slice = 0; slice < target_.arraySize; ++slice) {
            client_.Device<DeviceSlot::CreateUnorderedAccessView>(&layout.view,
                                                                  heap_.Slot(slice * TableSize + 1 + which));
        }
    }
    for (uint32_t slice = 0; slice < target_.arraySize; ++slice) {
        client_.Device<DeviceSlot::CopyDescriptorsSimple>(1u, heap_.Slot(slice * TableSize + CounterSlot),
                                                          filter.counterViewHeap_.Slot(0),
                                                          DescriptorHeapType::CbvSrvUav);
    }
}

std::unique_ptr<AntiAliasFilter::ResourceState> AntiAliasFilter::CreateResourceState(ResourceHandle target,
                                                                                     const ResourceDesc& desc) const
{
    const std::optional<FilterTarget> image = FilterTarget::Of(target, desc);
    if (!image) {
        return nullptr;
    }
    std::unique_ptr<ResourceState> state(new ResourceState(client_, *image));
    // Both fields must be set before Build, which reads packedStores_ to pick the store format.
    state->packedStores_ = desc.format == DxgiFormat::R10G10B10A2_UNORM && HasPackedStores(client_);
    state->formatClass_ = ClassifyFilterFormat(desc.format, state->packedStores_);
    state->Build(*this);
    if (!state->memory_.Allocate()) {
        return nullptr;
    }
    state->Build(*this);
    return state;
}

std::array<FilterResidency::Group, 1> AntiAliasFilter::ResidencyGroups() const
{
    return {{{{ResidencyObject(counters_.Heap())}, 1}}};
}

// Each number is the count of objects in its group. MakeResident passes the number of groups, 3,
// to Complete, so the two must agree.
std::array<FilterResidency::Group, 3> AntiAliasFilter::ResourceState::ResidencyGroups() const
{
    const auto heap = [&](Intermediate which) { return ResidencyObject(intermediates_[which].Heap()); };
    return {{{{heap(Masks), heap(Heads)}, 2},
             {{heap(Corners), heap(Quads), heap(Records)}, 3},
             {{ResidencyObject(heap_.Get())}, 1}}};
}

void AntiAliasFilter::MakeResident(ResourceState& state) const
{
    // The filter's mutex also covers the state's residency, so concurrent Apply calls cannot both
    // do this work.
    const std::scoped_lock lock(residencyMutex_);
    if (!residency_.Complete(1)) {
        residency_.MakeResident(client_, ResidencyGroups());
    }
    if (!state.residency_.Complete(3)) {
        state.residency_.MakeResident(client_, state.ResidencyGroups());
    }
}

void AntiAliasFilter::Apply(ResourceState& state, CommandListHandle list) const
{
    const FilterDdiClient& c = client_;
    const uint32_t width = state.target_.width;
    const uint32_t height = state.target_.height;
    const DescriptorHeapHandle heap = state.heap_.Get();
    const GpuDescriptorHandle tables = state.heap_.GpuStart();
    // The distance in bytes between two tables; with descriptors 32 bytes apart it would be 256.
    const auto tableBytes = static_cast<uint32_t>(state.heap_.Slot(TableSize) - state.heap_.Slot(0));
    // The signature is set before the table, because a new root signature drops table bindings,
    // and the heap before the table that points into it.
    c.List<ListSlot::SetComputeRootSignature>(list, signature_.Get());
    c.List<ListSlot::SetDescriptorHeaps>(list, 1u, &heap);
    c.List<ListSlot::SetComputeRootDescriptorTable>(list, 0u, tables);
    const AntiAliasPasses passes = AntiAliasPassesFor(state.formatClass_);
    MakeResident(state);

    const ResourceHandle target = state.target_.handle;
    const ResourceHandle counters = counters_.Get();
    // Despite the name, this is all five intermediates, indexed by the enum.
    const auto& masks = state.intermediates_;
    const auto barriers = [&](std::initializer_list<BarrierRecordV2> records) {
        c.List<ListSlot::ResourceBarrierV2>(list, static_cast<uint32_t>(records.size()), records.begin());
    };
    const auto run = [&](uint32_t pipeline) {
        c.List<ListSlot::SetPipelineState>(list, pipelines_[pipeline].state.Get());
    };
    const auto indirect = [&] {
        // Launches one record from the start of the counter buffer, so the argument pass and a
        // barrier on the counters must come before it.
        c.List<ListSlot::ExecuteIndirect>(list, commandSignature_.Get(), 1u, counters, uint64_t{0}, ResourceHandle{},
                                          uint64_t{0});
    };
    for (uint32_t slice = 0; slice < state.target_.arraySize; ++slice) {
        // Each slice has a table of its own, with the views of that slice.
        if (slice != 0) {
            c.List<ListSlot::SetComputeRootDescriptorTable>(list, 0u, tables + uint64_t{slice} * tableBytes);
        }
        const uint32_t subresource = state.target_.Subresource(slice);
        // Only this slice's subresource changes state. It must be in Common here, and the last
        // barrier returns it there.
        barriers({TransitionRecord(target, subresource, Common, NonPixelShaderResource)});
        run(EdgePass);
        // Rounds up to groups of 28 pixels a side: 1920 gives 1947 >> 2 = 486, and 486 / 7 = 69.
        c.List<ListSlot::Dispatch>(list, ((width + 27) >> 2) / 7, ((height + 27) >> 2) / 7, 1u);
        barriers({UavRecord(masks[Masks].Get()), UavRecord(masks[Corners].Get()), UavRecord(masks[Heads].Get()),
                  UavRecord(counters)});
        run(ArgumentPass);
        // The argument pipeline runs twice with the same bindings; the shape, 2 by 1 here and 1 by
        // 2 later, is all that tells the runs apart.
        c.List<ListSlot::Dispatch>(list, 2u, 1u, 1u);
        // The launch sizes must be written before the indirect dispatch reads them.
        barriers({UavRecord(counters)});
        run(passes.blend);
        indirect();
        barriers({UavRecord(masks[Quads].Get()), UavRecord(masks[Records].Get()), UavRecord(masks[Heads].Get()),
                  UavRecord(counters)});
        run(ArgumentPass);
        c.List<ListSlot::Dispatch>(list, 1u, 2u, 1u);
        barriers({UavRecord(counters)});
        // The target stays readable through the blend pass and becomes writable only for the
        // resolve pass.
        barriers({TransitionRecord(target, subresource, NonPixelShaderResource, UnorderedAccess)});
        run(passes.resolve);
        indirect();
        // Completes the resolve pass's writes before the image leaves the unordered-access state.
        barriers({UavRecord(target)});
        barriers({TransitionRecord(target, subresource, UnorderedAccess, Common)});
    }
}

} // namespace NUVRA
