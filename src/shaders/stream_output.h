#pragma once

#include <velna/ddi_shaders.h>

#include <vector>

namespace NUVRA {

/// A geometry shader's own copy of its stream-output description.
struct StreamOutput {
    /// Fails with E_INVALIDARG when the description does not fit the hardware's streams, buffers or declarations.
    explicit StreamOutput(const StreamOutputDesc& desc);

    std::vector<StreamOutputEntry> entries;
    std::vector<uint32_t> strides;
    uint32_t rasterizedStream;
};

/// Writes the two stream-output commands into a geometry record. `hasVertexHeader` says whether the stage that feeds
/// the streams writes one; it matters only when the record has no kernel of its own.
void BuildStreamOutput(const StreamOutput& streamOutput, GeometryKernelHead& record, bool hasVertexHeader);

} // namespace NUVRA
