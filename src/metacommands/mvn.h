#pragma once

#include "metacommands/plan.h"
#include "metacommands/requirements.h"

namespace NUVRA {

/// Mean-variance normalisation of each channel of each image, followed by an optional scale, bias and activation.
class MvnMetaCommand final : public MetaCommandPlan {
public:
    MvnMetaCommand(const MvnDesc& desc, const AdapterRecord& adapter);

    static void QueryTensorRequirements(TensorRequirements<MvnQueryDesc>& requirements);

    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Initialize(ByteSpan parameters, LaunchSink& sink) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;

private:
    alignas(8) MvnDesc desc_;
    uint32_t kernel_;
    std::optional<uint32_t> copyKernel_; ///< When the scale or the bias is managed.
};

} // namespace NUVRA
