#pragma once

#include "sim/common/faults.h"
#include "sim/runtime/call_log.h"
#include "sim/runtime/shader_cache.h"
#include "sim/runtime/video_memory.h"

#include <velna/runtime_callbacks.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

namespace NUVRA::sim {

class GpuScheduler;

/// The work that the driver has handed the runtime for its own threads. A test drains it.
class BackgroundWork {
public:
    /// Runs or cancels the oldest unit; false when there is none.
    bool RunOne() { return Take(&Unit::run); }
    bool CancelOne() { return Take(&Unit::cancel); }
    /// Until nothing is left, also what the units queue while they run.
    size_t RunAll();

    /// How many units were handed over; refused ones do not count.
    size_t Accepted() const;
    size_t Pending() const;

    /// From now on every unit is refused with E_FAIL.
    std::atomic<bool> refuse = false;
    /// When set, it gives the answer to each unit, in place of `refuse`. It runs with no lock held.
    std::function<HRESULT()> answer;

    HRESULT Queue(void (*run)(void*), void (*cancel)(void*), void* context);

private:
    struct Unit {
        void (*run)(void*);
        void (*cancel)(void*);
        void* context;
    };
    bool Take(void (*Unit::*which)(void*));

    mutable std::mutex mutex_;
    std::deque<Unit> units_;
    size_t accepted_ = 0;
};

/// A synchronisation object whose value the CPU can read.
struct Fence {
    uint64_t value = 0;
};

struct PagingState {
    KernelHandle queue = 0;
    KernelHandle fence = 0;
    uint64_t lastIssued = 0;
    /// Paging work succeeds without E_PENDING, but its fence is not reached before somebody waits for it.
    bool lags = false;
};

/// The runtime and the kernel driver, as one device sees them. Its address is the device's runtime handle. Whatever
/// the driver has not given back when it is destroyed is a violation.
class Runtime {
public:
    explicit Runtime(const AdapterRecord& record);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime& Of(RuntimeDeviceHandle device) { return *static_cast<Runtime*>(device); }

    KernelThunkTable kernelThunks;
    CoreLayerTable coreLayer;

    CallLog log;
    VideoMemory memory;
    PagingState paging;
    std::map<KernelHandle, Fence> fences;
    std::set<KernelContextHandle> contexts;
    ShaderCache* shaderCache = nullptr;
    BackgroundWork background;
    /// The sizes of the GPU ranges that the driver has to free, by address.
    std::map<uint64_t, uint64_t> reservedRanges;

    /// Every code that the device or one of its command lists has reported.
    std::vector<HRESULT> errors;

    /// Monitored fences come without a CPU address for their value, as from a runtime that maps none.
    bool fencesWithoutCpuAddress = false;

    /// Plays the kernel driver's part in an escape.
    std::function<void(std::span<std::byte> privateData)> onEscape;

    GpuScheduler& Scheduler() const { return *scheduler_; }

    KernelHandle NewHandle() { return ++lastHandle_; }

    /// The fence value of the paging work that the running callback does.
    uint64_t IssuePagingFence();

    /// The frame of a callback: takes the lock, looks up the answer, does `work` unless that is a failure, and logs
    /// `args`. Each call is a fault point.
    template <class Args, class Work>
    HRESULT Serve(Callback callback, const Args& args, Work work)
    {
        const StandInScope scope;
        const std::lock_guard lock(mutex_);
        HRESULT answer = Faults::Strike() ? E_OUTOFMEMORY : log.NextAnswer(callback);
        pending_ = answer == E_PENDING;
        if (pending_ || !Failed(answer)) {
            const HRESULT result = work();
            answer = result == S_OK ? answer : result;
        }
        log.Add(callback, args);
        return answer;
    }

    /// The frame of a callback that releases something, which it does whatever it answers.
    template <class Args, class Work>
    HRESULT ServeRelease(Callback callback, const Args& args, Work work)
    {
        const StandInScope scope;
        const std::lock_guard lock(mutex_);
        work();
        log.Add(callback, args);
        return log.NextAnswer(callback);
    }

    /// What a set-error callback does.
    void Report(HRESULT code);

private:
    std::recursive_mutex mutex_;
    KernelHandle lastHandle_ = 0x100;
    bool pending_ = false;
    std::unique_ptr<GpuScheduler> scheduler_;
};

// Each group of callbacks puts itself into the tables.
void InstallMemoryCallbacks(Runtime& runtime);
void InstallAddressCallbacks(Runtime& runtime);
void InstallResidencyCallbacks(Runtime& runtime);
void InstallKernelCallbacks(Runtime& runtime);
void InstallQueueCallbacks(Runtime& runtime);

/// Gives a reserved resource its GPU range, takes it away or maps its tiles, when that is what an escape asks for.
void ServePageTableEscape(Runtime& runtime, std::span<const std::byte> privateData);

/// What the log keeps of a wait on the CPU.
struct CpuWait {
    KernelHandle fence;
    uint64_t value;
};

/// What the log keeps of an escape.
struct Escape {
    void* firstArgument;
    EscapeArgs args;
    std::vector<std::byte> privateData;
};

/// What the log keeps of a context's creation.
struct ContextCreation {
    CreateContextArgs args;
    ContextPrivateData privateData;
};

} // namespace NUVRA::sim
