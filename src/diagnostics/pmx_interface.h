#pragma once

#include <velna/ddi_pmx.h>

#include <vector>

namespace NUVRA {

/// A device's side of the performance-analysis tool interface. Only the tool entries change it, and nothing arms
/// it, so none of its callbacks is ever called.
struct PmxInterface {
    void* device = nullptr;
    uint64_t creationValue = 0;
    uint64_t toolContext = 0;
    /// Non-zero once armed: the gate of the entries.
    uint32_t active = 0;
    /// Non-zero when the interface may be armed.
    uint32_t available = 0;

    PmxCallback::SizeCommands* sizeCommands = nullptr;
    PmxCallback::WriteCommands* writeCommands = nullptr;
    PmxCallback::QueryHeapInfo* queryHeapInfo = nullptr;
    PmxCallback::RegisterBuffer* registerBuffer = nullptr;
    PmxCallback::ReleaseHeapHandle* releaseHeapHandle = nullptr;
    PmxCallback::CreateToolHandle* createToolHandle = nullptr;
    PmxCallback::DestroyToolHandle* destroyToolHandle = nullptr;
    PmxCallback::NotifyExecute* notifyExecute = nullptr;
    PmxCallback::QueryHeapOperation* queryHeapOperation = nullptr;
    /// First in every request to the tool.
    uint64_t deviceToolValue = 0;
    std::vector<uint64_t> toolHandles;

    PmxCallback::ListCreated* onCommandListCreated = nullptr;
    PmxCallback::Notify* onCommandQueueCreated = nullptr;
    PmxCallback::Notify* onObjectDestroyed = nullptr;

    /// Asks the tool for a handle and keeps it. Throws E_FAIL when the tool gives none.
    uint64_t AddToolHandle();
    /// A handle that is not kept is left alone. Throws E_FAIL when the tool fails to end it.
    void RemoveToolHandle(uint64_t handle);

    /// A queue's tool handle that the tool has ended is forgotten; one it knows is told of the submission. Throws
    /// E_FAIL when the tool fails.
    void OnExecuteCommandLists(uint64_t& queueToolHandle) const;

    /// Tells the tool of `object`, while the interface is armed.
    template <class... Details>
    void Notify(void (*callback)(const void*, Details...), uint64_t object, Details... details) const
    {
        if (active != 0 && callback != nullptr) {
            const PmxNotification record{toolContext, object};
            callback(&record, details...);
        }
    }
};

} // namespace NUVRA
