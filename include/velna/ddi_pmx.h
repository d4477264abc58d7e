#pragma once

#include "velna/handles.h"
#include "velna/result.h"

#include <cstddef>
#include <cstdint>

// The entries of the performance-analysis tool interface. No table that the driver fills holds them.

namespace NUVRA {

/// The tool's callbacks. Each returns 0 when it worked.
namespace PmxCallback {
using QueryHeapInfo = uint32_t(uint32_t selector, void* output, void* block, uint32_t count);
using RegisterBuffer = uint32_t(const void* request, uint64_t* handle, uint64_t toolValue);
using CreateToolHandle = uint32_t(const void* request, uint64_t* handle);
using DestroyToolHandle = uint32_t(uint64_t handle);
using ReleaseHeapHandle = uint32_t(uint64_t handle);
using Notify = void(const void* record);
/// With the kind of the new list.
using ListCreated = void(const void* record, uint32_t listType);
using NotifyExecute = uint32_t(uint64_t toolHandle);
} // namespace PmxCallback

/// A notification: the tool's context and the object it is about.
struct PmxNotification {
    uint64_t toolContext;
    uint64_t object;
};

struct PmxCapability {
    uint32_t type; ///< 0: a 32-bit number; 3: a one-byte boolean.
    uint32_t reserved;
    uint8_t value[8];
};
static_assert(sizeof(PmxCapability) == 16);

struct PmxToolHandleArgs {
    uint64_t* handle;
    uint32_t mustBeZero;
};

struct PmxRemoveToolHandleArgs {
    uint64_t handle;
};

struct PmxToolCallbackArgs {
    uint32_t slot;
    uint64_t callback;
};

namespace DevicePmxSignature {
using Set64BitValueEnable = HRESULT(DeviceHandle, const uint64_t* value);
using ToolEntry = HRESULT(DeviceHandle, uint64_t ignored, const void* pointer);
using AddToolHandle = HRESULT(DeviceHandle, const PmxToolHandleArgs* args);
using RemoveToolHandle = HRESULT(DeviceHandle, const PmxRemoveToolHandleArgs* args);
using SetToolCallback = HRESULT(DeviceHandle, const PmxToolCallbackArgs* args);
using QueryToolCapability = HRESULT(DeviceHandle, uint32_t index, PmxCapability* capability);
} // namespace DevicePmxSignature

} // namespace NUVRA

namespace NUVRA {

using PmxQueryHeapHandle = Handle<class PmxQueryHeap>;

/// The tool's description of a query heap.
struct PmxQueryHeapArgs {
    PmxQueryHeapHandle* heap; ///< Receives the handle.
    uint32_t kind;            ///< 0: the tool sizes the buffer.
    uint32_t entryCount;
    uint64_t reserved[3];
};
static_assert(sizeof(PmxQueryHeapArgs) == 40);

struct PmxQueryHeapOperationArgs {
    uint64_t dataAddress;
    uint32_t size;
    uint32_t flags;
    uint32_t count;
};

/// What the tool is asked to do with a heap's queries.
struct PmxQueryHeapRequest {
    uint32_t operation;
    uint64_t toolHandle;
    uint32_t flags;
    uint32_t count;
    uint32_t size;
    uint64_t dataAddress;
};

namespace PmxCallback {
using QueryHeapOperation = uint32_t(const PmxQueryHeapRequest* request);
} // namespace PmxCallback

namespace QueuePmxSignature {
using SetToolHandle = HRESULT(CommandQueueHandle, const uint64_t* toolHandle);
} // namespace QueuePmxSignature

namespace DevicePmxSignature {
using Create = HRESULT(DeviceHandle, const PmxQueryHeapArgs* args);
using Destroy = HRESULT(DeviceHandle, PmxQueryHeapHandle heap);
using QueryHeapOperation = HRESULT(DeviceHandle, PmxQueryHeapHandle heap, PmxQueryHeapOperationArgs* operation);
} // namespace DevicePmxSignature

} // namespace NUVRA

