/*
 * Plays the runtime and the kernel for one device, and checks at the end that the driver gave
 * everything back. The constructor fills the callback tables; the lambdas set here capture nothing
 * and find their object through the device handle. Work that the driver queues waits until
 * somebody runs or cancels it, oldest first. Destruction cancels what still waits before it counts
 * leftovers.
 */
#include "sim/runtime/runtime.h"

#include "sim/common/violation.h"
#include "sim/runtime/driver_call.h"
#include "sim/runtime/gpu_scheduler.h"

#include <atomic>

namespace NUVRA::sim {
namespace {

void CheckNoneLeft(size_t count, const char* what)
{
    if (count != 0) {
        Violation("the device left " + std::to_string(count) + " " + what + " behind");
    }
}

} // namespace

Runtime::Runtime(const AdapterRecord& record)
    : memory(!record.Has(AdapterFlag::MappedGpuAddresses)), scheduler_(std::make_unique<GpuScheduler>(*this))
{
    coreLayer.Set<CoreLayer::pfnSetErrorCb>([](RuntimeDeviceHandle device, HRESULT code) { Of(device).Report(code); });
    coreLayer.Set<CoreLayer::pfnQueueBackgroundWorkCb>(
        [](RuntimeDeviceHandle device, void (*run)(void*), void (*cancel)(void*), void* context) {
            return Of(device).background.Queue(run, cancel, context);
        });
    InstallMemoryCallbacks(*this);
    InstallAddressCallbacks(*this);
    InstallResidencyCallbacks(*this);
    InstallKernelCallbacks(*this);
    InstallQueueCallbacks(*this);
}

HRESULT BackgroundWork::Queue(void (*run)(void*), void (*cancel)(void*), void* context)
{
    // `answer` is asked before mutex_ is taken, so it may itself call Pending or Queue. With any
    // code but S_OK the unit is neither stored nor counted.
    if (const HRESULT result = answer ? answer() : refuse ? E_FAIL : S_OK; result != S_OK) {
        return result;
    }
    const std::lock_guard lock(mutex_);
    units_.push_back({run, cancel, context});
    ++accepted_;
    return S_OK;
}

bool BackgroundWork::Take(void (*Unit::*which)(void*))
{
    std::unique_lock lock(mutex_);
    if (units_.empty()) {
        return false;
    }
    const Unit unit = units_.front();
    units_.pop_front();
    // The copied unit runs unlocked, because it may queue more work and mutex_ cannot be locked
    // twice by one thread.
    lock.unlock();
    (unit.*which)(unit.context);
    return true;
}

size_t BackgroundWork::RunAll()
{
    size_t count = 0;
    while (RunOne()) {
        ++count;
    }
    return count;
}

size_t BackgroundWork::Accepted() const
{
    const std::lock_guard lock(mutex_);
    return accepted_;
}

size_t BackgroundWork::Pending() const
{
    const std::lock_guard lock(mutex_);
    return units_.size();
}

Runtime::~Runtime()
{
    // The work that it accepted and never ran is cancelled as it goes, whether or not the device is still there.
    while (background.CancelOne()) {
    }
    // Counted only after the cancelling, since a cancelled unit may still give something back.
    CheckNoneLeft(memory.Live().size(), "allocations");
    CheckNoneLeft(reservedRanges.size(), "GPU ranges");
    CheckNoneLeft(paging.queue != 0, "paging queues");
    CheckNoneLeft(fences.size(), "fences");
    CheckNoneLeft(contexts.size(), "contexts");
}

uint64_t Runtime::IssuePagingFence()
{
    ++paging.lastIssued;
    // `pending_` comes from the Serve call around this one, so this belongs inside its `work`.
    // After 4, the value 5 is issued: the fence reads 5 at once, or keeps its old value if the
    // answer is E_PENDING or `lags` is set.
    if (!pending_ && !paging.lags) {
        std::atomic_ref(fences.at(paging.fence).value).store(paging.lastIssued);
    }
    return paging.lastIssued;
}

void Runtime::Report(HRESULT code)
{
    const StandInScope scope;
    const std::lock_guard lock(mutex_);
    errors.push_back(code);
    NoteReportedError(code);
}

} // namespace NUVRA::sim
