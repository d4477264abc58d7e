#pragma once

#include "sim/runtime/resource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace NUVRA::fuzz {

/// Buffers placed side by side in heaps that they share, each at the start of a slot of its own. Every byte of a
/// heap that no buffer owns holds a guard pattern, and the GPU must never change one: a write that strays past the
/// end or before the start of the buffer that a call names lands on one.
class GuardedHeaps {
public:
    explicit GuardedHeaps(const sim::Device& device) : device_(device) {}

    /// The largest buffer that a slot takes.
    static constexpr uint64_t LargestBuffer = 3 * 65536;

    /// A buffer in the next free slot, or none once every heap is full.
    std::optional<sim::Resource> Place(uint64_t size, Flags<ResourceFlag> flags);

    /// Ends the run when a guard byte has changed.
    void Check() const;

private:
    struct Heap {
        sim::Resource base;
        /// Of the buffers placed in it, the ranges that they own, in the order of their slots.
        std::vector<std::pair<uint64_t, uint64_t>> owned;
    };

    const sim::Device& device_;
    std::vector<Heap> heaps_;
};

} // namespace NUVRA::fuzz
