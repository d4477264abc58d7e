#pragma once

#include <velna/ddi_copies.h>

#include <cstdint>

namespace NUVRA {

class CommandList;
class InternalComputeShaders;
class Resource;

enum class ResolveMode : uint32_t { Decompress = 0, Minimum = 1, Maximum = 2, Average = 3 };

using ResolveRect = SourceRect;

/// Combines the samples of a subresource into one subresource of a single-sample resource. A source with one sample is
/// copied, and so is every source while `filterReplacesSamples`: the device's anti-aliasing filter then takes the place
/// of multisampling. The copy runs on `compute` where the list prefers the GPGPU pipeline, as any copy of the list
/// does. Fails with E_INVALIDARG, before recording anything, for a format without elements or a resolve that has no
/// kernel.
void ResourceResolveSubresource(CommandList& list, InternalComputeShaders* compute, const Resource& destination,
                                uint32_t destinationSubresource, const Resource& source, uint32_t sourceSubresource,
                                DxgiFormat format, bool filterReplacesSamples);

/// The region form. `Decompress` copies the rectangle as it is stored, and the two modes of sampler feedback record
/// nothing. Copies and fails as `ResourceResolveSubresource` does.
void ResourceResolveSubresourceRegion(CommandList& list, InternalComputeShaders* compute, const Resource& destination,
                                      uint32_t destinationSubresource, uint32_t x, uint32_t y, const Resource& source,
                                      uint32_t sourceSubresource, const ResolveRect* sourceRect, DxgiFormat format,
                                      ResolveMode mode, bool filterReplacesSamples);

} // namespace NUVRA
