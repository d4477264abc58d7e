#include "entry/device.h"

#include "base/exception.h"
#include "entry/adapter.h"

#include <unistd.h>

namespace NUVRA {
namespace {

/// Lets a debugger that is attached to the kernel driver see the process before it has a queue. A device works
/// without that, so a failure is ignored.
void ProbeKernelContext(const AdapterContext& adapter, const RuntimeCallbacks& callbacks)
{
    if (!adapter.settings.forceContextDebugging && adapter.settings.contextDebugging == 0) {
        return;
    }
    ContextPrivateData privateData{.processId = static_cast<uint32_t>(getpid()),
                                   .virtualAddressing = 1,
                                   .debugging = 1,
                                   .clientKind = ContextPrivateData::Direct3D12Client};
    CreateContextArgs args{.engineAffinity = 1,
                           .flags = ContextFlag::NullRendering,
                           .privateData = &privateData,
                           .privateDataSize = sizeof privateData};
    args.flags.Set(ContextFlag::HardwareQueues, adapter.record.Has(AdapterFlag::HardwareQueues));
    if (!Failed(callbacks.Kernel<KernelThunk::pfnCreateContextVirtualCb>(args))) {
        callbacks.Kernel<KernelThunk::pfnDestroyContextCb>(DestroyContextArgs{args.context});
    }
}

/// The page tables are the first member that depends on how the adapter addresses memory, so a record that names
/// neither way is refused just before them, once the memory set-up has run and been undone.
MemoryContext& WithKnownAddressing(MemoryContext& memory)
{
    const AdapterRecord& record = memory.Adapter().record;
    Require(record.Has(AdapterFlag::MappedGpuAddresses) || record.Has(AdapterFlag::SharedGpuAddresses));
    return memory;
}

} // namespace

Device::Device(Adapter& adapter, const CreateDeviceArgs& args)
    : adapter_(adapter), handle_(args.device), callbacks_(args.runtimeDevice, *args.kernelThunks, *args.coreLayer,
                                                          MakeInterfaceVersion(args.interface, args.version)),
      legacyBindingMode_(Version() < Interface::C003C || adapter.Settings().forceLegacyBinding),
      frameDump_(handle_, adapter.InternalTable(), callbacks_),
      pmx_{.device = this, .creationValue = reinterpret_cast<uint64_t>(handle_.record)},
      memory_(adapter.Context(), callbacks_),
      systemRoutine_(adapter.Context(), adapter.Compiler(), pools_.internalKernels),
      computeShaders_(std::in_place, InternalEntries{.device = handle_,
                                                     .deviceTable = &adapter.InternalTable(),
                                                     .deviceVersion = Interface::C0014,
                                                     .listTable = &adapter.InternalListTable(),
                                                     .listVersion = Interface::C0046}),
      queryResolve_(adapter.Compiler(), pools_, adapter.Record()),
      shaders_(adapter.Context(), adapter.Compiler(), adapter.KernelCompiler(), adapter.VectorCompiler(),
               args.runtimeDevice, pools_.scratchSpace),
      pageTables_(std::in_place, WithKnownAddressing(memory_), TranslationTableCallbacks)
{
    if (Version() >= Interface::C001E) {
        companion_.emplace(*args.kernelThunks, Version());
    }
}

void Device::Announce()
{
    adapter_.Context().toolHooks.AttachDevice(this);
    announced_ = true;
    ProbeKernelContext(adapter_.Context(), callbacks_);
}

RuntimeTableHandle Device::RuntimeTable(TableVariant variant) const
{
    const RuntimeTableHandle own = runtimeTables_[static_cast<size_t>(variant)];
    return own ? own : adapter_.RuntimeTable(variant);
}

Device::~Device()
{
    adapter_.Forget(*this);
    antiAliasFilter.reset();
    sharpenFilter.reset();
    pageTables_.reset();
    if (adapter_.Record().Has(AdapterFlag::ToolHearsDeviceEnd) && pmx_.available != 0) {
        pmx_.Notify(pmx_.onObjectDestroyed, pmx_.creationValue);
        pmx_.active = 0;
    }
    if (announced_) {
        adapter_.Context().toolHooks.DetachDevice(this, callbacks_);
    }
    frameDump_.OnDeviceDestroy();
    // The built-in kernels go before everything else that holds device memory.
    pools_.kernelCache.ReleaseAll();
    ReleaseShaderStats(shaderStats_);
}

void ReportError(Device& device, HRESULT code)
{
    device.Callbacks().Core<CoreLayer::pfnSetErrorCb>(code);
}

} // namespace NUVRA
