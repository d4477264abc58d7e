/*
 * Answers the driver's calls that create contexts, hardware queues and fences and that submit,
 * wait and signal, and hands the work to the runtime's GpuScheduler. There are two ways in: the
 * legacy path names contexts, the other names hardware queues. Both end in the same Submit and
 * UseFence templates, where ContextOf turns either target into a context before the scheduler gets
 * the work. A fence must have been created before a wait or signal may name it.
 */
#include "sim/runtime/queue_callbacks.h"

#include "sim/common/violation.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/runtime.h"

namespace NUVRA::sim {
namespace {

/// A callback takes either the device's handle or the queue's.
enum class Scope { Device, Queue };

// The handle is a plain void*, so the compiler cannot notice a wrong scope: it has to match what
// the table entry passes.
Runtime& RuntimeOf(Scope scope, void* handle)
{
    return scope == Scope::Device ? Runtime::Of(handle) : RuntimeObject::RuntimeOf(handle);
}

template <Callback Name, Scope HandleScope>
HRESULT CreateContext(void* handle, CreateContextArgs* args)
{
    Runtime& runtime = RuntimeOf(HandleScope, handle);
    const ContextCreation creation{*args, *static_cast<const ContextPrivateData*>(args->privateData)};
    return runtime.Serve(Name, creation, [&] {
        // A number from NewHandle in the shape of a pointer; it is not an address to follow.
        args->context = reinterpret_cast<KernelContextHandle>(uintptr_t{runtime.NewHandle()});
        // Both the set and the scheduler must know the context, and DestroyContext takes it out of
        // both.
        runtime.contexts.insert(args->context);
        runtime.Scheduler().AddContext(args->context);
        if (HandleScope == Scope::Queue) {
            static_cast<RuntimeObject*>(handle)->context = args->context;
        }
        return S_OK;
    });
}

template <Callback Name, Scope HandleScope>
HRESULT DestroyContext(void* handle, const DestroyContextArgs* args)
{
    Runtime& runtime = RuntimeOf(HandleScope, handle);
    return runtime.ServeRelease(Name, *args, [&] {
        // The result is the number of entries removed, so 0 means a context that was never created
        // or is already gone.
        if (runtime.contexts.erase(args->context) == 0) {
            Violation("a context that does not exist is destroyed");
        }
        runtime.Scheduler().RemoveContext(args->context);
    });
}

template <Callback Name, Scope HandleScope>
HRESULT CreateHwQueue(void* handle, CreateHwQueueArgs* args)
{
    Runtime& runtime = RuntimeOf(HandleScope, handle);
    return runtime.Serve(Name, *args, [&] {
        // The scheduler ties the new queue to this context, which is how ContextOf can find it
        // later.
        args->hwQueue = runtime.Scheduler().AddHardwareQueue(args->context);
        return S_OK;
    });
}

HRESULT CreateSynchronizationObject(RuntimeDeviceHandle device, CreateSynchronizationObjectArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::CreateSynchronizationObject, *args, [&] {
        args->object = runtime.NewHandle();
        // The driver can read the fence's value straight through this address, so the entry must
        // not move within fences while the fence is in use.
        uint64_t* const value = &(runtime.fences[args->object] = {args->initialValue}).value;
        args->valueAddress = runtime.fencesWithoutCpuAddress ? nullptr : value;
        return S_OK;
    });
}

// Lets Submit and UseFence treat both kinds of target alike: a context is its own answer, a
// hardware queue is looked up in the scheduler.
KernelContextHandle ContextOf(Runtime&, KernelContextHandle context)
{
    return context;
}

KernelContextHandle ContextOf(Runtime& runtime, HardwareQueueHandle hwQueue)
{
    return runtime.Scheduler().ContextOf(hwQueue);
}

template <class T>
std::vector<T> Copied(uint64_t address, uint32_t count)
{
    // Addresses arrive as integers. Zero gives an empty list whatever the count; otherwise the
    // elements are copied, so the result no longer depends on the driver's array.
    const T* first = reinterpret_cast<const T*>(address);
    return first ? std::vector<T>(first, first + count) : std::vector<T>{};
}

/// The marker words have the same meaning on both paths.
ReportedMarkers MarkersOf(uint32_t version, uint32_t sequence, uint32_t word, uint32_t count, uint64_t array)
{
    ReportedMarkers markers{.version = version, .sequence = sequence};
    // In version 3 word is the number of lists, each with its own ids, and count goes unread: a
    // word of 2 reads two records, and listMarkers[1] belongs to lists[1]. In version 1 word is
    // kept as markerHigh and count is the number of ids. Other versions keep just the version and
    // the sequence.
    if (version == 3) {
        markers.lists = Copied<QueueMarkerRecord>(array, word);
        for (const QueueMarkerRecord& list : markers.lists) {
            markers.listMarkers.push_back(Copied<uint32_t>(list.markerIds, list.markerCount));
        }
    } else if (version == 1) {
        markers.markerHigh = word;
        markers.markerIds = Copied<uint32_t>(array, count);
    }
    return markers;
}

ReportedMarkers MarkersOf(const SubmitCommandArgs& args)
{
    ReportedMarkers markers =
        MarkersOf(args.markerVersion, args.markerSequence, args.markerWord, args.markerCount, args.markerArray);
    markers.timestampHandles = Copied<KernelHandle>(args.timestampHandles, args.timestampHandleCount);
    return markers;
}

// The markers of this path come separately, through ReportHwQueueMarkers. The overload lets Submit
// call MarkersOf for both argument types.
ReportedMarkers MarkersOf(const SubmitCommandToHwQueueArgs&)
{
    return {};
}

HRESULT ReportHwQueueMarkers(RuntimeDeviceHandle device, const HwQueueMarkerArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    HwQueueMarkers logged{
        args->hwQueue, args->progressFenceValue, args->recordSize,
        MarkersOf(args->version, args->sequence, args->markerWord, args->markerCount, args->markerArray)};
    // One count covers both arrays, so address i goes with size i.
    logged.markers.timestampAddresses = Copied<uint64_t>(args->timestampAddresses, args->timestampBufferCount);
    logged.markers.timestampSizes = Copied<uint32_t>(args->timestampSizes, args->timestampBufferCount);
    return runtime.Serve(Callback::ReportHwQueueMarkers, logged, [] { return S_OK; });
}

template <class Args, class Target>
HRESULT Submit(RuntimeDeviceHandle device, Callback name, const Args& args, Target target, uint64_t progressFenceValue)
{
    Runtime& runtime = Runtime::Of(device);
    Submission logged{nullptr, args.commands, args.length, progressFenceValue, *args.privateData, MarkersOf(args)};
    return runtime.Serve(name, logged, [&] {
        if (args.privateDataSize != sizeof(SubmissionRecord) || args.length == 0) {
            Violation("a submission needs commands and its whole record");
        }
        // Resolved only here, which is why logged starts with a null context.
        logged.context = ContextOf(runtime, target);
        runtime.Scheduler().Submit(logged.context, args.commands);
        return S_OK;
    });
}

using FenceStep = void (GpuScheduler::*)(KernelContextHandle, KernelHandle, uint64_t);

// Waits and signals differ only in step, the GpuScheduler member to call, so they share the check
// and the record.
template <class Args, class Target>
HRESULT UseFence(RuntimeDeviceHandle device, Callback name, FenceStep step, const Args& args, Target target)
{
    Runtime& runtime = Runtime::Of(device);
    FenceOperation logged{nullptr, *args.objects, *args.values};
    return runtime.Serve(name, logged, [&] {
        // A refused call returns before the scheduler is touched, and its record keeps the null
        // context.
        if (args.count != 1 || !runtime.fences.contains(logged.fence)) {
            Violation("a wait or signal must name one fence that exists");
            return E_INVALIDARG;
        }
        logged.context = ContextOf(runtime, target);
        (runtime.Scheduler().*step)(logged.context, logged.fence, logged.value);
        return S_OK;
    });
}

HRESULT UpdateGpuVirtualAddress(RuntimeDeviceHandle device, const UpdateGpuVirtualAddressArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    const StandInScope scope;
    const PageTableWork work{{args->context, args->fence, args->fenceValue},
                             {args->updates, args->updates + args->count}};
    return runtime.Serve(Callback::UpdateGpuVirtualAddress, work, [&] {
        // The context goes only into the record; the scheduler gets the fence, its value and the
        // updates.
        runtime.Scheduler().UpdatePageTables(args->fence, args->fenceValue, work.updates);
        return S_OK;
    });
}

/// The one context or hardware queue of a call that could name several.
template <class Target>
Target OnlyOne(const Target* targets, uint32_t count)
{
    // The driver passes an array, but one target is the rule: a count of 0 is a violation just
    // like a count of 2.
    if (count != 1) {
        Violation("work is broadcast to " + std::to_string(count) + " contexts");
    }
    return *targets;
}

void InstallLegacyPath(KernelThunkTable& thunks)
{
    using namespace KernelThunk;
    thunks.Set<pfnSubmitCommandCb>([](RuntimeDeviceHandle device, const SubmitCommandArgs* args) {
        // The legacy arguments bring no progress fence value, so the record gets 0.
        return Submit(device, Callback::Submit, *args, OnlyOne(args->contexts, args->contextCount), 0);
    });
    thunks.Set<pfnWaitForSynchronizationObjectFromGpuCb>([](RuntimeDeviceHandle device, const auto* args) {
        return UseFence(device, Callback::WaitFromGpu, &GpuScheduler::Wait, *args, args->target);
    });
    thunks.Set<pfnSignalSynchronizationObjectFromGpu2Cb>([](RuntimeDeviceHandle device, const auto* args) {
        const KernelContextHandle context = OnlyOne(args->contexts, args->contextCount);
        return UseFence(device, Callback::SignalFromGpu, &GpuScheduler::Signal, *args, context);
    });
}

void InstallHardwareQueuePath(KernelThunkTable& thunks)
{
    using namespace KernelThunk;
    thunks.Set<pfnSubmitCommandToHwQueueCb>([](RuntimeDeviceHandle device, const auto* args) {
        // The hardware queue takes the place of the context as target, and the progress fence
        // value comes from the call itself.
        return Submit(device, Callback::SubmitToHwQueue, *args, args->hwQueue, args->progressFenceValue);
    });
    thunks.Set<pfnSubmitWaitForSyncObjectsToHwQueueCb>([](RuntimeDeviceHandle device, const auto* args) {
        return UseFence(device, Callback::WaitFromHwQueue, &GpuScheduler::Wait, *args, args->target);
    });
    thunks.Set<pfnReportHwQueueMarkersCb>(ReportHwQueueMarkers);
    thunks.Set<pfnSubmitSignalSyncObjectsToHwQueueCb>([](RuntimeDeviceHandle device, const auto* args) {
        const HardwareQueueHandle hwQueue = OnlyOne(args->hwQueues, args->hwQueueCount);
        return UseFence(device, Callback::SignalFromHwQueue, &GpuScheduler::Signal, *args, hwQueue);
    });
}

} // namespace

