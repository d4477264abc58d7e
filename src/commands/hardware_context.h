#pragma once

#include "base/pinned.h"
#include "platform/adapter_context.h"

#include <velna/ddi_commands.h>
#include <velna/submission_callbacks.h>

#include <memory>
#include <span>

namespace NUVRA {

struct CommandSection;

/// What a submission tells the runtime of the markers of its lists: the list records or the marker ids, and the
/// timestamp buffers by kernel handle (the legacy path) or by address and size (a hardware queue).
struct SubmissionMarkers {
    uint32_t version = 0;
    uint32_t sequence = 0;
    uint32_t word = 0; ///< The record count, or the marker high word.
    uint32_t count = 0;
    uint64_t array = 0;
    std::span<const KernelHandle> handles;
    std::span<const uint64_t> addresses;
    std::span<const uint32_t> sizes;
};

/// The kernel context on which a queue's work runs. Submissions, waits and signals take effect in the order of the
/// calls. They go to the context itself or to a hardware queue, as the adapter has it, and throw a callback's failure.
class HardwareContext : Pinned {
public:
    static std::unique_ptr<HardwareContext> Create(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                                                   RuntimeCommandQueueHandle runtimeQueue,
                                                   Flags<QueueCreationFlag> flags);
    virtual ~HardwareContext();

    KernelContextHandle ContextHandle() const { return context_; }

    /// 0 on the legacy path. It ends with its context.
    virtual HardwareQueueHandle HwQueue() const = 0;

    /// `markers` may be null.
    virtual void Submit(const CommandSection& first, const SubmissionRecord& record,
                        const SubmissionMarkers* markers = nullptr) = 0;
    virtual void WaitFromGpu(KernelHandle fence, uint64_t value) = 0;
    virtual void SignalFromGpu(KernelHandle fence, uint64_t value) = 0;

    /// These name the context on both paths, as page-table updates do.
    HRESULT WaitOnContext(KernelHandle fence, uint64_t value) const;
    HRESULT SignalOnContext(KernelHandle fence, uint64_t value) const;

protected:
    HardwareContext(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                    RuntimeCommandQueueHandle runtimeQueue, Flags<QueueCreationFlag> flags);

    /// Calls the runtime in the name of the queue if it has a handle there, and else in the name of the device.
    template <class QueueScoped, class DeviceScoped, class Args>
    HRESULT CallForQueue(Args& args) const
    {
        return runtimeQueue_ ? callbacks_.CoreLayerCallbacks().Call<QueueScoped>(runtimeQueue_, &args)
                             : callbacks_.Kernel<DeviceScoped>(args);
    }

    const RuntimeCallbacks& Callbacks() const { return callbacks_; }

private:
    const RuntimeCallbacks& callbacks_;
    const RuntimeCommandQueueHandle runtimeQueue_;
    KernelContextHandle context_ = nullptr;
    /// The kernel driver's to write.
    uint32_t kernelWord_ = 0;
};

} // namespace NUVRA
