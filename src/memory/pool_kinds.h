#pragma once

#include <velna/rla_request.h>

namespace NUVRA {

enum class PoolFamily {
    /// Lies in one of the GPU's state heaps, and is reached by an offset from the heap's base.
    ArenaBacked,
    /// Lies anywhere, and is reached by its GPU address.
    UsageWord,
    /// As `UsageWord`, but the application decides when it is resident.
    DescriptorHeap,
    /// Ordinary process memory.
    Host,
};

/// Where in the state heaps an arena-backed kind lives.
enum class StateHeap { Instructions, BorderColors, DynamicState };

/// What a priority selector above 3 means.
enum class PriorityMapping { Standard, Variant };

/// Everything in which one kind of pool differs from another.
struct PoolKind {
    PoolFamily family = PoolFamily::UsageWord;
    RlaUsage usage = RlaUsage::Default;
    StateHeap heap = StateHeap::Instructions;
    Flags<RlaUsageFlag> usageFlags = RlaUsageFlag::State;
    uint32_t baseAlignment = 0;
    bool executable = false;
    /// Rla is told that the CPU never reads or writes the memory.
    bool gpuOnly = false;
    /// Without this, an allocation is locked only where that is how it gets its GPU address.
    bool locked = true;
    PriorityMapping priorityMapping = PriorityMapping::Standard;
    uint64_t hostGranularity = 4096;
};

inline constexpr PoolKind InstructionHeapPool{
    .family = PoolFamily::ArenaBacked, .usage = RlaUsage::Instruction, .executable = true};
inline constexpr PoolKind GeneralStateHeapPool{.family = PoolFamily::ArenaBacked};
inline constexpr PoolKind ScratchSpacePool{
    .family = PoolFamily::ArenaBacked, .usage = RlaUsage::Stateless, .gpuOnly = true};
inline constexpr PoolKind BorderColorPool{
    .family = PoolFamily::ArenaBacked, .usage = RlaUsage::DynamicState, .heap = StateHeap::BorderColors};
inline constexpr PoolKind DynamicStateHeapPool{
    .family = PoolFamily::ArenaBacked, .usage = RlaUsage::DynamicState, .heap = StateHeap::DynamicState};
inline constexpr PoolKind StaticBorderColorPool = DynamicStateHeapPool;
inline constexpr PoolKind IndirectObjectHeapPool{
    .family = PoolFamily::ArenaBacked, .usage = RlaUsage::IndirectObject, .heap = StateHeap::DynamicState};

inline constexpr PoolKind PipelineBlobPool{.usage = RlaUsage::ConstantBuffer};
inline constexpr PoolKind PipelineBufferPool{.usage = RlaUsage::Stateless, .gpuOnly = true, .locked = false};
inline constexpr PoolKind PostSyncScratchPool{.usage = RlaUsage::PostSync, .priorityMapping = PriorityMapping::Variant};
inline constexpr PoolKind CommandBufferPool{.usage = RlaUsage::CommandBuffer};
inline constexpr PoolKind BatchBufferPool{.usage = RlaUsage::CommandBuffer};
inline constexpr PoolKind SystemRoutineSurfacePool{.usage = RlaUsage::SystemRoutineSurface, .baseAlignment = 0x40000};
inline constexpr PoolKind TimestampPool{.usage = RlaUsage::Timestamp,
                                        .usageFlags = RlaUsageFlag::Query | RlaUsageFlag::Timestamp};
inline constexpr PoolKind SurfaceStateHeapPool{.usage = RlaUsage::SurfaceState};
inline constexpr PoolKind BindingTablePool{.usage = RlaUsage::BindingTable};
inline constexpr PoolKind ConstantDataPool{.usage = RlaUsage::ConstantData};
inline constexpr PoolKind VertexDataPool{.usage = RlaUsage::InternalVertices};
inline constexpr PoolKind DescriptorStagingPool{.usage = RlaUsage::SurfaceState,
                                                .priorityMapping = PriorityMapping::Variant};
inline constexpr PoolKind PmxQueryHeapPool{.usage = RlaUsage::Query, .usageFlags = RlaUsageFlag::Query};

inline constexpr PoolKind QueryHeapPool{
    .family = PoolFamily::DescriptorHeap, .usage = RlaUsage::Query, .usageFlags = RlaUsageFlag::Query};
inline constexpr PoolKind CbvSrvUavHeapGpuPool{.family = PoolFamily::DescriptorHeap, .usage = RlaUsage::SurfaceState};
inline constexpr PoolKind SamplerHeapGpuPool{.family = PoolFamily::DescriptorHeap, .usage = RlaUsage::DynamicState};

inline constexpr PoolKind CpuBlockPool{.family = PoolFamily::Host};
inline constexpr PoolKind CommandBlockPool{.family = PoolFamily::Host, .hostGranularity = 32};

} // namespace NUVRA
