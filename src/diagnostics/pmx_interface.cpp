/*
 * Keeps the list of tool handles in step with the tool's callbacks, where a result of 0 means
 * success. Submissions are reported only for queues whose handle is on that list.
 */
#include "diagnostics/pmx_interface.h"

#include "base/exception.h"

#include <algorithm>

namespace NUVRA {
namespace {

constexpr uint32_t ToolHandleRequest = 30000;

struct HandleRequest {
    uint64_t toolValue;
    uint32_t kind;
};

} // namespace

uint64_t PmxInterface::AddToolHandle()
{
    const HandleRequest request{deviceToolValue, ToolHandleRequest};
    uint64_t handle = 0;
    Require(createToolHandle != nullptr && createToolHandle(&request, &handle) == 0, E_FAIL);
    toolHandles.push_back(handle);
    return handle;
}

void PmxInterface::RemoveToolHandle(uint64_t handle)
{
    if (handle == 0) {
        return;
    }
    const auto found = std::ranges::find(toolHandles, handle);
    if (found == toolHandles.end()) {
        return;
    }
    // Erased before the tool is called, so the handle is forgotten even when the call below
    // throws.
    toolHandles.erase(found);
    Require(destroyToolHandle != nullptr && destroyToolHandle(handle) == 0, E_FAIL);
}

void PmxInterface::OnExecuteCommandLists(uint64_t& queueToolHandle) const
{
    // With no handles kept, the queue's value stays untouched; only a non-empty list can clear it.
    if (toolHandles.empty()) {
        return;
    }
    if (std::ranges::find(toolHandles, queueToolHandle) == toolHandles.end()) {
        queueToolHandle = 0;
        return;
    }
    Require(notifyExecute != nullptr && notifyExecute(queueToolHandle) == 0, E_FAIL);
}

} // namespace NUVRA
