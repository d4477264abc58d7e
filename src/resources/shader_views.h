#pragma once

#include "base/bytes.h"
#include "hw/surface_state.h"
#include "platform/rla_client.h"
#include "resources/view_layout.h"

#include <velna/view_desc.h>

#include <optional>

// The views that shaders read and write. Each is one surface state, which is put together on the stack and then
// stored in one go: a shader-visible heap may be write-combined. A view of a surface that does not exist is the null
// surface.

namespace NUVRA {

inline void WriteConstantBufferView(const RlaClient& rla, const ConstantBufferViewArgs& args,
                                    CpuDescriptorHandle descriptor)
{
    if (args.bufferLocation == 0) {
        Store(descriptor, NullStateBlock[0]);
        return;
    }
    SurfaceState state = SurfaceState::Of(SurfaceType::Buffer, SurfaceFormat::Raw);
    state.SetBufferSizeMinusOne(args.sizeInBytes - 1).Set(SurfaceState::BaseAddress, args.bufferLocation);
    StoreByDwords(descriptor, state.Set(SurfaceState::CachePolicy, rla.CachePolicy(RlaUsage::ConstantBuffer)));
}

/// What every shader-resource view of the resource's main surface takes from its layout alone, for
/// `ViewLayout::sampledFields`.
MaskedFields SampledLayoutFields(const RlaClient& rla, const Resource& resource, const ViewLayout& layout);

/// The view that `ViewLayout::sampledView` keeps, for a texture that has one.
std::optional<SampledView> PreparedSampledView(const RlaClient& rla, const Resource& resource,
                                               const ViewLayout& layout);

/// These two write nothing for an unknown dimension. A view that reaches past its resource fails with E_INVALIDARG,
/// and leaves the null view: the caller meant to replace what the descriptor held.
void WriteShaderResourceView(const RlaClient& rla, const ShaderResourceViewArgs& args, CpuDescriptorHandle descriptor);
void WriteUnorderedAccessView(const RlaClient& rla, const UnorderedAccessViewArgs& args,
                              CpuDescriptorHandle descriptor);

/// A null `feedback` gives the null surface.
void WriteSamplerFeedbackView(const RlaClient& rla, const Resource* feedback, CpuDescriptorHandle descriptor);

} // namespace NUVRA
