#pragma once

#include "templates/depth_templates.h"
#include "templates/draw_templates.h"

namespace NUVRA {

/// The ready-made commands of the internal operations. They are constant data, shared by all devices and threads.
namespace CommandTemplates {

extern const RenderTargetClearTemplate RenderTargetClear;
extern const FastClearTemplate FastClear;
extern const BlitTemplate Blit;
extern const HizOpTemplate HizOp;
extern const DepthClearTemplate DepthClear;
extern const DepthStencilClearTemplate DepthStencilClear;
extern const UavClearTemplate UavClear;
extern const TileCopyTemplate TileCopy;
extern const ResolveTemplate Resolve;
extern const AuxResolveTemplate AuxResolve;

} // namespace CommandTemplates

} // namespace NUVRA
