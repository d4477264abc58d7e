#pragma once

#include "metacommands/plan.h"

namespace NUVRA {

/// The DirectStorage metacommand. No entry creates one: the driver does not carry its kernel.
class DStorageCustomMetaCommand final : public MetaCommandPlan {
public:
    DStorageCustomMetaCommand(uint64_t maxStreams, void* rootSignature, PlannedKernel kernel, LaunchSize groups,
                              bool syncBeforeLaunch);

    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;

private:
    uint64_t maxStreams_;
    void* rootSignature_;
    KernelLaunch launch_;
};

} // namespace NUVRA
