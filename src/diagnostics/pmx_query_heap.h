#pragma once

#include "diagnostics/pmx_interface.h"
#include "memory/gpu_memory_pool.h"

#include <array>
#include <mutex>

namespace NUVRA {

/// A zero-filled buffer, sized by the tool, in which the tool keeps the results of its queries.
class alignas(16) PmxQueryHeap : Pinned {
public:
    /// Throws E_FAIL when the tool does not answer, and E_OUTOFMEMORY for a buffer beyond 32 bits.
    PmxQueryHeap(MemoryContext& memory, PmxInterface& pmx, const PmxQueryHeapArgs& args);

    uint32_t Kind() const { return args_.kind; }
    uint32_t EntryCount() const { return args_.entryCount; }
    /// The tool's first answer.
    uint32_t QueryDataSize() const { return queryDataSize_; }
    uint32_t Stride() const { return stride_; }
    uint32_t BufferSize() const { return bufferSize_; }
    const GpuAllocation& Buffer() const { return *buffer_; }
    /// How the tool's commands are told of the buffer.
    std::array<uint64_t, 2> ToolBufferValues() const;

    /// The tool's name for the buffer.
    uint64_t toolHandle = 0;

private:
    uint32_t AskTool(uint32_t selector, uint32_t count) const;

    std::mutex mutex_;
    PmxInterface& pmx_;
    const PmxQueryHeapArgs args_;
    GpuMemoryPool pool_;
    PoolAllocation buffer_;
    uint32_t queryDataSize_ = 0;
    uint32_t stride_ = 0;
    uint32_t bufferSize_ = 0;
};

} // namespace NUVRA