void InstallQueueCallbacks(Runtime& runtime)
{
    KernelThunkTable& thunks = runtime.kernelThunks;
    thunks.Set<KernelThunk::pfnCreateContextVirtualCb>(CreateContext<Callback::CreateContext, Scope::Device>);
    thunks.Set<KernelThunk::pfnDestroyContextCb>(DestroyContext<Callback::DestroyContext, Scope::Device>);
    thunks.Set<KernelThunk::pfnCreateHwQueueCb>(CreateHwQueue<Callback::CreateHwQueue, Scope::Device>);
    thunks.Set<KernelThunk::pfnCreateSynchronizationObject2Cb>(CreateSynchronizationObject);
    thunks.Set<KernelThunk::pfnUpdateGpuVirtualAddressCb>(UpdateGpuVirtualAddress);
    InstallLegacyPath(thunks);
    InstallHardwareQueuePath(thunks);

    CoreLayerTable& core = runtime.coreLayer;
    // These entries are called with the queue's handle, so CreateContext also notes the new
    // context in the queue's object.
    core.Set<CoreLayer::pfnCreateContextVirtualCb>(CreateContext<Callback::CoreCreateContext, Scope::Queue>);
    core.Set<CoreLayer::pfnDestroyContextCb>(DestroyContext<Callback::CoreDestroyContext, Scope::Queue>);
    core.Set<CoreLayer::pfnCreateHwQueueCb>(CreateHwQueue<Callback::CoreCreateHwQueue, Scope::Queue>);
    // Passed on as an error code through Report, not served under a Callback name.
    core.Set<CoreLayer::pfnSetCommandListErrorCb>(
        [](RuntimeCommandListHandle list, HRESULT code) { RuntimeObject::RuntimeOf(list).Report(code); });
    // The choice of table is handed over as a record; the empty lambda adds no work of its own.
    core.Set<CoreLayer::pfnSetCommandListDDITableCb>([](RuntimeCommandListHandle list, RuntimeTableHandle table) {
        RuntimeObject::RuntimeOf(list).ServeRelease(Callback::SetCommandListTable, ListTableChoice{list, table}, [] {});
    });
}

} // namespace NUVRA::sim
