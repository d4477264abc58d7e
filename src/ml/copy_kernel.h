#pragma once

#include "ml/kernel_setup.h"

#include <velna/metacommand_tensor.h>

// The kernel that copies a tensor, gaps and all, into a persistent resource.

namespace NUVRA {

extern const KernelSource CopyKernelSource;

/// In elements.
struct CopyScalars {
    uint32_t size;
    uint32_t inputOffset;
    uint32_t outputOffset;
};

LaunchSize CopyGroups(uint32_t elements);

PlannedKernel SetupCopyKernel(TensorDataType type, KernelForm form = KernelForm::Text);

/// Copies the span of `tensor` from the start of `source` to element `offset` of `destination`.
void LaunchCopy(LaunchSink& sink, uint32_t kernel, const MetaCommandTensorDesc& tensor, uint64_t source,
                uint64_t destination, uint64_t offset);

} // namespace NUVRA
