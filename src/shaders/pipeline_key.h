#pragma once

// The key of a pipeline that is compiled in one call and cached as one value. The runtime keeps cached values across
// runs, so each word of these hashes, their order and their width stay as they are.

#include "shaders/graphics_compile_desc.h"

#include <optional>

namespace NUVRA {

struct AdapterContext;
struct StreamOutput;

/// `input` is the one that `BuildWholePipelineInput` filled for `desc`.
uint64_t ComputePipelineKey(const GraphicsCompileDesc& desc, const WholePipelineCompileInput& input,
                            const AdapterContext& adapter, std::optional<uint64_t> rootSignatureHash);

uint32_t HashStreamOutput(const StreamOutput& streamOutput);

/// Covers only what of the fixed-function state reaches the kernels.
uint32_t HashCompileState(const WholePipelineCompileInput& input);

/// Zero when a pipeline variant gives no lists.
uint64_t HashElementLists(const GraphicsCompileInput& input);

} // namespace NUVRA
