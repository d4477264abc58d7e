/*
 * Declares an LSTM plan that fixes its descriptor and kernels at construction; Execute is const,
 * reads them and hands the launches to a sink.
 */
#pragma once

#include "metacommands/plan.h"
#include "metacommands/requirements.h"

namespace NUVRA {

/// A long short-term memory layer, run one sequence element and one direction at a time.
class LstmMetaCommand final : public MetaCommandPlan {
public:
    LstmMetaCommand(const LstmDesc& desc, const AdapterRecord& adapter);

    static void QueryTensorRequirements(TensorRequirements<LstmQueryDesc>& requirements);

    std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const override;
    void Execute(ByteSpan parameters, LaunchSink& sink) const override;

private:
    // Step 0 has a kernel of its own because it may have no earlier state to read.
    struct KernelPair {
        uint32_t first;
        uint32_t later;
    };

    KernelPair AddElementKernels(bool reverse);
    uint64_t TemporaryBytes() const;
    void RequireInputs(const LstmExecuteArgs& args) const;
    void LaunchStep(LaunchSink& sink, const LstmExecuteArgs& args, uint32_t step, uint32_t direction) const;

    // A copy of the caller's descriptor, completed with default strides before CheckLstmSupport
    // and the kernel plans read it.
    alignas(8) LstmDesc desc_;
    KernelPair gateKernels_;
    KernelPair forwardKernels_;
    KernelPair reverseKernels_;
};

} // namespace NUVRA
