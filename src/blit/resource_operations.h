#pragma once

#include "commands/resource_barrier.h"

namespace NUVRA {

/// Runs the depth-buffer operation over the whole extent of one subresource of a resource with a depth hierarchy,
/// or of all of them for `AllSubresources`. `ResolveStencilPlane` runs no operation of its own, but binds each
/// subresource as the others do.
void ExecuteHizOp(CommandList& list, const Resource& resource, uint32_t subresource, HizOperation operation);

/// What barriers run of this folder.
inline constexpr ResourceOperations BlitResourceOperations{.executeHizOp = ExecuteHizOp};

} // namespace NUVRA