namespace NUVRA {

/// What the tool is asked to size and write: 136 bytes, zero where nothing is set.
struct PmxCommandRecord {
    uint64_t deviceToolValue;
    uint32_t operation;
    uint32_t engine;
    uint64_t bufferValues[2];
    uint64_t reserved;
    uint64_t commands; ///< The CPU address at which the tool writes its commands.
    uint32_t size;
    uint32_t reserved2;
    std::byte payload[80];
};
static_assert(sizeof(PmxCommandRecord) == 136 && offsetof(PmxCommandRecord, commands) == 40 &&
              offsetof(PmxCommandRecord, payload) == 56);

struct PmxIssueData {
    uint32_t index;
};

struct PmxCopyData {
    PmxQueryHeapHandle source;
    PmxQueryHeapHandle destination;
    uint32_t values[3];
};

struct PmxMarkerData {
    std::byte bytes[72]; ///< The kind is the first 32 bits.
};

/// The start of a marker's bytes, for kind 0: the list's new marker value.
struct PmxValueMarker {
    uint32_t kind;
    uint32_t reserved;
    uint64_t value;
};
static_assert(offsetof(PmxValueMarker, value) == 8);

/// The start of a marker's bytes, for kinds 1 and 2. Kind 1 uses only the first field.
struct PmxFieldMarker {
    static constexpr uint32_t ComputeEngine = 4; ///< In `fields[1]`: the marker belongs on the GPGPU pipeline.

    uint32_t kind;
    uint32_t reserved;
    uint32_t fields[5];
    uint32_t last;
};
static_assert(offsetof(PmxFieldMarker, fields) == 8 && offsetof(PmxFieldMarker, last) == 28);

struct PmxOverrideData {
    uint32_t kind;
    uint8_t value;
};

/// The payloads of the command records, one for each operation, from byte 56 of the record.
struct PmxQueryPayload {
    uint64_t heapToolHandle;
    uint64_t reserved;
    uint32_t index;
    uint32_t reserved2;
    uint64_t markerValue;
    uint64_t reserved3[2];
    uint8_t begin;
    uint8_t reserved4[7];
};
static_assert(offsetof(PmxQueryPayload, index) == 72 - 56 && offsetof(PmxQueryPayload, markerValue) == 80 - 56 &&
              offsetof(PmxQueryPayload, begin) == 104 - 56);

struct PmxCopyPayload {
    uint64_t sourceToolHandle;
    uint64_t destinationToolHandle;
    uint64_t sourceBufferValues[2];
    uint64_t reserved;
    uint64_t destinationBufferValues[2];
    uint64_t reserved2;
    uint32_t values[3];
    uint32_t reserved3;
};
static_assert(offsetof(PmxCopyPayload, sourceBufferValues) == 72 - 56 &&
              offsetof(PmxCopyPayload, destinationBufferValues) == 96 - 56 &&
              offsetof(PmxCopyPayload, values) == 120 - 56);

/// The marker's address, aligned down to 128 bytes.
struct PmxAddressMarkerPayload {
    uint32_t address;

    static constexpr PmxAddressMarkerPayload Of(const PmxFieldMarker& marker) { return {marker.fields[0] & ~0x7Fu}; }
};

/// The low byte of each of the marker's fields, and its last field in units of 128.
struct PmxFieldMarkerPayload {
    uint8_t lowBytes[5];
    uint8_t reserved[3];
    uint32_t last;

    static constexpr PmxFieldMarkerPayload Of(const PmxFieldMarker& marker)
    {
        PmxFieldMarkerPayload payload{};
        for (size_t i = 0; i < 5; ++i) {
            payload.lowBytes[i] = static_cast<uint8_t>(marker.fields[i]);
        }
        payload.last = marker.last >> 7;
        return payload;
    }
};
static_assert(offsetof(PmxFieldMarkerPayload, last) == 64 - 56);

// Every byte of a payload is a field, so that a payload stored whole writes zero where nothing is set.
static_assert(sizeof(PmxQueryPayload) == 56 && sizeof(PmxCopyPayload) == 80 && sizeof(PmxFieldMarkerPayload) == 12);

namespace PmxCallback {
using SizeCommands = uint32_t(const PmxCommandRecord* record, uint64_t* size);
using WriteCommands = uint32_t(const PmxCommandRecord* record);
} // namespace PmxCallback

namespace ListPmxSignature {
using Query = void(CommandListHandle, PmxQueryHeapHandle heap, const PmxIssueData* data);
using QueryHeapCopy = void(CommandListHandle, const PmxCopyData* data);
using SetMarker = void(CommandListHandle, const PmxMarkerData* data);
using Override = void(CommandListHandle, const PmxOverrideData* data);
} // namespace ListPmxSignature

} // namespace NUVRA
