/*
 * Covers the life of a descriptor heap, the writing of views and samplers into it, and copies
 * between descriptors. A caller takes the CPU start handle of a heap, advances it by the size that
 * `GetDescriptorSizeInBytes` gives for the heap's type, and passes the result to a write or copy
 * entry. Since that size is asked for by type, the copy entries are told the type as well.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/flags.h>
#include <velna/sampler_desc.h>
#include <velna/view_desc.h>

namespace NUVRA {

enum class DescriptorHeapType : uint32_t { CbvSrvUav, Sampler, Rtv, Dsv };
// Has to follow the enum above by hand: the values run without gaps from 0 to 3, so an array of
// this length can be indexed by type.
inline constexpr uint32_t DescriptorHeapTypeCount = 4;

// The bits combine, so a heap with both has the value 3.
enum class DescriptorHeapFlag : uint32_t { CpuVisible = 0x1, ShaderVisible = 0x2 };
void IsFlagEnum(DescriptorHeapFlag);

struct DescriptorHeapArgs {
    DescriptorHeapType type;
    uint32_t descriptorCount;
    Flags<DescriptorHeapFlag> flags;
    uint32_t nodeMask;
};

// Wraps a single pointer, so that samplers fit the shape of `DescriptorWrite`; the description
// itself is one more step away.
struct SamplerArgs {
    const SamplerDesc* desc;
};

namespace DeviceSlot {
using CalcPrivateDescriptorHeapSize = DeviceCoreSlot<42, size_t(DeviceHandle, const DescriptorHeapArgs*)>;
using CreateDescriptorHeap = DeviceCoreSlot<43, HRESULT(DeviceHandle, const DescriptorHeapArgs*, DescriptorHeapHandle)>;
using DestroyDescriptorHeap = DeviceCoreSlot<44, void(DeviceHandle, DescriptorHeapHandle)>;
using GetDescriptorSizeInBytes = DeviceCoreSlot<45, uint32_t(DeviceHandle, DescriptorHeapType)>;
using GetCpuDescriptorHandleForHeapStart = DeviceCoreSlot<46, CpuDescriptorHandle(DeviceHandle, DescriptorHeapHandle)>;
using GetGpuDescriptorHandleForHeapStart = DeviceCoreSlot<47, GpuDescriptorHandle(DeviceHandle, DescriptorHeapHandle)>;

// Slots 48 to 53 differ only in their record. They return nothing, so a failed write cannot be
// reported through the call. The sampler feedback entry takes two resources instead of a record
// and is therefore spelled out.
template <uint32_t Index, class Args>
using DescriptorWrite = DeviceCoreSlot<Index, void(DeviceHandle, const Args*, CpuDescriptorHandle)>;
using CreateShaderResourceView = DescriptorWrite<48, ShaderResourceViewArgs>;
using CreateConstantBufferView = DescriptorWrite<49, ConstantBufferViewArgs>;
using CreateSampler = DescriptorWrite<50, SamplerArgs>;
using CreateUnorderedAccessView = DescriptorWrite<51, UnorderedAccessViewArgs>;
using CreateRenderTargetView = DescriptorWrite<52, RenderTargetViewArgs>;
using CreateDepthStencilView = DescriptorWrite<53, DepthStencilViewArgs>;
using CreateSamplerFeedbackUnorderedAccessView =
    DeviceCoreSlot<117, void(DeviceHandle, ResourceHandle targeted, ResourceHandle feedback, CpuDescriptorHandle),
                   Since(Interface::C0046)>;

/// Without an array of sizes, every range of that side holds one descriptor.
using CopyDescriptors =
    DeviceCoreSlot<66, void(DeviceHandle, uint32_t targetRangeCount, const CpuDescriptorHandle* targetStarts,
                            const uint32_t* targetSizes, uint32_t sourceRangeCount,
                            const CpuDescriptorHandle* sourceStarts, const uint32_t* sourceSizes, DescriptorHeapType)>;
using CopyDescriptorsSimple = DeviceCoreSlot<67, void(DeviceHandle, uint32_t count, CpuDescriptorHandle target,
                                                      CpuDescriptorHandle source, DescriptorHeapType)>;
} // namespace DeviceSlot

} // namespace NUVRA
