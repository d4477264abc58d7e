#include "diagnostics/pmx_query_heap.h"

#include "base/bytes.h"
#include "base/exception.h"

#include <array>
#include <cstring>

namespace NUVRA {
namespace {

constexpr uint32_t QueryDataSizeSelector = 0;
constexpr uint32_t StrideSelector = 1;
constexpr uint32_t BufferRequest = 20000;

struct BufferRegistration {
    uint64_t toolValue;
    uint32_t kind;
    uint32_t entryCount;
};

/// What the tool fills in when asked about a query heap.
struct HeapInfoBlock {
    uint64_t reserved;
    uint32_t answer;
    uint32_t reserved2;
};
static_assert(sizeof(HeapInfoBlock) == 16 && offsetof(HeapInfoBlock, answer) == 8);

} // namespace

PmxQueryHeap::PmxQueryHeap(MemoryContext& memory, PmxInterface& pmx, const PmxQueryHeapArgs& args)
    : pmx_(pmx), args_(args), pool_(memory, PmxQueryHeapPool)
{
    const bool toolSized = args_.kind == 0;
    if (toolSized) {
        queryDataSize_ = AskTool(QueryDataSizeSelector, 0);
        stride_ = AskTool(StrideSelector, queryDataSize_);
    }
    // A size beyond 32 bits would wrap to a buffer too small for its entries.
    const uint64_t size = uint64_t{stride_} * args_.entryCount;
    Require(size <= UINT32_MAX, E_OUTOFMEMORY);
    bufferSize_ = Low32(size);

    const std::lock_guard lock(mutex_);
    buffer_ = pool_.Allocate(bufferSize_);
    if (buffer_ && buffer_->cpuAddress) {
        std::memset(buffer_->cpuAddress, 0, bufferSize_);
    }
    if (toolSized) {
        const BufferRegistration request{pmx_.deviceToolValue, BufferRequest, args_.entryCount};
        Require(pmx_.registerBuffer != nullptr && pmx_.registerBuffer(&request, &toolHandle, pmx_.deviceToolValue) == 0,
                E_FAIL);
    }
}

std::array<uint64_t, 2> PmxQueryHeap::ToolBufferValues() const
{
    // The tool reads the allocation record's third word, which holds the CPU address, and then the CPU address.
    const auto cpuAddress = reinterpret_cast<uint64_t>(buffer_->cpuAddress);
    return {cpuAddress, cpuAddress};
}

uint32_t PmxQueryHeap::AskTool(uint32_t selector, uint32_t count) const
{
    HeapInfoBlock block{};
    Require(pmx_.queryHeapInfo != nullptr && pmx_.queryHeapInfo(selector, nullptr, &block, count) == 0, E_FAIL);
    return block.answer;
}

} // namespace NUVRA
