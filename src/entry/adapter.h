#pragma once

#include "entry/companion_tables.h"
#include "ksel/context.h"
#include "platform/adapter_context.h"
#include "shaders/isa_disassembler.h"
#include "shaders/ocl_compiler.h"
#include "shaders/shader_compiler.h"
#include "shaders/vector_compute_compiler.h"

#include <velna/ddi_adapter.h>

namespace NUVRA {

class Device;

/// The kernel-selection context of the metacommands. Nothing creates one, so closing the adapter only empties the
/// selection library's registries.
class KernelSelectionHolder : Pinned {
public:
    KernelSelectionHolder() = default;
    ~KernelSelectionHolder() { KSEL::DestroyContext(context_); }

private:
    KSEL::Context* context_ = nullptr;
};

/// Owns what lives longer than a device. Members are declared in the order in which they are built.
class Adapter : Pinned {
public:
    Adapter(const AdapterRecord& record, RuntimeAdapterHandle runtimeAdapter);

    AdapterHandle DdiHandle() { return {&handleRecord_}; }

    AdapterContext& Context() { return context_; }
    const AdapterRecord& Record() const { return context_.record; }
    const AdapterSettings& Settings() const { return context_.settings; }
    const ShaderCompiler& Compiler() const { return compiler_; }
    OclCompiler& KernelCompiler() { return oclCompiler_; }
    VectorComputeCompiler& VectorCompiler() { return vectorCompute_; }
    CompanionTables& Companion() { return companion_; }
    IsaDisassembler& Disassembler() { return disassembler_; }
    /// The device-core table of interface 0xC0014, through which the driver handles objects of its own as the
    /// runtime would.
    const DeviceCoreTable& InternalTable() const { return internalTable_; }
    /// The command-list table of interface 0xC0046, through which the driver records work of its own on a list as
    /// the runtime would.
    const CommandListTable& InternalListTable() const { return internalListTable_; }

    /// The runtime's name for one of the two command-list tables, as it gave it last.
    RuntimeTableHandle RuntimeTable(TableVariant variant) const { return runtimeTables_[static_cast<size_t>(variant)]; }
    /// The runtime fills the tables of a device once it has made it, so the name is the newest device's too.
    void SetRuntimeTable(TableVariant variant, RuntimeTableHandle table);

    /// The device that the runtime has made last, while it lives.
    void SetNewestDevice(Device* device) { newestDevice_ = device; }
    void Forget(const Device& device)
    {
        if (newestDevice_ == &device) {
            newestDevice_ = nullptr;
        }
    }

private:
    DriverHandleRecord handleRecord_{.object = this};
    AdapterContext context_;
    ShaderCompiler compiler_;
    OclCompiler oclCompiler_{context_.record};
    VectorComputeCompiler vectorCompute_;
    CompanionTables companion_;
    IsaDisassembler disassembler_;
    DeviceCoreTable internalTable_;
    CommandListTable internalListTable_;
    std::array<RuntimeTableHandle, 2> runtimeTables_{};
    Device* newestDevice_ = nullptr;
    KernelSelectionHolder kernelSelection_;
};

/// Adapter entries without an HRESULT have no way to report.
inline void ReportError(Adapter&, HRESULT) {}

} // namespace NUVRA
