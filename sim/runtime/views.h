#pragma once

#include "sim/runtime/resource.h"

#include <velna/view_desc.h>

// The arguments of the usual views, to be adjusted and given to `DescriptorHeap::Write`. Without a format, a view has
// that of its resource.

namespace NUVRA::sim {

/// All mips and slices of a texture.
ShaderResourceViewArgs TextureSrv(const Resource& texture, DxgiFormat format = DxgiFormat::UNKNOWN);

/// These three cover all slices of one mip.
UnorderedAccessViewArgs TextureUav(const Resource& texture, uint32_t mip = 0, DxgiFormat format = DxgiFormat::UNKNOWN);
RenderTargetViewArgs TextureRtv(const Resource& texture, uint32_t mip = 0, DxgiFormat format = DxgiFormat::UNKNOWN);
DepthStencilViewArgs TextureDsv(const Resource& texture, uint32_t mip = 0, DxgiFormat format = DxgiFormat::UNKNOWN);

/// The whole of a buffer.
ShaderResourceViewArgs RawBufferSrv(const Resource& buffer);
UnorderedAccessViewArgs RawBufferUav(const Resource& buffer);

UnorderedAccessViewArgs TypedBufferUav(const Resource& buffer, DxgiFormat format, uint64_t firstElement,
                                       uint32_t elementCount);

} // namespace NUVRA::sim
