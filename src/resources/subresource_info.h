#pragma once

#include <velna/resource_desc.h>

namespace NUVRA {

struct RlaContext;

/// Where a subresource lies, for the layouts that the runtime can address itself; all zero for the others.
SubresourceInfo LocateSubresource(const RlaContext& rla, const Resource& resource, uint32_t subresource);

} // namespace NUVRA
