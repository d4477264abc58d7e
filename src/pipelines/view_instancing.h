#pragma once

#include "pipelines/driver_constant_layout.h"

namespace NUVRA {

struct VertexKernelHead;

/// The views that one draw renders.
struct ActiveViews {
    static constexpr uint32_t IndexBits = 2;
    static constexpr uint32_t Most = 1u << IndexBits;

    uint32_t count = 1;
    uint32_t packedIndices = 0; ///< The first view's index is in the lowest bits.

    /// For a draw that is repeated for each view.
    ActiveViews Only(uint32_t position) const { return {1, (packedIndices >> position * IndexBits) % Most}; }
};

/// A draw renders several views by running that many times its instances. The vertex kernel tells them apart by the
/// constants written here.
class ViewInstancing {
public:
    explicit ViewInstancing(const VertexKernelHead& vertex);

    bool IsOn() const { return on_; }

    /// One view when view instancing is off.
    ActiveViews Select(uint32_t listMask) const;

    /// Whether the vertex stage's driver constants were written for other views than these.
    bool HoldsOtherViews(ByteSpan block, ActiveViews views) const;
    void Write(std::span<std::byte> block, ActiveViews views) const;

private:
    bool on_;
    bool usesListMask_;
    uint32_t viewCount_;
    ConstantSlot<uint32_t> countSlot_;
    ConstantSlot<uint32_t> indicesSlot_;
    ConstantSlot<uint32_t> zeroSlot_;
};

} // namespace NUVRA
