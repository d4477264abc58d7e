#pragma once

#include "metacommands/plan.h"

#include <velna/result.h>

#include <memory>

namespace NUVRA {

class CommandList;
class Device;
class MetaCommandKernel;
struct PipelineContext;

/// A plan whose kernels are built and in GPU memory. Several lists may record it at once.
class MetaCommand : Pinned {
public:
    MetaCommand(const PipelineContext& context, std::unique_ptr<MetaCommandPlan> plan);
    ~MetaCommand();

    /// For the entries; nothing in this folder looks inside.
    Device& Owner() const { return device_; }

    /// Leaves `size` as it is for a stage without resources, except that every size is rounded up to whole dwords.
    void GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index, uint64_t& size) const;

    void Initialize(CommandList& list, ByteSpan parameters) const;
    void Execute(CommandList& list, ByteSpan parameters) const;

private:
    class Recorder;

    Device& device_;
    const std::unique_ptr<MetaCommandPlan> plan_;
    const std::vector<uint32_t> releaseOrder_;
    std::vector<std::unique_ptr<MetaCommandKernel>> kernels_; ///< One for each of the plan's.
    /// The kernel of the plan's one launch of every execution, where it has that launch ready.
    const MetaCommandKernel* fixedKernel_ = nullptr;
};

/// Tells the runtime that a call on the metacommand has failed.
void ReportError(MetaCommand& metaCommand, HRESULT code);

} // namespace NUVRA
