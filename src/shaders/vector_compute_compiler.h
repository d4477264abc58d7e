#pragma once

#include "base/bytes.h"
#include "base/pinned.h"
#include "shaders/compute_binding_info.h"

#include <velna/adapter_record.h>
#include <velna/vector_compute.h>

#include <atomic>
#include <memory>
#include <string_view>

namespace NUVRA {

using VectorComputeKernel = std::unique_ptr<VectorCompute::Kernel, void (*)(VectorCompute::Kernel*)>;

/// An adapter's connection to the vector-compute compiler. No product ships that library, so nothing fills `entries`.
class VectorComputeCompiler : Pinned {
public:
    ~VectorComputeCompiler();

    /// DXGI_ERROR_UNSUPPORTED without a compile entry, E_OUTOFMEMORY for a program that does not compile, and E_FAIL
    /// for whatever the library throws.
    VectorComputeKernel Compile(ByteSpan program, std::string_view options) const;

    VectorCompute::Interface entries{};

    /// Whether kernels reach their buffers by address. The latest application kernel decides.
    std::atomic<uint32_t> directAccess = 1;
};

/// The record of a kernel whose root arguments take `rootArgumentSize` bytes. It points into `kernel`.
ComputeKernelHead DeriveRecord(const VectorCompute::Kernel& kernel, uint32_t rootArgumentSize,
                               const AdapterRecord& record);

/// The last argument that is more than a value decides.
KernelProgramMode ProgramModeOf(const VectorCompute::KernelInfo& info);

} // namespace NUVRA
