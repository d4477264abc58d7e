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
    InstallMemoryCallbacks(*this);
    InstallAddressCallbacks(*this);
    InstallResidencyCallbacks(*this);
    InstallKernelCallbacks(*this);
    InstallQueueCallbacks(*this);
}

Runtime::~Runtime()
{
    CheckNoneLeft(memory.Live().size(), "allocations");
    CheckNoneLeft(reservedRanges.size(), "GPU ranges");
    CheckNoneLeft(paging.queue != 0, "paging queues");
    CheckNoneLeft(fences.size(), "fences");
    CheckNoneLeft(contexts.size(), "contexts");
}

uint64_t Runtime::IssuePagingFence()
{
    ++paging.lastIssued;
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
