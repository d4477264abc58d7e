#pragma once

#include "resources/resource_context.h"
#include "resources/surface_plan.h"

#include <memory>

namespace NUVRA {

/// What one creation call makes. Either may be missing.
struct HeapAndResource {
    std::unique_ptr<Heap> heap;
    std::unique_ptr<Resource> resource;
};

struct CreateResourceArgs {
    const HeapDesc* heap; ///< For a committed resource.
    RuntimeResourceHandle runtimeHandle;
    const ClearValue* clearValue;
    Protection protection;
};

inline bool IsPlaced(const ResourceDesc& desc)
{
    return desc.baseResource && desc.baseResource.record->object;
}

/// Creates a placed resource, a committed one with its heap, or a reserved one. `desc` loses the channel marker, and
/// that of a reserved resource the standard swizzle.
HeapAndResource CreateResource(ResourceContext context, ResourceDesc& desc, const CreateResourceArgs& args);

HeapAndResource OpenResource(ResourceContext context, const OpenHeapAndResourceArgs& args,
                             RuntimeResourceHandle runtimeHandle, Protection protection);

} // namespace NUVRA
