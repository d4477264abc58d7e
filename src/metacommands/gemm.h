#pragma once

#include "metacommands/plan.h"
#include "metacommands/requirements.h"
#include "ml/gemm_selection.h"

namespace NUVRA {

/// The general matrix product, by a matrix-matrix or a matrix-vector kernel.
class GemmMetaCommand final : public MetaCommandPlan {
public:
    explicit GemmMetaCommand(const GemmDesc& desc);
    explicit GemmMetaCommand(const LegacyGemmDesc& desc);

    static void QueryTensorRequirements(TensorRequirements<GemmQueryDesc>& requirements);

    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Initialize(ByteSpan parameters, LaunchSink& sink) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;
    const FixedLaunch* FixedExecution() const override { return oneLaunch_ ? &fixed_ : nullptr; }

private:
    GemmDesc desc_;
    bool legacy_ = false;
    GemmKernelPlan plan_;
    uint32_t kernel_;
    /// Fixed by the descriptor, so worked out once: whether a launch covers the whole batch, and with which scalars.
    bool oneLaunch_ = true;
    ByteSpan scalars_;
    /// The one launch, where there is one.
    FixedLaunch fixed_;
    std::optional<uint32_t> copyKernel_; ///< When an operand is managed.
};

/// Launches the planned kernel once for each pair of matrices in a packed batch, all with the same C. A product with a
/// vector takes one launch whatever the batch.
void LaunchGemm(LaunchSink& sink, uint32_t kernel, const KernelBindings& bindings, const GemmDesc& desc,
                const GemmKernelPlan& plan);

} // namespace NUVRA
