#pragma once

#include "metacommands/plan.h"
#include "metacommands/requirements.h"

namespace NUVRA {

/// Reduces each window of the input to its average, its L2 norm or its maximum.
class PoolingMetaCommand final : public MetaCommandPlan {
public:
    PoolingMetaCommand(const PoolingDesc& desc, const AdapterRecord& adapter);
    PoolingMetaCommand(const LegacyPoolingDesc& desc, const AdapterRecord& adapter);

    static void QueryTensorRequirements(TensorRequirements<PoolingQueryDesc>& requirements);

    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;

private:
    PoolingDesc desc_;
    bool legacy_ = false;
    uint32_t kernel_;
    LaunchSize groups_;
};

} // namespace NUVRA
