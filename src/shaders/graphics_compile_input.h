#pragma once

#include "shaders/graphics_compile_desc.h"

#include <optional>

namespace NUVRA {

struct AdapterContext;

/// Fills a cleared input for complete kernels. Its linkage pointers refer into `kernels`.
/// Returns the blend description that the input holds if that differs from the pipeline's own.
std::optional<BlendDesc> BuildCompileInput(GraphicsCompileInput& input, const GraphicsCompileDesc& desc,
                                           const AdapterContext& adapter, GraphicsKernels& kernels);

} // namespace NUVRA
