#pragma once

#include "metacommands/convolution_plan.h"
#include "metacommands/plan.h"
#include "metacommands/requirements.h"

#include <atomic>

namespace NUVRA {

/// The two-dimensional convolution: one main kernel, and the passes that prepare its input and its filter.
class ConvolutionMetaCommand final : public MetaCommandPlan {
public:
    ConvolutionMetaCommand(const ConvolutionDesc& desc, const AdapterRecord& adapter,
                           const ConvolutionShapeLists& shapes = {});
    ConvolutionMetaCommand(const LegacyConvolutionDesc& desc, const AdapterRecord& adapter);

    static void QueryTensorRequirements(TensorRequirements<ConvolutionQueryDesc>& requirements);

    std::vector<uint32_t> UploadOrder() const override;
    std::vector<uint32_t> ReleaseOrder() const override;
    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Initialize(ByteSpan parameters, LaunchSink& sink) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;

private:
    /// A planned kernel with the scalars and groups of its launch.
    struct Pass {
        uint32_t kernel;
        std::vector<uint32_t> scalars;
        LaunchSize groups;

        void Launch(LaunchSink& sink, const KernelBindings& bindings, bool sync = false) const;
    };

    Pass AddPass(KernelSetup setup);
    void BuildKernels();

    static std::optional<uint32_t> KernelOf(const std::optional<Pass>& pass)
    {
        return pass ? std::optional(pass->kernel) : std::nullopt;
    }
    /// The main kernel, followed by those of `kernels` that the plan has.
    std::vector<uint32_t> MainKernelThen(std::initializer_list<std::optional<uint32_t>> kernels) const;

    void InitializeLegacy(const LegacyInitializeArgs& args, LaunchSink& sink) const;
    void WriteRecords(uint64_t persistent, LaunchSink& sink) const;

    /// Reorders or copies the filter to its place in `destination`.
    void PrepareFilter(uint64_t filter, uint64_t destination, LaunchSink& sink) const;
    bool ExecutionPreparesFilter() const;

    /// The resource in which the main kernel finds the filter.
    uint64_t FilterHome(const ConvolutionExecuteArgs& args) const;
    KernelBindings MainBindings(const ConvolutionExecuteArgs& args) const;

    ConvolutionKernelPlan plan_;
    bool legacy_ = false;
    Pass main_;
    std::optional<Pass> mask_;
    std::optional<Pass> winogradParams_;
    std::optional<Pass> inputPreparation_;
    std::optional<Pass> weightsReorder_;
    std::optional<uint32_t> copyKernel_;

    /// Set when the preparation has been recorded, not when it has run.
    mutable std::atomic<bool> filterPrepared_ = false;
};

} // namespace NUVRA
