#include "metacommands/plan.h"

#include "base/exception.h"

#include <numeric>

namespace NUVRA {

std::vector<uint32_t> MetaCommandPlan::UploadOrder() const
{
    std::vector<uint32_t> order(kernels_.size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

void MetaCommandPlan::Initialize(ByteSpan, LaunchSink&) const {}

uint32_t MetaCommandPlan::AddKernel(PlannedKernel kernel)
{
    kernels_.push_back(std::move(kernel));
    return Low32(kernels_.size() - 1);
}

std::optional<uint64_t> MetaCommandPlan::PickSize(MetaCommandStage stage, uint32_t index,
                                                  std::span<const uint64_t> initialization,
                                                  std::span<const uint64_t> execution)
{
    Require(stage != MetaCommandStage::Creation, DXGI_ERROR_UNSUPPORTED);
    if (stage > MetaCommandStage::Execution) {
        return std::nullopt;
    }
    const auto sizes = stage == MetaCommandStage::Initialization ? initialization : execution;
    Require(index < sizes.size(), DXGI_ERROR_UNSUPPORTED);
    return sizes[index];
}

} // namespace NUVRA
