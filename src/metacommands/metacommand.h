#pragma once

#include "metacommands/catalogue.h"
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
    MetaCommand(const PipelineContext& context, std::unique_ptr<MetaCommandPlan> plan, MetaCommandKind kind);
    ~MetaCommand();

    /// For the entries; nothing in this folder looks inside.
    Device& Owner() const { return device_; }

    /// Leaves `size` as it is for a stage without resources, except that every size is rounded up to whole dwords.
    void GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index, uint64_t& size) const;

    /// Both fail with E_INVALIDARG, and record nothing, for a handle that is not one of the bound view heap's or whose
    /// view covers fewer bytes than the resource needs.
    void Initialize(CommandList& list, ByteSpan parameters) const;
    void Execute(CommandList& list, ByteSpan parameters) const;

private:
    class Recorder;

    /// A resource parameter's handle, by its offset in the application's array, and the bytes that its view must
    /// cover: what the query answers for it.
    struct ResourceNeed {
        uint32_t offset;
        uint64_t bytes;
    };

    std::vector<ResourceNeed> NeedsOf(MetaCommandKind kind, MetaCommandStage stage) const;
    void RequireViews(const CommandList& list, std::span<const ResourceNeed> needs, ByteSpan parameters) const;

    Device& device_;
    const std::unique_ptr<MetaCommandPlan> plan_;
    const std::vector<uint32_t> releaseOrder_;
    std::vector<std::unique_ptr<MetaCommandKernel>> kernels_; ///< One for each of the plan's.
    /// The kernel of the plan's one launch of every execution, where it has that launch ready.
    const MetaCommandKernel* fixedKernel_ = nullptr;
    const std::vector<ResourceNeed> initializationNeeds_;
    const std::vector<ResourceNeed> executionNeeds_;
};

/// Tells the runtime that a call on the metacommand has failed.
void ReportError(MetaCommand& metaCommand, HRESULT code);

} // namespace NUVRA
