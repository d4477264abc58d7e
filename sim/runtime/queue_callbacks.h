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

/// What the log keeps of a submission, on either path.
struct Submission {
    KernelContextHandle context;
    uint64_t address;
    uint32_t length;
    uint64_t progressFenceValue; ///< 0 on the legacy path.
    SubmissionRecord record;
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
