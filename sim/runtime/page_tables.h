#pragma once

#include "sim/common/gpu_memory.h"
#include "sim/common/page_table_window.h"

namespace NUVRA::sim {

class VideoMemory;

void Apply(const PageTableUpdate& update, VideoMemory& memory);

/// What the GPU can address: the device's video memory, and the window through which commands remap it.
class GpuAddressSpace final : public GpuMemory {
public:
    explicit GpuAddressSpace(VideoMemory& memory) : memory_(memory) {}

    std::span<std::byte> Translate(uint64_t address) const override;
    uint64_t ZeroBytesAt(uint64_t address) const override;

private:
    VideoMemory& memory_;
    mutable PageTableWindow window_{};
};

} // namespace NUVRA::sim
