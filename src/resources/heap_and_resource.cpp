/*
 * Builds a resource and, where it needs one, the heap that backs it. Creation sorts the request by
 * kind, applies overrides to a copy of the description, builds the resource from that copy and
 * reports its size from the description as requested. Only committed resources get a heap in
 * creation, while opening wraps the existing allocation in one. The main surface is described
 * last, once a heap, if there is one, has bound the resource.
 */
#include "resources/heap_and_resource.h"

#include "memory/memory_context.h"
#include "platform/handles.h"
#include "resources/allocation_info.h"
#include "resources/filter_switches.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "resources/resource_overrides.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// Tells the three kinds of resource apart, and takes out of `desc` what the kind cannot have.
ResourceOptions Classify(ResourceDesc& desc, const CreateResourceArgs& args)
{
    ResourceOptions options{{.protection = args.protection}, args.runtimeHandle, args.clearValue};
    // A base resource is tested first and decides even if a heap description is given too. With
    // neither, the resource is reserved.
    if (IsPlaced(desc)) {
        options.auxAllowed = !ObjectOf(desc.baseResource).auxDisabled;
    } else if (args.heap) {
        options.auxAllowed = args.heap->cpuPageProperty == CpuPageProperty::Unknown;
        options.isPresentable = args.heap->flags.Has(HeapFlag::Presentable);
    } else {
        options.isReserved = true;
        if (desc.layout == TextureLayout::StandardSwizzle64K) {
            // This changes the caller's description, so the size reported later is computed for
            // the replaced layout as well.
            desc.layout = TextureLayout::UndefinedSwizzle64K;
        }
    }
    if (!options.isReserved && (desc.width & ExtensionChannelMarker) != 0) {
        // The marker shares the width field, so it has to be taken out before any size is computed
        // from the width.
        desc.width &= ~ExtensionChannelMarker;
        options.isExtensionChannel = true;
    }
    return options;
}

void ForceSampleCount(const AdapterSettings& settings, ResourceDesc& desc)
{
    // The requested count is tested before it is overwritten below. With a forced count of 1, a
    // request for 4 samples at quality 1 drops to quality 0.
    if (desc.sampleCount > 1 && settings.forcedSampleCount == 1) {
        desc.sampleQuality = 0;
    }
    desc.sampleCount = settings.SampleCountFor(desc.sampleCount);
}

/// The description that the resource really gets.
ResourceDesc WithOverrides(ResourceContext context, ResourceDesc desc, ResourceOptions& options)
{
    // `desc` is a copy, so the caller's description keeps what was asked for. `options` is changed
    // in place, because the Resource constructor reads the results from it.
    const LayoutOverrides overrides = ApplyParkedOverrides(context.memory.Rla().Context(), desc);
    ConsumeParkedMipOverride();
    options.extensionSurfaceBit = overrides.extensionSurfaceBit;
    options.noColorAux = overrides.noColorAux;

    // The filters see the description with the parked overrides already in it.
    context.filters.Reconcile(desc, options.isPresentable);
    ForceSampleCount(context.memory.Adapter().settings, desc);
    return desc;
}

/// Makes the resource report what a query of its description does, whatever its real layout is. Returns whether that
/// is less than the truth.
bool ReportAsQueried(const MemoryContext& memory, Resource& resource, ResourceDesc desc, uint64_t heapAlignment)
{
    // Apart from the format, which comes from the finished resource, this is the description
    // without the overrides.
    desc.format = resource.format;
    const auto info = ComputeAllocationInfo(
        memory, desc, {.extensionSurfaceBit = resource.extensionSurfaceBit, .alignmentRestriction = heapAlignment});
    Require(info.has_value(), E_OUTOFMEMORY);
    resource.allocationInfo = *info;
    return AdjustAllocationInfo(memory.Adapter().settings, desc, resource.allocationInfo, !resource.baseResource) != 0;
}

} // namespace

HeapAndResource CreateResource(ResourceContext context, ResourceDesc& desc, const CreateResourceArgs& args)
{
    // Classify may edit `desc`, so it has to run before the overrides copy it.
    ResourceOptions options = Classify(desc, args);
    const ResourceDesc effective = WithOverrides(context, desc, options);
    auto resource = std::make_unique<Resource>(context, effective, options);

    const bool committed = args.heap && !resource->baseResource;
    const bool understated = ReportAsQueried(context.memory, *resource, desc, committed ? args.heap->alignment : 0);
    if (!committed) {
        resource->DescribeMainSurface();
        return {.resource = std::move(resource)};
    }
    HeapDesc heapDesc = *args.heap;
    // With a byteSize and an alignment of 0x10000 each, an understated resource gets 0x20000
    // bytes. If its main surface takes 0x28000, that larger size wins.
    heapDesc.byteSize =
        std::max(heapDesc.byteSize + (understated ? heapDesc.alignment : 0), resource->mainSurface.size);
    // The heap binds the resource to its address, so it is built before the main surface is
    // described.
    auto heap = std::make_unique<Heap>(context.memory, heapDesc, *resource);
    resource->DescribeMainSurface();
    return {std::move(heap), std::move(resource)};
}

HeapAndResource OpenResource(ResourceContext context, const OpenHeapAndResourceArgs& args,
                             RuntimeResourceHandle runtimeHandle, Protection protection)
{
    const OpenedAllocation& opened = Required(args.allocations);
    // The layout library reads as much as it stored, whatever the runtime says the block holds.
    Require(opened.privateData != nullptr && opened.privateDataSize >= RlaPrivateDataSize);
    auto resource = std::make_unique<Resource>(context, opened, runtimeHandle, protection);
    // This constructor takes over the opened allocation and binds the resource to it.
    auto heap = std::make_unique<Heap>(context.memory, *resource);
    resource->DescribeMainSurface();
    return {std::move(heap), std::move(resource)};
}

} // namespace NUVRA
