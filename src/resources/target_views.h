#pragma once

#include <velna/view_desc.h>

namespace NUVRA {

struct AdapterContext;
class RlaClient;

// Both fail with E_INVALIDARG for a view that reaches past its resource, and leave the view of nothing: the caller
// meant to replace what the descriptor held.

/// Fails with E_INVALIDARG for an unknown dimension. A view of a plane that does not exist has no resource.
void WriteRenderTargetView(const AdapterContext& adapter, const RenderTargetViewArgs& args,
                           CpuDescriptorHandle descriptor);

/// Writes nothing for a dimension that a depth buffer cannot have.
void WriteDepthStencilView(const RlaClient& rla, const DepthStencilViewArgs& args, CpuDescriptorHandle descriptor);

} // namespace NUVRA
