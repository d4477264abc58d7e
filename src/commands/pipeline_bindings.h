#pragma once

#include "commands/root_arguments.h"

namespace NUVRA {

class ComputePipelineState;
class GraphicsPipelineState;

/// What one party has bound: the application, or the driver's own compute operations.
struct PipelineBindingRecord {
    explicit PipelineBindingRecord(RecordingArena& hostArena) : computeArguments(hostArena) {}

    const GraphicsPipelineState* graphicsPipeline = nullptr;
    const ComputePipelineState* computePipeline = nullptr;

    /// In host memory, since each dispatch gets a copy.
    RootArguments computeArguments;

    /// The next draw or dispatch writes its pipeline's state again, even if the mode stays the same.
    bool needsReapply = false;
};

/// An internal compute operation binds through the same functions as the application, but into a record of its own.
class PipelineBindings : Pinned {
public:
    explicit PipelineBindings(RecordingArena& hostArena) : application_(hostArena), internal_(hostArena) {}

    PipelineBindingRecord& Active() { return *active_; }
    const PipelineBindingRecord& Active() const { return *active_; }
    bool ApplicationIsActive() const { return active_ == &application_; }

    void ActivateApplication() { Activate(application_); }
    void ActivateInternal() { Activate(internal_); }

private:
    void Activate(PipelineBindingRecord& record)
    {
        // The indirect data that was prepared last holds the other party's arguments.
        record.computeArguments.MarkDirty();
        active_ = &record;
    }

    PipelineBindingRecord* active_ = &application_;
    PipelineBindingRecord application_;
    PipelineBindingRecord internal_;
};

} // namespace NUVRA
