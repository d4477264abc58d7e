#pragma once

#include "commands/recording_arena.h"

namespace NUVRA {

class ComputePipelineState;
class GraphicsPipelineState;
class RootSignature;

/// What one party has bound: the application, or the driver's own compute operations.
struct PipelineBindingRecord {
    const GraphicsPipelineState* graphicsPipeline = nullptr;
    const ComputePipelineState* computePipeline = nullptr;

    /// Kept for the application alone, which gets it back after an internal operation.
    const RootSignature* computeRootSignature = nullptr;
    std::byte* computeRootArguments = nullptr;

    /// The next draw or dispatch writes its pipeline's state again, even if the mode stays the same.
    bool needsReapply = false;
};

/// An internal compute operation binds through the same functions as the application, but into a record of its own.
class PipelineBindings : Pinned {
public:
    PipelineBindingRecord& Active() { return *active_; }
    const PipelineBindingRecord& Active() const { return *active_; }
    bool ApplicationIsActive() const { return active_ == &application_; }

    void ActivateApplication() { active_ = &application_; }
    void ActivateInternal() { active_ = &internal_; }

private:
    PipelineBindingRecord* active_ = &application_;
    PipelineBindingRecord application_;
    PipelineBindingRecord internal_;
};

} // namespace NUVRA
