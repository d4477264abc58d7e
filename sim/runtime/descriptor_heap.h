/*
 * Declares a descriptor heap that owns the driver's object and turns indices into CPU and GPU
 * handles. Slots lie at a fixed distance from each other, which the driver reports per heap type,
 * so a handle is the start plus index times increment.
 */
#pragma once

#include "sim/runtime/device.h"

#include <velna/ddi_descriptors.h>

namespace NUVRA::sim {

inline constexpr Flags<DescriptorHeapFlag> ShaderVisible =
    DescriptorHeapFlag::CpuVisible | DescriptorHeapFlag::ShaderVisible;

class DescriptorHeap {
public:
    DescriptorHeap(const Device& device, DescriptorHeapType type, uint32_t count,
                   Flags<DescriptorHeapFlag> flags = DescriptorHeapFlag::CpuVisible);

    DescriptorHeapHandle Get() const { return heap_; }
    operator DescriptorHeapHandle() const { return heap_; }

    // With an increment of 32, index 3 lies 96 bytes after the start. The index is widened first
    // so that the product cannot wrap at 32 bits. Unlike Write, this does not check the range.
    CpuDescriptorHandle Cpu(uint32_t index = 0) const { return cpuStart_ + size_t{index} * increment_; }
    GpuDescriptorHandle Gpu(uint32_t index = 0) const { return gpuStart_ + uint64_t{index} * increment_; }

    /// Each creates a descriptor and returns its handle.
    CpuDescriptorHandle Write(uint32_t index, const ConstantBufferViewArgs& view) const;
    CpuDescriptorHandle Write(uint32_t index, const ShaderResourceViewArgs& view) const;
    CpuDescriptorHandle Write(uint32_t index, const UnorderedAccessViewArgs& view) const;
    CpuDescriptorHandle Write(uint32_t index, const RenderTargetViewArgs& view) const;
    CpuDescriptorHandle Write(uint32_t index, const DepthStencilViewArgs& view) const;
    CpuDescriptorHandle Write(uint32_t index, const SamplerDesc& sampler) const;

private:
    template <class S, class Args>
    CpuDescriptorHandle WriteThrough(DescriptorHeapType type, uint32_t index, const Args& args) const;

    // Used for each write, so the device must outlive the heap.
    const Device* device_;
    // Kept after creation because writes are checked against its type and count.
    DescriptorHeapArgs args_;
    Object<NUVRA::DescriptorHeap> heap_;
    uint32_t increment_;
    CpuDescriptorHandle cpuStart_;
    GpuDescriptorHandle gpuStart_;
};

} // namespace NUVRA::sim
