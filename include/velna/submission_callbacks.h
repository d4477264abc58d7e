#pragma once

#include <velna/runtime_callbacks.h>

// The callbacks through which a queue's work reaches the kernel driver. On the legacy path they name a kernel
// context, and otherwise its hardware queue.

namespace NUVRA {

using HardwareQueueHandle = uint64_t;

struct CreateSynchronizationObjectArgs {
    static constexpr uint32_t MonitoredFence = 5;
    static constexpr uint32_t NoGpuAccess = 0x80;

    uint32_t type;
    uint32_t flags;
    uint64_t initialValue;
    uint32_t engineAffinity;
    KernelHandle object;    ///< Out.
    uint64_t* valueAddress; ///< Out.
};

struct CreateHwQueueArgs {
    KernelContextHandle context;
    uint32_t flags;
    uint32_t privateDataSize;
    void* privateData;
    HardwareQueueHandle hwQueue; ///< Out.
    uint64_t progressFence[3];   ///< Out.
};

enum class SubmissionFlag : uint32_t { Commands = 0x4, ExtensionMarked = 0x800 };
void IsFlagEnum(SubmissionFlag);

/// The private data of every submission.
struct SubmissionRecord {
    static constexpr uint32_t OrdinaryWork = 0x00070842;
    static constexpr uint32_t MetaCommandWork = 0x00060842;

    uint32_t workload = OrdinaryWork;
    uint32_t unusedBeforeFlags = 0;
    Flags<SubmissionFlag> flags = SubmissionFlag::Commands;
    uint32_t unusedBeforeGranularity[4]{};
    uint32_t bufferGranularity = 0x2000;
    uint32_t unusedTail[38]{};
};
static_assert(sizeof(SubmissionRecord) == 184);
static_assert(offsetof(SubmissionRecord, flags) == 8 && offsetof(SubmissionRecord, bufferGranularity) == 28);

struct SubmitCommandArgs {
    uint64_t commands;
    uint32_t length;
    uint32_t flags;
    uint32_t contextCount;
    uint32_t unusedBeforeContexts;
    KernelContextHandle contexts[64];
    const SubmissionRecord* privateData;
    uint32_t privateDataSize;
    uint32_t unusedBeforeMarkers[17];
    /// 0 without markers. Version 3 lists every list of the call, version 1 the markers of one.
    uint32_t markerVersion;
    uint32_t markerSequence;
    uint32_t markerWord; ///< The record count, or the marker high word.
    uint32_t markerCount;
    uint32_t unusedBeforeMarkerArray[4];
    uint64_t markerArray; ///< The list records, or the marker ids.
    uint32_t unusedBeforeHandles[7];
    uint32_t timestampHandleCount;
    uint64_t timestampHandles;
    uint32_t unusedTail[2];
};
static_assert(sizeof(SubmitCommandArgs) == 704 && offsetof(SubmitCommandArgs, contexts) == 24);
static_assert(offsetof(SubmitCommandArgs, privateData) == 536 && offsetof(SubmitCommandArgs, markerVersion) == 616);
static_assert(offsetof(SubmitCommandArgs, markerArray) == 648 && offsetof(SubmitCommandArgs, timestampHandles) == 688);

/// What a submission says of one list of its call, in marker version 3.
struct QueueMarkerRecord {
    uint64_t runtimeList;
    uint32_t markerHigh;
    uint32_t markerCount;
    uint64_t markerIds;
};
static_assert(sizeof(QueueMarkerRecord) == 24);

/// The markers of a submission to a hardware queue, handed over just before it.
struct HwQueueMarkerArgs {
    HardwareQueueHandle hwQueue;
    uint64_t progressFenceValue; ///< That the submission will name.
    uint32_t timestampBufferCount;
    uint32_t unusedBeforeAddresses;
    uint64_t timestampAddresses;
    uint64_t timestampSizes;
    uint32_t recordSize; ///< 36.
    uint32_t version;
    uint32_t sequence;
    uint32_t markerWord;
    uint32_t markerCount;
    uint32_t unusedBeforeArray[3];
    uint64_t markerArray;
    uint64_t unusedTail[5];
};
static_assert(sizeof(HwQueueMarkerArgs) == 120 && offsetof(HwQueueMarkerArgs, markerArray) == 72);
static_assert(offsetof(HwQueueMarkerArgs, recordSize) == 40 && offsetof(HwQueueMarkerArgs, markerCount) == 56);

struct SubmitCommandToHwQueueArgs {
    HardwareQueueHandle hwQueue;
    uint64_t progressFenceValue;
    uint64_t commands;
    uint32_t length;
    uint32_t flags;
    uint32_t privateDataSize;
    uint32_t unusedBeforePrivateData;
    const SubmissionRecord* privateData;
    uint64_t unusedTail[2];
};
static_assert(sizeof(SubmitCommandToHwQueueArgs) == 64 && offsetof(SubmitCommandToHwQueueArgs, privateData) == 40);

/// `Target` is a kernel context or a hardware queue.
template <class Target>
struct WaitFromGpuArgs {
    Target target;
    uint32_t count;
    const KernelHandle* objects;
    const uint64_t* values;
};

struct SignalFromGpuArgs {
    uint32_t count;
    const KernelHandle* objects;
    uint32_t flags;
    uint32_t contextCount;
    const KernelContextHandle* contexts;
    const uint64_t* values;
};

struct SignalFromHwQueueArgs {
    uint32_t flags;
    uint32_t hwQueueCount;
    const HardwareQueueHandle* hwQueues;
    uint32_t count;
    const KernelHandle* objects;
    const uint64_t* values;
};

namespace KernelThunk {
using pfnCreateSynchronizationObject2Cb = DeviceCallback<26, CreateSynchronizationObjectArgs>;
using pfnWaitForSynchronizationObjectFromGpuCb = DeviceCallback<33, const WaitFromGpuArgs<KernelContextHandle>>;
using pfnSubmitCommandCb = DeviceCallback<45, const SubmitCommandArgs>;
using pfnSignalSynchronizationObjectFromGpu2Cb = DeviceCallback<47, const SignalFromGpuArgs>;
using pfnCreateHwQueueCb = DeviceCallback<54, CreateHwQueueArgs>;
using pfnSubmitCommandToHwQueueCb = DeviceCallback<56, const SubmitCommandToHwQueueArgs>;
using pfnSubmitWaitForSyncObjectsToHwQueueCb = DeviceCallback<57, const WaitFromGpuArgs<HardwareQueueHandle>>;
using pfnSubmitSignalSyncObjectsToHwQueueCb = DeviceCallback<58, const SignalFromHwQueueArgs>;
using pfnReportHwQueueMarkersCb = DeviceCallback<64, const HwQueueMarkerArgs>;
} // namespace KernelThunk

// These take the place of the kernel thunks for a queue that has a runtime handle.
namespace CoreLayer {
using pfnCreateContextVirtualCb = Slot<4, HRESULT(RuntimeCommandQueueHandle, CreateContextArgs*)>;
using pfnDestroyContextCb = Slot<5, HRESULT(RuntimeCommandQueueHandle, const DestroyContextArgs*)>;
using pfnCreateHwQueueCb = Slot<16, HRESULT(RuntimeCommandQueueHandle, CreateHwQueueArgs*)>;
} // namespace CoreLayer

} // namespace NUVRA
