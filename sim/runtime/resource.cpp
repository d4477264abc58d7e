/*
 * Creates, opens and destroys heaps and resources through the driver's device functions, and hides
 * which interface version the device takes. The factories fill in a description and end in Create
 * or Open, which ask the driver for its private sizes, allocate a Parts with that much memory,
 * call the driver and then mark the Parts as created. That mark decides whether the destructor
 * calls the driver again. The address of the Parts is also given to the driver, and holding it by
 * unique_ptr keeps that address the same when its owner is moved.
 */
#include "sim/runtime/resource.h"

namespace NUVRA::sim {
namespace {

using namespace DeviceSlot;

/// Calls `action` with the form of description that the device takes.
template <class Action>
auto WithDescForm(const Device& device, Action action)
{
    // The newest form is tried first, and the plain ResourceDesc is what remains. The tag carries
    // nothing but a type, and the action must return the same type for all three forms, since the
    // return type is deduced once.
    if (ResourceDescVersions<ResourceDescV3>.Contains(device.Version())) {
        return action(std::type_identity<ResourceDescV3>{});
    }
    if (ResourceDescVersions<ResourceDescV2>.Contains(device.Version())) {
        return action(std::type_identity<ResourceDescV2>{});
    }
    return action(std::type_identity<ResourceDesc>{});
}

ResourceAllocationInfo FromLegacyForm(const LegacyResourceAllocationInfo& legacy)
{
    ResourceAllocationInfo info{.dataSize = legacy.dataSize,
                                .headerSize = legacy.headerSize,
                                .additionalSize = legacy.additionalSize,
                                .alignment = static_cast<uint32_t>(legacy.alignment),
                                .headerAlignment = legacy.headerAlignment,
                                .auxAlignment = static_cast<uint32_t>(legacy.auxAlignment),
                                .layoutCode = legacy.layoutCode};
    // The legacy answer has a single layout flag, which stands for every entry of the newer array.
    info.layoutFlags.fill(legacy.layoutFlag);
    return info;
}

} // namespace

ResourceDesc BufferDesc(uint64_t size, Flags<ResourceFlag> flags)
{
    return TextureDesc{.format = DxgiFormat::UNKNOWN,
                       .width = size,
                       .height = 1,
                       .flags = flags,
                       .layout = TextureLayout::RowMajor,
                       .dimension = ResourceDimension::Buffer};
}

TextureDesc::operator ResourceDesc() const
{
    return {.resourceType = dimension,
            .width = width,
            .height = height,
            .depthOrArraySize = depthOrArraySize,
            .mipLevels = mipLevels,
            .format = format,
            .sampleCount = sampleCount,
            .layout = layout,
            .flags = flags};
}

ResourceAllocationInfo AllocationInfoOf(const Device& device, const ResourceDesc& desc,
                                        Flags<ResourceOptimization> optimization, uint32_t alignmentRestriction)
{
    constexpr uint32_t NodeMask = 1;
    if (device.Has<CheckResourceAllocationInfo>()) {
        LegacyResourceAllocationInfo legacy;
        device.Call<CheckResourceAllocationInfo>(&desc, optimization, alignmentRestriction, NodeMask, &legacy);
        return FromLegacyForm(legacy);
    }
    // One object serves all three forms: its address is passed whichever Desc is chosen, and Desc
    // only selects the function to call.
    const ResourceDescV3 newest{{desc}};
    ResourceAllocationInfo info;
    WithDescForm(device, [&]<class Desc>(std::type_identity<Desc>) {
        device.Call<CheckResourceAllocationInfoFor<Desc>>(&newest, optimization, alignmentRestriction, NodeMask, &info);
    });
    return info;
}

HeapAndResource::Parts::~Parts()
{
    // This body runs before the two PrivateMemory members are destroyed, so the driver still finds
    // its records. If the creation was not confirmed, no destroy call is made.
    if (created) {
        device.Call<DestroyHeapAndResource>(HeapHandle{heap.Record()}, ResourceHandle{resource.Record()});
    }
}

void HeapAndResource::Prepare(const Device& device, HeapAndResourceSizes sizes)
{
    parts_.reset(new Parts{device, PrivateMemory(sizes.heap), PrivateMemory(sizes.resource)});
}

void HeapAndResource::CheckCreated(HRESULT result)
{
    ResultOf([&] { parts_->heap.CheckCreated(result); });
    parts_->resource.CheckCreated(result);
    // Set last, so that an exception from the check above leaves the destructor without a destroy
    // call.
    parts_->created = true;
}

void HeapAndResource::Create(const Device& device, const HeapDesc* heap, ResourceDescV3* desc,
                             const ResourceExtras& extras)
{
    const ClearValue* clearValue = extras.clearValue ? &*extras.clearValue : nullptr;
    // A lambda, because Prepare replaces parts_ and the record to point at exists only after that.
    const auto resource = [&] { return ResourceHandle{parts_->resource.Record()}; };
    // The functions of this interface take no protected session, so extras.session has no effect
    // on this path.
    if (device.Has<CreateHeapAndResource>()) {
        Prepare(device, device.Call<CalcPrivateHeapAndResourceSizes>(heap, desc));
        CheckCreated(device.Try<CreateHeapAndResource>(heap, GetHeap(), parts_.get(), desc, clearValue, resource()));
        return;
    }
    WithDescForm(device, [&]<class Desc>(std::type_identity<Desc>) {
        Prepare(device, device.Call<CalcPrivateHeapAndResourceSizesFor<Desc>>(heap, desc, extras.session));
        CheckCreated(device.Try<CreateHeapAndResourceFor<Desc>>(heap, GetHeap(), parts_.get(), desc, clearValue,
                                                                extras.session, resource()));
    });
}

void HeapAndResource::Open(const Device& device, const Device& owner, KernelHandle shared,
                           ProtectedSessionHandle session)
{
    const std::vector<std::byte>& privateData = owner.runtime.memory.Find(shared)->privateData;
    OpenedAllocation opened{.privateData = privateData.data(),
                            .privateDataSize = static_cast<uint32_t>(privateData.size())};
    const OpenHeapAndResourceArgs args{.allocationCount = 1, .allocations = &opened};
    Prepare(device, device.Call<CalcPrivateOpenedHeapAndResourceSizes>(&args));

    // args points at opened, so the handle set here reaches the driver although args was built
    // earlier. The size query above ran without it.
    opened.allocation = device.runtime.NewHandle();
    // The new handle has to lead to the owner's memory before the driver is asked to open it.
    device.runtime.memory.Share(opened.allocation, parts_.get(), owner.runtime.memory, shared);
    const ResourceHandle resource{parts_->resource.Record()};
    const HRESULT result = device.Has<OpenHeapAndResource>()
                               ? device.Try<OpenHeapAndResource>(&args, GetHeap(), parts_.get(), resource)
                               : device.Try<OpenHeapAndResourceV2>(&args, GetHeap(), parts_.get(), session, resource);
    if (Failed(result)) {
        // The share is undone before CheckCreated, which may throw. The destructor would not make
        // up for it, as created is still false then.
        device.runtime.memory.DeallocateAllOf(parts_.get());
    }
    CheckCreated(result);
}

std::byte* HeapAndResource::Map() const
{
    void* address = nullptr;
    parts_->device.Call<MapHeap>(GetHeap(), &address);
    return static_cast<std::byte*>(address);
}

void HeapAndResource::Unmap() const
{
    parts_->device.Call<UnmapHeap>(GetHeap());
}

Heap::Heap(const Device& device, uint64_t size, HeapDesc desc)
{
    desc.byteSize = size;
    Create(device, &desc, nullptr, {});
}

Resource Resource::Make(const Device& device, const HeapDesc* heap, const ResourceDesc& desc,
                        const ResourceExtras& extras)
{
    Resource resource;
    resource.desc_ = {{desc}};
    // With neither a heap nor a base, only a reserved resource is left. The texel functions need
    // to know this later, when they work out the extent of a subresource.
    resource.reserved_ = !heap && !desc.baseResource;
    resource.Create(device, heap, &resource.desc_, extras);
    return resource;
}

Resource Resource::Committed(const Device& device, const ResourceDesc& desc, HeapDesc heap,
                             const ResourceExtras& extras)
{
    if (heap.byteSize == 0) {
        const ResourceAllocationInfo info = AllocationInfoOf(device, desc);
        // An answer of 0 bytes is treated as a failed allocation.
        Check(info.dataSize != 0 ? S_OK : E_OUTOFMEMORY);
        // The data is rounded up to the auxiliary alignment before the additional size is added.
        // With 70000 bytes of data, an alignment of 65536 and 4096 additional bytes, this gives 2
        // * 65536 + 4096 = 135168.
        heap.byteSize =
            (info.dataSize + info.auxAlignment - 1) / info.auxAlignment * info.auxAlignment + info.additionalSize;
        heap.alignment = info.alignment;
    }
    return Make(device, &heap, desc, extras);
}

Resource Resource::Placed(const Resource& base, uint64_t offset, ResourceDesc desc, const ResourceExtras& extras)
{
    desc.baseResource = base;
    desc.placementOffset = offset;
    return Make(base.parts_->device, nullptr, desc, extras);
}

Resource Resource::Reserved(const Device& device, const ResourceDesc& desc)
{
    return Make(device, nullptr, desc, {});
}

Resource Resource::Opened(const Device& device, const Resource& shared, ProtectedSessionHandle session)
{
    Resource resource;
    // Open yields no description, so the one of the shared resource is copied.
    resource.desc_ = shared.desc_;
    resource.Open(device, shared.parts_->device, shared.AllocationHandle(), session);
    return resource;
}

uint64_t Resource::GpuAddress() const
{
    return parts_->device.Call<CheckResourceVirtualAddress>(Get());
}

KernelHandle Resource::AllocationHandle() const
{
    return parts_->device.Call<CheckResourceAllocationHandle>(Get());
}

Resource Buffer(const Device& device, uint64_t size, const HeapDesc& heap)
{
    return Resource::Committed(device, BufferDesc(size), heap);
}

Resource Buffer(const Device& device, std::span<const std::byte> contents, const HeapDesc& heap)
{
    Resource buffer = Buffer(device, contents.size(), heap);
    buffer.Write(contents);
    return buffer;
}

Resource Texture(const Device& device, const TextureDesc& desc, const HeapDesc& heap)
{
    return Resource::Committed(device, desc, heap);
}

Resource ExtensionChannel(const Device& device, uint64_t size)
{
    // The marker is set in the width itself, so the driver is asked for a buffer of that combined
    // width and not of the plain size.
    return Buffer(device, size | ExtensionChannelMarker);
}

} // namespace NUVRA::sim
