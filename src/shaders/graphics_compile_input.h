#pragma once

#include "shaders/graphics_compile_desc.h"

#include <optional>

namespace NUVRA {

struct AdapterContext;

/// Fills a cleared input for complete kernels. Its linkage pointers refer into `kernels`.
/// Returns the blend description that the input holds if that differs from the pipeline's own.
std::optional<BlendDesc> BuildCompileInput(GraphicsCompileInput& input, const GraphicsCompileDesc& desc,
                                           const AdapterContext& adapter, GraphicsKernels& kernels);

/// Whether the one compile of a whole pipeline is told its shaders: unless every shader came from a library, and there
/// is no vertex shader. When it is not, the stages of the shaders from a library keep their own records.
bool NeedsWholeCompile(const GraphicsCompileDesc& desc);

/// The same for the one compile of a whole pipeline. `input` is cleared; it gets no stage keys.
std::optional<BlendDesc> BuildWholePipelineInput(WholePipelineCompileInput& input, const GraphicsCompileDesc& desc,
                                                 const AdapterContext& adapter, Zxsc::Instance compiler,
                                                 GraphicsKernels& kernels);

} // namespace NUVRA
