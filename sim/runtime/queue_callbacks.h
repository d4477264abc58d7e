#pragma once

#include <velna/page_table_update.h>
#include <velna/submission_callbacks.h>

#include <vector>

namespace NUVRA::sim {

class Runtime;

/// What a runtime handle of a queue or a command list points at.
struct RuntimeObject {
    Runtime& runtime;
    KernelContextHandle context = nullptr; ///< The one made in the name of a queue.

    static Runtime& RuntimeOf(void* handle) { return static_cast<RuntimeObject*>(handle)->runtime; }
};

/// What a submission reported of the markers of its lists, copied while the driver's arrays were there.
struct ReportedMarkers {
    uint32_t version = 0; ///< 0 for none.
    uint32_t sequence = 0;
    std::vector<QueueMarkerRecord> lists;           ///< Version 3.
    std::vector<std::vector<uint32_t>> listMarkers; ///< The ids of each list of version 3.
    uint32_t markerHigh = 0;                        ///< Version 1.
    std::vector<uint32_t> markerIds;                ///< Version 1.
    std::vector<KernelHandle> timestampHandles;     ///< The legacy path.
    std::vector<uint64_t> timestampAddresses;       ///< A hardware queue.
    std::vector<uint32_t> timestampSizes;
};

/// What the log keeps of the markers that precede a submission to a hardware queue.
struct HwQueueMarkers {
    HardwareQueueHandle hwQueue;
    uint64_t progressFenceValue;
    uint32_t recordSize;
    ReportedMarkers markers;
};

/// What the log keeps of a submission, on either path.
struct Submission {
    KernelContextHandle context;
    uint64_t address;
    uint32_t length;
    uint64_t progressFenceValue; ///< 0 on the legacy path.
    SubmissionRecord record;
    ReportedMarkers markers; ///< Of the legacy path.
};

/// What the log keeps of a wait or a signal on the GPU, on either path.
struct FenceOperation {
    KernelContextHandle context;
    KernelHandle fence;
    uint64_t value;
};

/// What the log keeps of the page-table updates that the kernel driver is to make.
struct PageTableWork {
    FenceOperation start;
    std::vector<PageTableUpdate> updates;
};

/// What the log keeps when the driver chooses a list's table.
struct ListTableChoice {
    RuntimeCommandListHandle list;
    RuntimeTableHandle table;
};

} // namespace NUVRA::sim
