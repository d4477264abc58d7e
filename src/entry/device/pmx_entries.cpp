#include "entry/pmx_entries.h"

#include "base/bytes.h"
#include "diagnostics/pmx_query_heap.h"
#include "entry/device.h"

#include <array>
#include <cstring>
#include <memory>

namespace NUVRA::DdiDevicePMX::Body {
namespace {

PmxInterface& Armed(Device& device)
{
    PmxInterface& pmx = device.Pmx();
    Require(pmx.active != 0, E_ACCESSDENIED);
    return pmx;
}

struct Capability {
    uint32_t type;
    uint64_t value;
};

constexpr uint32_t Number = 0;
constexpr uint32_t Boolean = 3;

constexpr std::array<Capability, 9> Capabilities{{
    {Number, 256},
    {Number, 1},
    {Number, 0},
    {Number, 2},
    {Boolean, true},
    {Boolean, false},
    {Boolean, true},
    {Boolean, true},
    {Boolean, true},
}};

} // namespace

HRESULT Set64BitValueEnable(Device& device, const uint64_t* value)
{
    PmxInterface& pmx = device.Pmx();
    Require(value != nullptr);
    Require(pmx.available != 0, E_ACCESSDENIED);
    pmx.toolContext = *value;
    pmx.active = 1;
    return S_OK;
}

HRESULT ToolEntry(Device& device, uint64_t, const void* pointer)
{
    Armed(device);
    Require(pointer != nullptr);
    return S_OK;
}

HRESULT AddToolHandle(Device& device, const PmxToolHandleArgs* args)
{
    PmxInterface& pmx = Armed(device);
    Require(args != nullptr && args->mustBeZero == 0 && args->handle != nullptr);
    *args->handle = pmx.AddToolHandle();
    return S_OK;
}

HRESULT RemoveToolHandle(Device& device, const PmxRemoveToolHandleArgs* args)
{
    PmxInterface& pmx = Armed(device);
    pmx.RemoveToolHandle(Required(args).handle);
    return S_OK;
}

HRESULT SetToolCallback(Device& device, const PmxToolCallbackArgs* args)
{
    PmxInterface& pmx = Armed(device);
    const PmxToolCallbackArgs& callback = Required(args);
    Require(callback.slot <= 4);
    auto* const function = reinterpret_cast<PmxCallback::Notify*>(callback.callback);
    switch (callback.slot) {
    case 1: pmx.onCommandListCreated = reinterpret_cast<PmxCallback::ListCreated*>(callback.callback); break;
    case 2: pmx.onCommandQueueCreated = function; break;
    case 4: pmx.onObjectDestroyed = function; break;
    default: break;
    }
    return S_OK;
}

HRESULT QueryToolCapability(Device& device, uint32_t index, PmxCapability* capability)
{
    Armed(device);
    Require(capability != nullptr && index < Capabilities.size());
    capability->type = Capabilities[index].type;
    const uint32_t value = Low32(Capabilities[index].value);
    std::memcpy(capability->value, &value, Capabilities[index].type == Boolean ? 1 : sizeof value);
    return S_OK;
}

HRESULT Create(Device& device, const PmxQueryHeapArgs* args)
{
    PmxInterface& pmx = Armed(device);
    Require(args != nullptr && args->heap != nullptr && args->kind == 0);
    auto block = std::make_unique<DriverHandleRecord>();
    *args->heap = PmxQueryHeapHandle{block.get()};
    try {
        block->object = new PmxQueryHeap(device.Memory(), pmx, *args);
    } catch (...) {
        // The block goes with the failed heap, so the slot must not keep pointing at it.
        *args->heap = {};
        throw;
    }
    static_cast<void>(block.release());
    return S_OK;
}

HRESULT Destroy(Device& device, PmxQueryHeapHandle handle)
{
    PmxInterface& pmx = Armed(device);
    PmxQueryHeap& heap = ObjectOf(handle);
    if (heap.Kind() == 0 && pmx.releaseHeapHandle != nullptr) {
        pmx.releaseHeapHandle(heap.toolHandle);
        heap.toolHandle = 0;
    }
    delete &heap;
    delete handle.record;
    return S_OK;
}

HRESULT QueryHeapOperation(Device& device, PmxQueryHeapHandle handle, PmxQueryHeapOperationArgs* operation)
{
    PmxInterface& pmx = Armed(device);
    Require(operation != nullptr);
    const PmxQueryHeap& heap = ObjectOf(handle);
    if (operation->dataAddress == 0) {
        operation->count = 1;
        operation->size = heap.QueryDataSize();
        return S_OK;
    }
    if (operation->count == 0) {
        return S_OK;
    }
    Require(operation->size / operation->count == heap.QueryDataSize());
    constexpr uint32_t QueryRequest = 20000;
    const PmxQueryHeapRequest request{QueryRequest,     heap.toolHandle, operation->flags,
                                      operation->count, operation->size, operation->dataAddress};
    Require(pmx.queryHeapOperation != nullptr && pmx.queryHeapOperation(&request) == 0, E_FAIL);
    return S_OK;
}

} // namespace NUVRA::DdiDevicePMX::Body
