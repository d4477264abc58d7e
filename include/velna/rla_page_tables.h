#pragma once

#include <velna/function_table.h>
#include <velna/result.h>

namespace NUVRA {

struct RlaPageTableManager;
struct RlaResourceInfo;
struct UpdateGpuVirtualAddressArgs;

/// The library writes no GPU commands itself: it has the driver write them, into the queue that is the `context`.
/// Each returns 1, or 0 without a context.
struct RlaTranslationTableCallbacks {
    int32_t (*flushAndInvalidate)(void* context);
    int32_t (*storeDwords)(void* context, uint32_t count, uint64_t gpuAddress, const uint32_t* dwords);
    int32_t (*storeDirectoryEntry)(void* context, uint64_t gpuAddress, uint64_t value);
    int32_t (*storeTableEntry)(void* context, uint64_t gpuAddress, uint64_t value);
    int32_t (*invalidateTlb)(void* context);
    int32_t (*copyDword)(void* context, uint64_t firstAddress, uint64_t secondAddress);
    int32_t (*loadRegister64)(void* context, uint64_t value, uint64_t registerPair);
};
static_assert(sizeof(RlaTranslationTableCallbacks) == 7 * sizeof(AnyFunction));

enum class RlaPageTableOperation : uint32_t { Map = 0, Unmap = 1, MapTiles = 2, UnmapTiles = 3, CopyTiles = 4 };

/// What the library asks of the driver while it maps a reserved resource. The operation's own data follows it.
struct RlaPageTableRequest {
    static constexpr uint32_t CurrentVersion = 2;
    static constexpr uint32_t PageTableType = 19;

    uint64_t reserved = 0;
    alignas(8) uint32_t version = CurrentVersion;
    alignas(8) uint32_t type = PageTableType;
    alignas(8) RlaPageTableOperation operation = RlaPageTableOperation::Map;
    void* updateContext = nullptr;
};
static_assert(offsetof(RlaPageTableRequest, version) == 8 && offsetof(RlaPageTableRequest, type) == 16);
static_assert(offsetof(RlaPageTableRequest, operation) == 24 && offsetof(RlaPageTableRequest, updateContext) == 32);

/// A request to give a resource its GPU range (`Map`), or to take it away (`Unmap`).
struct RlaResourceRangeRequest {
    RlaPageTableRequest header;
    RlaResourceInfo* info;
};
static_assert(offsetof(RlaResourceRangeRequest, info) == 40);

struct RlaPageTableCall {
    void* device; ///< What the driver passed as its device.
    RlaPageTableRequest* request;
    uint32_t requestSize;
};

using RlaPageTableCallback = HRESULT(void* runtimeHandle, const RlaPageTableCall* call, void* extra);

/// Scratch space of the library, zeroed by the driver, for the mappings of one resource.
struct RlaMappingBlock {
    std::array<uint64_t, 3> head;
    std::array<uint64_t, 8> tail;
};
static_assert(sizeof(RlaMappingBlock) == 88);

struct RlaRangeReservation {
    uint32_t pagingQueue;
    uint64_t fixedAddress; ///< 0 for any address in the window.
    uint64_t minimumAddress;
    uint64_t maximumAddress;
    uint64_t size;
    uint32_t rangeCount;
    uint64_t address;     ///< Out.
    uint64_t reservation; ///< Out: names the range in a `RlaRangeMapping`.
};

struct RlaRangeMapping {
    uint32_t pagingQueue;
    uint32_t allocation;
    uint64_t address;
    uint64_t firstPage; ///< Of the allocation.
    uint64_t pageCount;
    uint64_t reservation;
};

struct RlaRangeRelease {
    uint64_t address;
    uint64_t size;
    uint64_t reserved;
};

namespace RlaManagerSlot {
using IsActive = Slot<1, uint32_t(const RlaPageTableManager*)>;
using SetUpContext = Slot<4, void(RlaPageTableManager*, void*, uint32_t)>;
using ReserveRange = Slot<5, HRESULT(RlaPageTableManager*, void*, RlaRangeReservation*, uint32_t)>;
using MapRange = Slot<6, HRESULT(RlaPageTableManager*, const RlaRangeMapping*, uint32_t)>;
using Update = Slot<7, HRESULT(RlaPageTableManager*, void* const*, const UpdateGpuVirtualAddressArgs*, uint32_t)>;
using FreeRange = Slot<8, HRESULT(RlaPageTableManager*, void*, const RlaRangeRelease*, uint32_t)>;
using PrepareEviction = Slot<12, void(RlaPageTableManager*, void*, uint32_t)>;
} // namespace RlaManagerSlot

/// Keeps one device's GPU ranges that no single allocation backs, and the translation tables behind them.
struct RlaPageTableManager {
    using Table = FunctionTable<13>;
    const Table* table;

    /// Whether the GPU's contexts must be told of the manager's tables.
    bool IsActive() const { return table->Call<RlaManagerSlot::IsActive>(this) != 0; }
    void SetUpContext(void* callbackContext, uint32_t flags)
    {
        table->Call<RlaManagerSlot::SetUpContext>(this, callbackContext, flags);
    }
    /// Each update comes with the update context of the call that asked for it.
    HRESULT Update(void* const* updateContexts, const UpdateGpuVirtualAddressArgs* request, uint32_t flags)
    {
        return table->Call<RlaManagerSlot::Update>(this, updateContexts, request, flags);
    }
    HRESULT ReserveRange(void* updateContext, RlaRangeReservation* ranges, uint32_t count)
    {
        return table->Call<RlaManagerSlot::ReserveRange>(this, updateContext, ranges, count);
    }
    HRESULT MapRange(const RlaRangeMapping* mappings, uint32_t count)
    {
        return table->Call<RlaManagerSlot::MapRange>(this, mappings, count);
    }
    HRESULT FreeRange(void* updateContext, const RlaRangeRelease* ranges, uint32_t count)
    {
        return table->Call<RlaManagerSlot::FreeRange>(this, updateContext, ranges, count);
    }
    void PrepareEviction(void* updateContext, uint32_t flags)
    {
        table->Call<RlaManagerSlot::PrepareEviction>(this, updateContext, flags);
    }
};

} // namespace NUVRA
