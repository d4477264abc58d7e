/*
 * Sharpens an image in place with two compute passes for each array slice: the first writes the
 * sharpened slice to an intermediate texture, the second copies it back. The filter and its
 * per-image ResourceState are both built by running the same steps twice, once to size their
 * memory and once, after Allocate, to create the objects in it. Apply then records the passes, and
 * expects the image in the Common state, where it also leaves it.
 */
#include "blit/sharpen_filter.h"

#include "blit/filter_formats.h"
#include "data/filter_shaders.h"

#include <velna/ddi_draws.h>

#include <bit>

namespace NUVRA {
namespace {

// These index pipelines_, so they must keep the order of the shaders it is built from.
constexpr uint32_t SharpenPass = 0;
constexpr uint32_t CopyPass = 1;
constexpr uint32_t GammaSharpenPass = 2;
/// u0 the image, u1 the intermediate, t0 the image, t1 the intermediate.
constexpr uint32_t TableSize = 4;
constexpr uint32_t StrengthParameter = 1;

using namespace FilterState;

} // namespace

// `strength` is a percentage: 50 gives 0.5, and anything above 100 is held at 1. The result is
// null when the memory is not sized after Build.
std::unique_ptr<SharpenFilter> SharpenFilter::Create(const FilterCreateArgs& args, uint32_t strength)
{
    std::unique_ptr<SharpenFilter> filter(
        new SharpenFilter(args, strength <= 100 ? static_cast<float>(strength) / 100 : 1.0f));
    filter->Build();
    return filter->memory_.Sized() ? std::move(filter) : nullptr;
}

void SharpenFilter::Build()
{
    BuildFilterPipelines(client_, memory_, SharpenRootLayout(), SharpenShaders, signature_, pipelines_);
    if (memory_.Allocate()) {
        // The arguments must match those of the first call, which worked out the memory this one
        // uses.
        BuildFilterPipelines(client_, memory_, SharpenRootLayout(), SharpenShaders, signature_, pipelines_);
    }
}

void SharpenFilter::Destroy() noexcept
{
    for (FilterPipeline& pipeline : pipelines_) {
        pipeline.Release();
    }
    signature_.Release();
}

SharpenFilter::ResourceState::~ResourceState()
{
    // Eviction comes first because ResidencyGroups reads the handles of the two objects released
    // below.
    residency_.Evict(client_, ResidencyGroups());
    intermediate_.Release();
    heap_.Release();
}

void SharpenFilter::ResourceState::Build()
{
    FilterObjectMemory& memory = memory_;
    const ResourceDesc desc = FilterResource::TextureDesc(target_.width, target_.height, target_.format);
    // The first run only adds up sizes, in the order in which the objects are created below, and
    // touches no descriptors.
    if (!memory.Sized()) {
        FilterDescriptorHeap::Size(client_, memory, TableSize * target_.arraySize, ShaderVisibleHeap);
        FilterResource::Size(client_, memory, desc);
        return;
    }
    const DxgiFormat storeFormat = FilterStoreFormat(target_.format, true);
    heap_ = FilterDescriptorHeap(client_, memory, TableSize * target_.arraySize, ShaderVisibleHeap);
    for (uint32_t slice = 0; slice < target_.arraySize; ++slice) {
        // Each slice has four slots in a row. Slice 2 uses 8 and 9 for the stores to the image and
        // the intermediate, and 10 and 11 for the reads of them.
        const uint32_t table = slice * TableSize;
        const ShaderResourceViewArgs srv = TextureSliceSrv(target_.handle, target_.format, slice);
        client_.Device<DeviceSlot::CreateShaderResourceView>(&srv, heap_.Slot(table + 2));
        const UnorderedAccessViewArgs uav = TextureSliceUav(target_.handle, storeFormat, slice);
        client_.Device<DeviceSlot::CreateUnorderedAccessView>(&uav, heap_.Slot(table + 0));
    }
    intermediate_ = FilterResource(client_, memory, desc);
    // A second loop, because these views need the intermediate to exist. Each table views slice 0
    // of the same texture, so slices must be processed one after another.
    for (uint32_t slice = 0; slice < target_.arraySize; ++slice) {
        const uint32_t table = slice * TableSize;
        const UnorderedAccessViewArgs uav = TextureSliceUav(intermediate_.Get(), storeFormat, 0);
        client_.Device<DeviceSlot::CreateUnorderedAccessView>(&uav, heap_.Slot(table + 1));
        const ShaderResourceViewArgs srv = TextureSliceSrv(intermediate_.Get(), storeFormat, 0);
        client_.Device<DeviceSlot::CreateShaderResourceView>(&srv, heap_.Slot(table + 3));
    }
}

std::unique_ptr<SharpenFilter::ResourceState> SharpenFilter::CreateResourceState(ResourceHandle target,
                                                                                 const ResourceDesc& desc) const
{
    const std::optional<FilterTarget> image = FilterTarget::Of(target, desc);
    if (!image) {
        return nullptr;
    }
    // Without typed stores of its own format, a 10:10:10:2 image cannot take the sharpened values back.
    if (desc.format == DxgiFormat::R10G10B10A2_UNORM && !HasPackedStores(client_)) {
        return nullptr;
    }
    std::unique_ptr<ResourceState> state(new ResourceState(client_, *image));
    state->gammaEncode_ = IsGammaEncoded(desc.format);
    state->Build();
    if (!state->memory_.Allocate()) {
        return nullptr;
    }
    state->Build();
    return state;
}

// MakeResident tests for completion by the number of groups, so its 2 must change together with
// this array.
std::array<FilterResidency::Group, 2> SharpenFilter::ResourceState::ResidencyGroups() const
{
    return {{{{ResidencyObject(intermediate_.Heap())}, 1}, {{ResidencyObject(heap_.Get())}, 1}}};
}

void SharpenFilter::MakeResident(ResourceState& state) const
{
    // Apply is const and may run for several lists at once, while residency_ is changed here.
    const std::scoped_lock lock(residencyMutex_);
    if (!state.residency_.Complete(2)) {
        state.residency_.MakeResident(client_, state.ResidencyGroups());
    }
}

// Replaces the list's compute root signature, descriptor heaps and pipeline without restoring
// them.
void SharpenFilter::Apply(ResourceState& state, CommandListHandle list) const
{
    const FilterDdiClient& c = client_;
    const DescriptorHeapHandle heap = state.heap_.Get();
    const GpuDescriptorHandle tables = state.heap_.GpuStart();
    // The distance in bytes from one slice's table to the next, taken from the heap's own slot
    // spacing.
    const auto tableBytes = static_cast<uint32_t>(state.heap_.Slot(TableSize) - state.heap_.Slot(0));
    // One group covers 32x32 pixels, rounded up so that the edges are included: 1920x1080 takes
    // 60x34 groups.
    const uint32_t groupsX = (state.target_.width + 31) >> 5;
    const uint32_t groupsY = (state.target_.height + 31) >> 5;
    c.List<ListSlot::SetComputeRootSignature>(list, signature_.Get());
    // The root constant is a raw 32-bit word, so the float is passed by its bits, not converted to
    // an integer.
    c.List<ListSlot::SetComputeRoot32BitConstant>(list, StrengthParameter, std::bit_cast<uint32_t>(strength_), 0u);
    c.List<ListSlot::SetDescriptorHeaps>(list, 1u, &heap);
    c.List<ListSlot::SetComputeRootDescriptorTable>(list, 0u, tables);
    const uint32_t sharpen = state.gammaEncode_ ? GammaSharpenPass : SharpenPass;
    MakeResident(state);

    const ResourceHandle target = state.target_.handle;
    const ResourceHandle intermediate = state.intermediate_.Get();
    const auto barriers = [&](std::initializer_list<BarrierRecordV2> records) {
        c.List<ListSlot::ResourceBarrierV2>(list, static_cast<uint32_t>(records.size()), records.begin());
    };
    for (uint32_t slice = 0; slice < state.target_.arraySize; ++slice) {
        if (slice != 0) {
            c.List<ListSlot::SetComputeRootDescriptorTable>(list, 0u, tables + uint64_t{slice} * tableBytes);
        }
        const uint32_t subresource = state.target_.Subresource(slice);
        barriers({TransitionRecord(target, subresource, Common, NonPixelShaderResource)});
        c.List<ListSlot::SetPipelineState>(list, pipelines_[sharpen].state.Get());
        c.List<ListSlot::Dispatch>(list, groupsX, groupsY, 1u);
        // Makes the first pass finish its stores before the second reads them.
        barriers({UavRecord(intermediate)});
        // The two textures swap roles: the image becomes the output and the intermediate the
        // input.
        barriers({TransitionRecord(target, subresource, NonPixelShaderResource, UnorderedAccess),
                  TransitionRecord(intermediate, 0, UnorderedAccess, NonPixelShaderResource)});
        c.List<ListSlot::SetPipelineState>(list, pipelines_[CopyPass].state.Get());
        c.List<ListSlot::Dispatch>(list, groupsX, groupsY, 1u);
        barriers({UavRecord(target)});
        // Puts both textures back as the loop found them, which the next slice and the next Apply
        // rely on.
        barriers({TransitionRecord(target, subresource, UnorderedAccess, Common),
                  TransitionRecord(intermediate, 0, NonPixelShaderResource, UnorderedAccess)});
    }
}

} // namespace NUVRA
