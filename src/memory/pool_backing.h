#pragma once

#include "memory/gpu_allocation.h"
#include "memory/pool_kinds.h"

#include <velna/adapter_record.h>

namespace NUVRA {

class MemoryContext;

/// Makes a new allocation of a pool kind: described to Rla, created, given a GPU address, made resident and locked.
/// Fails with E_OUTOFMEMORY and leaves nothing behind.
GpuAllocation CreateBacking(MemoryContext& memory, const PoolKind& kind, uint64_t size, uint32_t prioritySelector);

void ReleaseBacking(MemoryContext& memory, const PoolKind& kind, const GpuAllocation& allocation) noexcept;

/// The GPU addresses of the state heap that an arena-backed kind lives in.
GpuAddressRange HeapRangeOf(MemoryContext& memory, const PoolKind& kind);

} // namespace NUVRA
