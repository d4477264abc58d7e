#pragma once

#include "base/pinned.h"
#include "ml/kernel_plan.h"

#include <velna/metacommand.h>

#include <algorithm>
#include <optional>

namespace NUVRA {

/// What a metacommand does, worked out from its descriptor without a device: the kernels to build, the memory that
/// they need, and the launches. Each kind derives from this, and its constructor throws a `Refusal` for a descriptor
/// that it cannot run.
///
/// Several command lists may record one metacommand at once. Recording is const and allocates nothing.
class MetaCommandPlan : Pinned {
public:
    virtual ~MetaCommandPlan() = default;

    /// In the order in which they are built.
    std::span<const PlannedKernel> Kernels() const { return kernels_; }

    /// Both are indices into `Kernels`.
    virtual std::vector<uint32_t> UploadOrder() const;
    virtual std::vector<uint32_t> ReleaseOrder() const { return UploadOrder(); }

    /// The bytes that a resource parameter must have, not yet rounded; nothing for a stage without resources.
    virtual std::optional<uint64_t> GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const = 0;

    /// `parameters` is the application's array of handles, at the size that it gave.
    virtual void Initialize(ByteSpan parameters, LaunchSink& sink) const;
    virtual void Execute(ByteSpan parameters, LaunchSink& sink) const = 0;

    /// Where every execution is the same one launch, that launch; `Execute` then launches exactly it.
    virtual const FixedLaunch* FixedExecution() const { return nullptr; }

protected:
    /// Returns the index by which launches name the kernel.
    uint32_t AddKernel(PlannedKernel kernel);

    /// Picks the size of parameter `index` from the list of its stage. The creation stage is refused.
    static std::optional<uint64_t> PickSize(MetaCommandStage stage, uint32_t index,
                                            std::span<const uint64_t> initialization,
                                            std::span<const uint64_t> execution);

    /// A parameter that lies beyond the size that the application gave is 0.
    template <class Args>
    static Args ReadParameters(ByteSpan parameters)
    {
        Args args{};
        const size_t size = std::min(AlignDown(parameters.size(), sizeof(uint64_t)), sizeof args);
        if (size != 0) {
            std::memcpy(&args, parameters.data(), size);
        }
        return args;
    }

private:
    std::vector<PlannedKernel> kernels_;
};

} // namespace NUVRA
