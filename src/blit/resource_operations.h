#pragma once

#include "commands/resource_barrier.h"

namespace NUVRA {

/// Runs the depth-buffer operation over the whole extent of one subresource of a resource with a depth hierarchy,
/// or of all of them for `AllSubresources`. `ResolveStencilPlane` runs no operation of its own, but binds each
/// subresource as the others do.
void ExecuteHizOp(CommandList& list, const Resource& resource, uint32_t subresource, HizOperation operation);

/// Writes the real texels of a resource whose auxiliary data holds compressed data or a fast-clear colour, or of one
/// subresource. The GPU skips what the resource's `AuxStateRecord` says is done; a whole resolve marks it so.
void ResolveAuxData(CommandList& list, const Resource& resource, uint32_t subresource, bool full, bool fastClear,
                    bool discard = false);

/// What barriers run of this folder.
inline constexpr ResourceOperations BlitResourceOperations{
    .resolveAuxData = [](CommandList& list, const Resource& resource, uint32_t subresource, bool full,
                         bool partial) { ResolveAuxData(list, resource, subresource, full, partial); },
    .executeHizOp = ExecuteHizOp};

} // namespace NUVRA
