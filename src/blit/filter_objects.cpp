#include "blit/filter_objects.h"

#include "base/align.h"
#include "blit/filter_formats.h"
#include "data/filter_shaders.h"
#include "platform/paging_queue.h"
#include "shaders/built_in_program.h"

#include <velna/ddi_draws.h>
#include <velna/ddi_formats.h>

#include <cstring>
#include <new>

namespace NUVRA {
namespace {

constexpr size_t ObjectAlignment = 16;
constexpr uint64_t HeapAlignment = 65536;
constexpr uint32_t MemoryPoolWord = 1;
constexpr uint32_t BufferHeapFlags = 4;
constexpr uint32_t TextureHeapFlags = 2;
constexpr auto Writable = ResourceFlag::ShaderWritable;
constexpr uint32_t UnorderedAccessState = 8;

/// The heap that holds exactly the resource.
HeapDesc HeapFor(const FilterDdiClient& client, const ResourceDesc& desc, bool mappable)
{
    ResourceAllocationInfo info{};
    client.Device<DeviceSlot::CheckResourceAllocationInfoV2>(&desc, Flags<ResourceOptimization>(1),
                                                             static_cast<uint32_t>(HeapAlignment), 0u, &info);
    return {.byteSize = info.dataSize + info.headerSize + info.additionalSize,
            .alignment = HeapAlignment,
            .memoryPool = MemoryPoolWord,
            .cpuPageProperty = mappable ? CpuPageProperty::NotAvailable : CpuPageProperty::Unknown,
            .flags =
                Flags<HeapFlag>(desc.resourceType == ResourceDimension::Buffer ? BufferHeapFlags : TextureHeapFlags)};
}

} // namespace

void FilterObjectMemory::AlignedFree::operator()(std::byte* block) const
{
    ::operator delete[](block, std::align_val_t{ObjectAlignment});
}

DriverHandleRecord* FilterObjectMemory::Take(size_t bytes)
{
    const size_t rounded = AlignUp(std::max(bytes, sizeof(DriverHandleRecord)), ObjectAlignment);
    if (!block_) {
        size_ += rounded;
        return nullptr;
    }
    Require(used_ + rounded <= size_, E_FAIL);
    auto* record = reinterpret_cast<DriverHandleRecord*>(block_.get() + used_);
    used_ += rounded;
    return record;
}

bool FilterObjectMemory::Allocate()
{
    if (size_ == 0) {
        return false;
    }
    block_.reset(static_cast<std::byte*>(::operator new[](size_, std::align_val_t{ObjectAlignment}, std::nothrow)));
    if (block_) {
        std::memset(block_.get(), 0, size_);
    }
    return block_ != nullptr;
}

FilterDescriptorHeap::FilterDescriptorHeap(const FilterDdiClient& client, FilterObjectMemory& memory, uint32_t count,
                                           uint32_t flags)
    : client_(&client)
{
    const DescriptorHeapArgs args{
        .type = DescriptorHeapType::CbvSrvUav, .descriptorCount = count, .flags = Flags<DescriptorHeapFlag>(flags)};
    const DescriptorHeapHandle handle{memory.Take(client.Device<DeviceSlot::CalcPrivateDescriptorHeapSize>(&args))};
    ThrowUnlessOk(client.Device<DeviceSlot::CreateDescriptorHeap>(&args, handle));
    heap_ = {client, handle};
    descriptorSize_ = client.Device<DeviceSlot::GetDescriptorSizeInBytes>(DescriptorHeapType::CbvSrvUav);
    cpuStart_ = client.Device<DeviceSlot::GetCpuDescriptorHandleForHeapStart>(handle);
}

void FilterDescriptorHeap::Size(const FilterDdiClient& client, FilterObjectMemory& memory, uint32_t count,
                                uint32_t flags)
{
    const DescriptorHeapArgs args{
        .type = DescriptorHeapType::CbvSrvUav, .descriptorCount = count, .flags = Flags<DescriptorHeapFlag>(flags)};
    memory.Take(client.Device<DeviceSlot::CalcPrivateDescriptorHeapSize>(&args));
}

GpuDescriptorHandle FilterDescriptorHeap::GpuStart() const
{
    return client_->Device<DeviceSlot::GetGpuDescriptorHandleForHeapStart>(heap_.Get());
}

ResourceDesc FilterResource::BufferDesc(uint64_t bytes)
{
    return {.resourceType = ResourceDimension::Buffer,
            .width = bytes,
            .height = 1,
            .depthOrArraySize = 1,
            .mipLevels = 1,
            .format = DxgiFormat::UNKNOWN,
            .sampleCount = 1,
            .layout = TextureLayout::Unknown,
            .flags = Writable,
            .initialState = UnorderedAccessState};
}

ResourceDesc FilterResource::TextureDesc(uint32_t width, uint32_t height, DxgiFormat format)
{
    ResourceDesc desc = BufferDesc(width);
    desc.resourceType = ResourceDimension::Texture2D;
    desc.height = height;
    desc.format = format;
    return desc;
}

void FilterResource::Size(const FilterDdiClient& client, FilterObjectMemory& memory, const ResourceDesc& desc)
{
    const HeapDesc heap = HeapFor(client, desc, false);
    const HeapAndResourceSizes sizes =
        client.Device<DeviceSlot::CalcPrivateHeapAndResourceSizesV2>(&heap, &desc, ProtectedSessionHandle{});
    memory.Take(sizes.heap + sizes.resource);
}

FilterResource::FilterResource(const FilterDdiClient& client, FilterObjectMemory& memory, ResourceDesc desc,
                               std::span<const std::byte> contents)
    : client_(&client)
{
    const HeapDesc heap = HeapFor(client, desc, !contents.empty());
    const HeapAndResourceSizes sizes =
        client.Device<DeviceSlot::CalcPrivateHeapAndResourceSizesV2>(&heap, &desc, ProtectedSessionHandle{});
    // Both records lie in one part: the heap's first, the resource's behind it.
    DriverHandleRecord* records = memory.Take(sizes.heap + sizes.resource);
    const HeapHandle heapHandle{records};
    const ResourceHandle resourceHandle{
        reinterpret_cast<DriverHandleRecord*>(reinterpret_cast<std::byte*>(records) + sizes.heap)};
    const ClearValue clear{.format = desc.format, .color = {}};
    ThrowUnlessOk(client.Device<DeviceSlot::CreateHeapAndResourceV2>(&heap, heapHandle, nullptr, &desc, &clear,
                                                                     ProtectedSessionHandle{}, resourceHandle));
    heap_ = heapHandle;
    resource_ = resourceHandle;
    if (!contents.empty()) {
        // A constructor that throws leaves its object without a destructor to release what it made.
        void* address = nullptr;
        const HRESULT mapped = client.Device<DeviceSlot::MapHeap>(heap_, &address);
        if (mapped != S_OK) {
            Release();
            ThrowUnlessOk(mapped);
        }
        std::memcpy(address, contents.data(), contents.size());
        client.Device<DeviceSlot::UnmapHeap>(heap_);
    }
}

void FilterResource::Release() noexcept
{
    if (resource_) {
        client_->Device<DeviceSlot::DestroyHeapAndResource>(std::exchange(heap_, {}), std::exchange(resource_, {}));
    }
}

void FilterResidency::MakeResident(const FilterDdiClient& client, std::span<const Group> groups)
{
    const uint64_t queue = client.pagingQueue->Queue();
    for (; resident_ < groups.size(); ++resident_) {
        const Group& group = groups[resident_];
        uint64_t fence = 0;
        MakeObjectsResidentArgs args{{.pagingQueueCount = 1,
                                      .pagingQueues = &queue,
                                      .objectCount = group.count,
                                      .objects = group.objects.data()},
                                     0,
                                     &fence,
                                     0};
        HRESULT answer = client.Device<DeviceSlot::MakeResident>(&args);
        if (answer == S_OK && args.pending != 0) {
            answer = E_PENDING;
        }
        if (answer != E_PENDING || client.waitOnPendingResidency) {
            ThrowUnlessOk(client.pagingQueue->Finish(answer, fence));
        }
    }
}

void FilterResidency::Evict(const FilterDdiClient& client, std::span<const Group> groups) noexcept
{
    for (size_t i = 0; i < resident_; ++i) {
        const EvictObjectsArgs args{groups[i].count, groups[i].objects.data(), 0};
        client.Device<DeviceSlot::Evict>(&args);
    }
    resident_ = 0;
}

namespace {

void BuildFilterPipeline(const FilterDdiClient& client, FilterObjectMemory& memory, const ShaderSource& source,
                         RootSignatureHandle signature, FilterPipeline& pipeline)
{
    const std::vector<uint32_t> program = ShaderModel50ProgramOf({source.defines, source.text});
    const ShaderArgs shaderArgs{.common = {.rootSignature = signature, .bytecode = program.data()}};
    PipelineStateArgs members{};
    members.rootSignature = signature;
    const size_t shaderSize = client.Device<DeviceSlot::CalcPrivateShaderSize::Third>(&shaderArgs);
    if (!memory.Sized()) {
        memory.Take(shaderSize);
        const PipelineStateArgsV4 stateArgs(members);
        memory.Take(client.Device<DeviceSlot::CalcPrivatePipelineStateSizeV3>(&stateArgs));
        return;
    }
    const ShaderHandle shader{memory.Take(shaderSize)};
    client.Device<DeviceSlot::CreateComputeShader::Third>(&shaderArgs, shader);
    pipeline.shader = {client, shader};

    members.computeShader = shader;
    const PipelineStateArgsV4 stateArgs(members);
    const PipelineStateHandle state{memory.Take(client.Device<DeviceSlot::CalcPrivatePipelineStateSizeV3>(&stateArgs))};
    ThrowUnlessOk(client.Device<DeviceSlot::CreatePipelineStateV4>(&stateArgs, state, ShaderCacheHandle{}));
    pipeline.state = {client, state};
}

} // namespace

void BuildFilterPipelines(const FilterDdiClient& client, FilterObjectMemory& memory, const FilterRootLayout& layout,
                          std::span<const ShaderSource> shaders, FilterSignature& signature,
                          std::span<FilterPipeline> pipelines)
{
    const FilterRootSignature built(layout);
    DriverHandleRecord* record = memory.Take(client.Device<DeviceSlot::CalcPrivateRootSignatureSizeV2>(&built.Args()));
    if (memory.Sized()) {
        ThrowUnlessOk(client.Device<DeviceSlot::CreateRootSignatureV2>(&built.Args(), RootSignatureHandle{record}));
        signature = {client, RootSignatureHandle{record}};
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        BuildFilterPipeline(client, memory, shaders[i], signature.Get(), pipelines[i]);
    }
}

std::optional<FilterTarget> FilterTarget::Of(ResourceHandle handle, const ResourceDesc& desc)
{
    constexpr uint64_t MaxWidth = 0xFFFFFFFE;
    constexpr uint32_t MaxSlices = 2;
    if (desc.width > MaxWidth || desc.depthOrArraySize > MaxSlices) {
        return std::nullopt;
    }
    return FilterTarget{.handle = handle,
                        .width = static_cast<uint32_t>(desc.width),
                        .height = desc.height,
                        .arraySize = std::max<uint32_t>(desc.depthOrArraySize, 1),
                        .mipLevels = std::max<uint32_t>(desc.mipLevels, 1),
                        .format = desc.format};
}

UnorderedAccessViewArgs TextureSliceUav(ResourceHandle resource, DxgiFormat format, uint32_t slice)
{
    UnorderedAccessViewArgs args{.resource = resource, .format = format, .dimension = ViewDimension::Texture2D};
    args.texture = {.slices = {.mipSlice = 0, .firstSlice = slice, .sliceCount = 1}, .planeSlice = 0};
    return args;
}

ShaderResourceViewArgs TextureSliceSrv(ResourceHandle resource, DxgiFormat format, uint32_t slice)
{
    ShaderResourceViewArgs args{.resource = resource,
                                .format = format,
                                .dimension = ViewDimension::Texture2D,
                                .componentMapping = IdentityMapping};
    args.texture2D = {.mostDetailedMip = 0,
                      .firstArraySlice = slice,
                      .mipLevels = 1,
                      .arraySize = 1,
                      .planeSlice = 0,
                      .minLodClamp = 0};
    return args;
}

UnorderedAccessViewArgs BufferElementsUav(ResourceHandle resource, DxgiFormat format, uint32_t elements,
                                          uint32_t stride)
{
    UnorderedAccessViewArgs args{.resource = resource, .format = format, .dimension = ViewDimension::Buffer};
    args.buffer = {.firstElement = 0, .elementCount = elements, .structureByteStride = stride};
    return args;
}

BarrierRecordV2 TransitionRecord(ResourceHandle resource, uint32_t subresource, uint32_t before, uint32_t after)
{
    return {.type = BarrierType::Transition, .flags = 0, .transition = {resource, subresource, before, after}};
}

BarrierRecordV2 UavRecord(ResourceHandle resource)
{
    return {.type = BarrierType::UnorderedAccess, .flags = 0, .transition = {resource, 0, 0, 0}};
}

bool HasPackedStores(const FilterDdiClient& client)
{
    Flags<FormatSupport> support;
    client.Device<DeviceSlot::CheckFormatSupport>(DxgiFormat::R10G10B10A2_UNORM, &support);
    return support.Has(PackedStoreSupport);
}

} // namespace NUVRA
