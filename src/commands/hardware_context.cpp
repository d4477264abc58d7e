/*
 * Creates the kernel context behind a queue and passes the queue's submissions, GPU waits and GPU
 * signals to the runtime's callbacks. An adapter flag picks between two forms: one addresses the
 * context itself, the other opens a hardware queue on that context and numbers its submissions
 * with a rising progress fence value. The base constructor makes the context first, because both
 * forms need its handle. The virtual methods that submit, wait and signal throw a callback's
 * failure, the two context-level helpers return it, and the destructor ignores it.
 */
#include "commands/hardware_context.h"

#include "base/exception.h"
#include "commands/command_stream.h"

#include <unistd.h>

namespace NUVRA {
namespace {

// Work goes straight to the context that the base class made, so this form has nothing more to
// create or keep.
class LegacyContext final : public HardwareContext {
public:
    LegacyContext(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                  RuntimeCommandQueueHandle runtimeQueue, Flags<QueueCreationFlag> flags)
        : HardwareContext(adapter, callbacks, runtimeQueue, flags)
    {}

    HardwareQueueHandle HwQueue() const override { return 0; }

    // The record travels as a pointer and a size, so it has to stay alive until the callback
    // returns. With null markers, the marker fields of the arguments keep their defaults.
    void Submit(const CommandSection& first, const SubmissionRecord& record, const SubmissionMarkers* markers) override
    {
        SubmitCommandArgs args{.commands = first.StartAddress(),
                               .length = first.SubmittedLength(),
                               .contextCount = 1,
                               .contexts = {ContextHandle()},
                               .privateData = &record,
                               .privateDataSize = sizeof record};
        if (markers) {
            args.markerVersion = markers->version;
            args.markerSequence = markers->sequence;
            args.markerWord = markers->word;
            args.markerCount = markers->count;
            args.markerArray = markers->array;
            args.timestampHandleCount = Low32(markers->handles.size());
            // An empty span may still have a data pointer that is not null, so the address is set
            // to 0 explicitly, to agree with the count.
            args.timestampHandles = markers->handles.empty() ? 0 : reinterpret_cast<uint64_t>(markers->handles.data());
        }
        ThrowUnlessOk(Callbacks().Kernel<KernelThunk::pfnSubmitCommandCb>(args));
    }

    // The shared helpers return an HRESULT. Turning it into an exception here gives callers the
    // same behaviour as the hardware queue's form.
    void WaitFromGpu(KernelHandle fence, uint64_t value) override { ThrowUnlessOk(WaitOnContext(fence, value)); }
    void SignalFromGpu(KernelHandle fence, uint64_t value) override { ThrowUnlessOk(SignalOnContext(fence, value)); }
};

class HardwareQueueContext final : public HardwareContext {
public:
    HardwareQueueContext(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                         RuntimeCommandQueueHandle runtimeQueue, Flags<QueueCreationFlag> flags)
        : HardwareContext(adapter, callbacks, runtimeQueue, flags)
    {
        CreateHwQueueArgs args{.context = ContextHandle()};
        // The base part is complete by now, so if this throws, the base destructor still runs and
        // destroys the context.
        ThrowUnlessOk(CallForQueue<CoreLayer::pfnCreateHwQueueCb, KernelThunk::pfnCreateHwQueueCb>(args));
        hwQueue_ = args.hwQueue;
    }

    HardwareQueueHandle HwQueue() const override { return hwQueue_; }

    void Submit(const CommandSection& first, const SubmissionRecord& record, const SubmissionMarkers* markers) override
    {
        // The report comes before the submission and names the progress fence value that the
        // submission is about to take. For the first submission both carry 1, and the counter then
        // stands at 2. Advancing it in the report as well would part the two.
        if (markers) {
            ThrowUnlessOk(Callbacks().Kernel<KernelThunk::pfnReportHwQueueMarkersCb>(
                HwQueueMarkerArgs{.hwQueue = hwQueue_,
                                  .progressFenceValue = nextProgressFenceValue_,
                                  .timestampBufferCount = Low32(markers->addresses.size()),
                                  .timestampAddresses = reinterpret_cast<uint64_t>(markers->addresses.data()),
                                  .timestampSizes = reinterpret_cast<uint64_t>(markers->sizes.data()),
                                  .recordSize = 36,
                                  .version = markers->version,
                                  .sequence = markers->sequence,
                                  .markerWord = markers->word,
                                  .markerCount = markers->count,
                                  .markerArray = markers->array}));
        }
        // The counter advances while the arguments are built, before the callback runs, so a
        // submission that fails has used up its number.
        ThrowUnlessOk(Callbacks().Kernel<KernelThunk::pfnSubmitCommandToHwQueueCb>(
            SubmitCommandToHwQueueArgs{.hwQueue = hwQueue_,
                                       .progressFenceValue = nextProgressFenceValue_++,
                                       .commands = first.StartAddress(),
                                       .length = first.SubmittedLength(),
                                       .privateDataSize = sizeof record,
                                       .privateData = &record}));
    }

