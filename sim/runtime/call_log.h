#pragma once

#include <velna/result.h>

#include <any>
#include <cstddef>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace NUVRA::sim {

enum class Callback {
    KernelAllocate,
    CoreAllocate,
    KernelDeallocate,
    CoreDeallocate,
    MapGpuVirtualAddress,
    MakeResident,
    Lock,
    Unlock,
    KernelEvict,
    UpdateAllocationProperty,
    ReserveGpuVirtualAddress,
    FreeGpuVirtualAddress,

    CoreMakeResident,
    CoreEvict,
    Offer,
    Reclaim,

    CreatePagingQueue,
    DestroyPagingQueue,
    WaitFromCpu,
    DestroySynchronizationObject,

    CreateContext,
    CoreCreateContext,
    DestroyContext,
    CoreDestroyContext,
    CreateHwQueue,
    CoreCreateHwQueue,
    CreateSynchronizationObject,
    Submit,
    WaitFromGpu,
    SignalFromGpu,
    SubmitToHwQueue,
    WaitFromHwQueue,
    SignalFromHwQueue,
    ReportHwQueueMarkers,
    UpdateGpuVirtualAddress,
    SetCommandListTable,

    Escape,
    SetDisplayMode,
};

/// What the driver asked of the runtime, and what the runtime is to answer.
class CallLog {
public:
    bool enabled = true;

    /// The next calls of `callback` get these answers. After a failure nothing is done, except by a callback that
    /// releases something. After E_PENDING the work is done, but its paging fence is not reached before a wait.
    void Answer(Callback callback, std::initializer_list<HRESULT> answers);
    void Answer(Callback callback, std::span<const HRESULT> answers);
    HRESULT NextAnswer(Callback callback);

    template <class Args>
    void Add(Callback callback, const Args& args)
    {
        if (enabled) {
            calls_.push_back(callback);
            args_.emplace_back(args);
        }
    }

    void Clear();

    const std::vector<Callback>& Calls() const { return calls_; }
    std::size_t Count(Callback callback) const;

    /// The arguments of each call of `callback`, as they stood when it returned.
    template <class Args>
    std::vector<Args> ArgsOf(Callback callback) const
    {
        std::vector<Args> found;
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            if (calls_[i] == callback) {
                found.push_back(std::any_cast<const Args&>(args_[i]));
            }
        }
        return found;
    }

private:
    std::vector<Callback> calls_;
    std::vector<std::any> args_;
    std::map<Callback, std::deque<HRESULT>> answers_;
};

} // namespace NUVRA::sim
