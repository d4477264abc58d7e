#include "memory/residency.h"

#include "base/exception.h"
#include "memory/memory_context.h"
#include "memory/page_table_manager.h"

#include <algorithm>

namespace NUVRA {
namespace {

struct ResidencyBatch {
    static constexpr uint32_t Capacity = 16;

    uint32_t count = 0;
    std::array<KernelHandle, Capacity> handles;
    std::array<const RlaResourceInfo*, Capacity> infos;
    std::array<uint32_t, Capacity> positions; ///< Of the objects, in the application's array.

    void Add(const GpuAllocation& allocation, uint32_t position)
    {
        handles[count] = allocation.handle;
        infos[count] = allocation.rlaInfo;
        positions[count++] = position;
    }
};

HRESULT Checked(HRESULT answer)
{
    Require(answer == S_OK || answer == E_PENDING, answer);
    return answer;
}

void Notify(const MemoryContext& memory, const RlaResidencyNotice& notice)
{
    memory.Rla().Context().NotifyResidency(&notice);
}

/// Keeps a call's outputs up to date, so that one wait covers all of its batches.
class PagingWait {
public:
    PagingWait(uint64_t* fenceOutput, uint32_t& pendingOutput)
        : fenceOutput_(fenceOutput), pendingOutput_(pendingOutput)
    {}

    void Add(HRESULT answer, uint64_t fence)
    {
        if (answer == E_PENDING) {
            highestFence_ = std::max(highestFence_, fence);
            pendingOutput_ = 1;
            result_ = E_PENDING;
        }
        Required(fenceOutput_) = highestFence_;
    }

    HRESULT Result() const { return result_; }

private:
    uint64_t* const fenceOutput_;
    uint32_t& pendingOutput_;
    uint64_t highestFence_ = 0;
    HRESULT result_ = S_OK;
};

} // namespace

/// Returns the answer to the batch that the last object ended, if it ended one.
template <class Args, class Send>
HRESULT Residency::InBatches(const Args& args, Send send) const
{
    Require(args.objects || args.objectCount == 0);
    HRESULT answer = S_OK;
    ResidencyBatch batch;
    for (uint32_t position = 0; position < args.objectCount; ++position) {
        if (const GpuAllocation allocation = find_(args.objects[position]); allocation.handle != 0) {
            batch.Add(allocation, position);
        }
        answer = S_OK;
        if (batch.count == ResidencyBatch::Capacity || (batch.count != 0 && position + 1 == args.objectCount)) {
            answer = send(batch);
            batch.count = 0;
        }
    }
    return answer;
}

HRESULT Residency::MakeResident(MakeObjectsResidentArgs& args) const
{
    if (args.objectCount == 0) {
        return S_OK;
    }
    const uint64_t queue = Required(args.pagingQueues);
    Notify(memory_, {RlaResidencyOperation::MakeResidentStart, args.objectCount, nullptr, queue});

    PagingWait wait(args.pagingFence, args.pending);
    InBatches(args, [&](const ResidencyBatch& batch) {
        Notify(memory_, {RlaResidencyOperation::MakeResidentBatch, batch.count, batch.infos.data(), queue});
        CoreMakeResidentArgs request{{.count = batch.count, .allocations = batch.handles.data(), .flags = args.flags}};
        const HRESULT answer = Checked(memory_.Callbacks().Core<CoreLayer::pfnMakeResidentCb>(queue, &request));
        wait.Add(answer, request.pagingFence);
        return answer;
    });
    return wait.Result();
}

HRESULT Residency::Evict(const EvictObjectsArgs& args) const
{
    if (args.objectCount == 0) {
        return S_OK;
    }
    Notify(memory_, {RlaResidencyOperation::EvictStart, args.objectCount});

    return InBatches(args, [&](const ResidencyBatch& batch) {
        pageTables_.Rla().PrepareEviction(nullptr, 0);
        Notify(memory_, {RlaResidencyOperation::EvictBatch, batch.count, batch.infos.data()});
        EvictArgs request{batch.count, batch.handles.data(), args.flags};
        return Checked(memory_.Callbacks().Core<CoreLayer::pfnEvictCb>(&request));
    });
}

HRESULT Residency::Offer(const OfferObjectsArgs& args) const
{
    return InBatches(args, [&](const ResidencyBatch& batch) {
        const OfferArgs request{batch.count, batch.handles.data(), args.priority};
        return Checked(memory_.Callbacks().Core<CoreLayer::pfnOfferAllocationsCb>(&request));
    });
}

void Residency::Reclaim(ReclaimObjectsArgs& args) const
{
    PagingWait wait(args.pagingFence, args.pending);
    InBatches(args, [&](const ResidencyBatch& batch) {
        std::array<uint32_t, ResidencyBatch::Capacity> results{};
        ReclaimArgs request{batch.count, batch.handles.data(), results.data()};
        const HRESULT answer = Checked(
            memory_.Callbacks().Core<CoreLayer::pfnReclaimAllocationsCb>(Required(args.pagingQueues), &request));
        wait.Add(answer, request.pagingFence);
        for (uint32_t i = 0; args.results && i < batch.count; ++i) {
            args.results[batch.positions[i]] = results[i];
        }
        return answer;
    });
}

} // namespace NUVRA
