/*
 * Stands in for the kernel callbacks that a driver uses for paging queues, CPU waits, fence
 * destruction, escapes and display modes. Each callback finds its Runtime from the device handle
 * and passes its arguments and a lambda with the actual work to Serve or ServeRelease. They share
 * the runtime's fence map and paging state, and InstallKernelCallbacks puts them into the thunk
 * table.
 */
#include "sim/common/violation.h"
#include "sim/runtime/runtime.h"

#include <atomic>

namespace NUVRA::sim {
namespace {

HRESULT CreatePagingQueue(RuntimeDeviceHandle device, CreatePagingQueueArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::CreatePagingQueue, *args, [&] {
        // The runtime remembers one paging queue and one paging fence; the other callbacks
        // recognize the paging fence by this handle.
        args->pagingQueue = runtime.paging.queue = runtime.NewHandle();
        args->fence = runtime.paging.fence = runtime.NewHandle();
        // Indexing creates the fence's entry. The driver gets the address of the value itself, so
        // the entry must stay in place until the queue is destroyed.
        args->fenceValueAddress = &runtime.fences[args->fence].value;
        return S_OK;
    });
}

HRESULT DestroyPagingQueue(RuntimeDeviceHandle device, const DestroyPagingQueueArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Callback::DestroyPagingQueue, *args, [&] {
        if (args->pagingQueue != runtime.paging.queue) {
            Violation("no paging queue has the handle " + Hex(args->pagingQueue));
        }
        // The fence has to be erased first, because resetting the paging state forgets its handle.
        runtime.fences.erase(runtime.paging.fence);
        runtime.paging = {};
    });
}

HRESULT WaitFromCpu(RuntimeDeviceHandle device, const WaitFromCpuArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    // Reads the first fence and value of the arrays, so both need at least one element.
    const CpuWait wait{args->objects[0], args->values[0]};
    return runtime.Serve(Callback::WaitFromCpu, wait, [&] {
        const std::atomic_ref value(runtime.fences.at(wait.fence).value);
        // Issued paging work counts as done by the time anyone waits for it. With 9 as the last
        // issued value, a wait for 9 succeeds and a wait for 10 is a violation.
        if (wait.fence == runtime.paging.fence) {
            value = runtime.paging.lastIssued;
        }
        // Nothing blocks here: a value that has not been reached is reported instead of hanging
        // the test.
        if (value < wait.value) {
            Violation("the CPU would wait for ever for fence " + Hex(wait.fence));
        }
        return S_OK;
    });
}

HRESULT DestroySynchronizationObject(RuntimeDeviceHandle device, const DestroySynchronizationObjectArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Callback::DestroySynchronizationObject, *args, [&] {
        // Erasing returns the number of entries removed, so 0 means that the handle is unknown or
        // was destroyed before.
        if (runtime.fences.erase(args->object) == 0) {
            Violation("no fence has the handle " + Hex(args->object));
        }
    });
}

HRESULT ServeEscape(void* firstArgument, const EscapeArgs* args)
{
    Runtime& runtime = Runtime::Of(args->device);
    const StandInScope scope;
    // The span covers the driver's own buffer and is writable, so answers written into it reach
    // the driver directly.
    const std::span privateData(static_cast<std::byte*>(args->privateData), args->privateDataSize);
    const Escape escape{firstArgument, *args, {privateData.begin(), privateData.end()}};
    return runtime.Serve(Callback::Escape, escape, [&] {
        // Page-table requests are served before the optional hook, which therefore sees the buffer
        // as they left it.
        ServePageTableEscape(runtime, privateData);
        if (runtime.onEscape) {
            runtime.onEscape(privateData);
        }
        return S_OK;
    });
}

HRESULT SetDisplayMode(RuntimeDeviceHandle device, SetDisplayModeArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    // The mode is accepted only if the runtime's memory knows the primary allocation.
    return runtime.Serve(Callback::SetDisplayMode, *args,
                         [&] { return runtime.memory.Find(args->primaryAllocation) ? S_OK : E_INVALIDARG; });
}

} // namespace

// Sets only the slots named here and leaves the rest of the table as it was.
void InstallKernelCallbacks(Runtime& runtime)
{
    KernelThunkTable& thunks = runtime.kernelThunks;
    thunks.Set<KernelThunk::pfnCreatePagingQueueCb>(CreatePagingQueue);
    thunks.Set<KernelThunk::pfnDestroyPagingQueueCb>(DestroyPagingQueue);
    thunks.Set<KernelThunk::pfnWaitForSynchronizationObjectFromCpuCb>(WaitFromCpu);
    thunks.Set<KernelThunk::pfnDestroySynchronizationObjectCb>(DestroySynchronizationObject);
    thunks.Set<KernelThunk::pfnEscapeCb>(ServeEscape);
    thunks.Set<KernelThunk::pfnSetDisplayModeCb>(SetDisplayMode);
}

} // namespace NUVRA::sim