    void WaitFromGpu(KernelHandle fence, uint64_t value) override
    {
        // A single fence is passed as arrays of length one that point at the parameters, which
        // live just until this method returns.
        ThrowUnlessOk(Callbacks().Kernel<KernelThunk::pfnSubmitWaitForSyncObjectsToHwQueueCb>(
            WaitFromGpuArgs<HardwareQueueHandle>{.target = hwQueue_, .count = 1, .objects = &fence, .values = &value}));
    }

    void SignalFromGpu(KernelHandle fence, uint64_t value) override
    {
        ThrowUnlessOk(Callbacks().Kernel<KernelThunk::pfnSubmitSignalSyncObjectsToHwQueueCb>(SignalFromHwQueueArgs{
            .hwQueueCount = 1, .hwQueues = &hwQueue_, .count = 1, .objects = &fence, .values = &value}));
    }

private:
    HardwareQueueHandle hwQueue_ = 0;
    uint64_t nextProgressFenceValue_ = 1;
};

// Either kind being nonzero is enough to withhold the word: with 0 and 0 it is shared, with 0 and
// 2 it is not.
bool SharesKernelWord(const AdapterRecord& record)
{
    return record.Get(AdapterValue::VirtualMachineKind) == 0 && record.Get(AdapterValue::ContainerKind) == 0;
}

} // namespace

std::unique_ptr<HardwareContext> HardwareContext::Create(const AdapterContext& adapter,
                                                         const RuntimeCallbacks& callbacks,
                                                         RuntimeCommandQueueHandle runtimeQueue,
                                                         Flags<QueueCreationFlag> flags)
{
    // The base constructor copies this same flag into the context's creation flags. The two uses
    // have to agree, since the hardware queue is created on that context.
    if (adapter.record.Has(AdapterFlag::HardwareQueues)) {
        return std::make_unique<HardwareQueueContext>(adapter, callbacks, runtimeQueue, flags);
    }
    return std::make_unique<LegacyContext>(adapter, callbacks, runtimeQueue, flags);
}

HardwareContext::HardwareContext(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                                 RuntimeCommandQueueHandle runtimeQueue, Flags<QueueCreationFlag> flags)
    : callbacks_(callbacks), runtimeQueue_(runtimeQueue)
{
    const AdapterSettings& settings = adapter.settings;
    // The address of a member is handed over, so the object must stay where it is for as long as
    // the context may write there. Where the word is not shared the pointer is null, though the
    // count stays 1.
    ContextPrivateData privateData{.kernelWord = SharesKernelWord(adapter.record) ? &kernelWord_ : nullptr,
                                   .kernelWordCount = 1,
                                   .processId = static_cast<uint32_t>(getpid()),
                                   .virtualAddressing = 1,
                                   .contextCount = 1,
                                   .realtime = flags.Has(QueueCreationFlag::Realtime),
                                   .debugging = settings.forceContextDebugging ? uint8_t{1} : settings.contextDebugging,
                                   .clientKind = ContextPrivateData::Direct3D12Client};
    CreateContextArgs args{.engineAffinity = 1, .privateData = &privateData, .privateDataSize = sizeof privateData};
    args.flags.Set(ContextFlag::HardwareQueues, adapter.record.Has(AdapterFlag::HardwareQueues));
    ThrowUnlessOk(CallForQueue<CoreLayer::pfnCreateContextVirtualCb, KernelThunk::pfnCreateContextVirtualCb>(args));
    // The handle is read from the arguments after the check. If the check throws, the constructor
    // does not complete, and the destructor does not run for a context that was not made.
    context_ = args.context;
}

HardwareContext::~HardwareContext()
{
    // The result is dropped, because an exception leaving a destructor during unwinding would end
    // the program.
    const DestroyContextArgs args{context_};
    CallForQueue<CoreLayer::pfnDestroyContextCb, KernelThunk::pfnDestroyContextCb>(args);
}

// The result comes back unchecked, so a caller that uses this directly has to test it.
HRESULT HardwareContext::WaitOnContext(KernelHandle fence, uint64_t value) const
{
    return callbacks_.Kernel<KernelThunk::pfnWaitForSynchronizationObjectFromGpuCb>(
        WaitFromGpuArgs<KernelContextHandle>{.target = context_, .count = 1, .objects = &fence, .values = &value});
}

HRESULT HardwareContext::SignalOnContext(KernelHandle fence, uint64_t value) const
{
    return callbacks_.Kernel<KernelThunk::pfnSignalSynchronizationObjectFromGpu2Cb>(
        SignalFromGpuArgs{.count = 1, .objects = &fence, .contextCount = 1, .contexts = &context_, .values = &value});
}

} // namespace NUVRA
