#pragma once

#include "base/bytes.h"
#include "ml/geometry.h"
#include "ml/kernel_source.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace NUVRA {

/// Everything that it takes to build one kernel, or to find it in the shader cache.
struct PlannedKernel {
    /// Null for a place that the plan keeps but does not use: nothing is built, and an empty kernel is uploaded.
    const KernelSource* source = nullptr;
    std::string options;
    /// Stands for the options in the cache key, so two kernels with equal keys must have equal options.
    std::vector<std::byte> key;
};

/// The bytes of `values`, back to back.
template <PlainData... T>
std::vector<std::byte> MakeKey(const T&... values)
{
    std::vector<std::byte> key((sizeof(T) + ...));
    std::byte* next = key.data();
    ((Store(next, values), next += sizeof(T)), ...);
    return key;
}

/// A kernel whose option text is its own key.
inline PlannedKernel KeyedByOptions(const KernelSource& source, std::string options)
{
    const ByteSpan bytes = std::as_bytes(std::span(options));
    std::vector<std::byte> key(bytes.begin(), bytes.end());
    return {&source, std::move(options), std::move(key)};
}

/// The buffer arguments of a launch, in order. Each is the low half of a GPU descriptor handle.
class KernelBindings {
public:
    KernelBindings() = default;
    KernelBindings(std::initializer_list<uint64_t> handles)
    {
        for (const uint64_t handle : handles) {
            Add(handle);
        }
    }

    KernelBindings& Add(uint64_t handle)
    {
        values_.at(count_++) = Low32(handle);
        return *this;
    }
    KernelBindings& AddIf(bool wanted, uint64_t handle) { return wanted ? Add(handle) : *this; }

    std::span<const uint32_t> Values() const { return {values_.data(), count_}; }

private:
    std::array<uint32_t, 6> values_{};
    uint32_t count_ = 0;
};

/// One launch. A kernel takes its buffers first and then its scalars, each of 32 bits. Where a tensor does not begin
/// at the start of its buffer, a scalar or a build option holds the offset.
struct KernelLaunch {
    uint32_t kernel; ///< Index among the planned kernels.
    KernelBindings bindings;
    ByteSpan scalars; ///< Need only live until the launch has been recorded.
    LaunchSize groups;
    bool syncBeforeLaunch = false; ///< The kernel reads what earlier launches write.
};

/// An execution that is always the same one launch: one kernel with the same scalars and groups and no sync before it,
/// whose buffers are handles from the application's array as they stand. Its kernel can have the data ready but for
/// the buffers.
struct FixedLaunch {
    uint32_t kernel; ///< Index among the planned kernels.
    /// For each buffer in order, which of the array's 64-bit handles it is. One beyond the array's size is 0.
    std::array<uint8_t, 6> handles{};
    uint32_t bindingCount = 0;
    ByteSpan scalars; ///< Lives as long as the plan.
    LaunchSize groups;
};

/// Receives the work of one initialisation or execution.
class LaunchSink {
public:
    /// Comes once, before the first launch.
    virtual void BeginLaunches() = 0;
    virtual void Launch(const KernelLaunch& launch) = 0;
    /// Takes the record of a root signature's handle.
    virtual void SetComputeRootSignature(void* rootSignature) = 0;

protected:
    ~LaunchSink() = default;
};

} // namespace NUVRA
