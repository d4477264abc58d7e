#pragma once

#include <velna/adapter_record.h>
#include <velna/rla_page_tables.h>
#include <velna/rla_resource_info.h>

namespace NUVRA {

struct RlaContext;
struct RlaTileMappingCopy;
struct RlaTileMappingUpdate;
struct TileUpdateContext;

/// The resource-layout library: surface layouts, cache policies, swizzle patterns and page tables.
inline constexpr char RlaLibraryName[] = "libzxdrla.so.12";

/// The pointers lead into the adapter's record, which outlives the context.
struct RlaInitBlock {
    PlatformBlock platform;
    const std::byte* features;
    const std::byte* workarounds;
    const std::byte* hardware;
    uint32_t initialisationWord;
    uint64_t reserved;
    const std::byte* adapterBlock;
    uint32_t clientType;
};

using InitializeRlaFunction = void(const RlaInitBlock* block, RlaContext** context);
using RlaAdapterDestroyFunction = void(RlaContext** context);

struct RlaPlatformDescription {
    std::array<std::byte, 14088> opaque;
    uint32_t gpuAddressBits; ///< Of one resource.
};

/// For each axis, the address bits that its coordinate supplies.
struct RlaSwizzlePattern {
    uint32_t x;
    uint32_t y;
    uint32_t z;
};

/// A swizzle pattern in the form that the runtime takes. The last word is the driver's.
template <size_t Size>
struct RlaSwizzleDescriptionOfSize {
    std::array<uint8_t, Size - sizeof(uint32_t)> sourceBits;
    uint32_t stackDepthSlices;
};
using RlaSwizzleDescription = RlaSwizzleDescriptionOfSize<104>;
using RlaWideSwizzleDescription = RlaSwizzleDescriptionOfSize<232>;

struct RlaDeviceOpenArgs {
    void* runtimeAdapter;
    void* runtimeDevice;
    AnyFunction escape;
    uint32_t reserved[2]{};
    uint32_t deviceCount = 1;
    uint32_t reservedTail[3]{};
};

/// All that the library needs to allocate and map on behalf of one device.
struct RlaDeviceRecord {
    void* runtimeAdapter;
    void* runtimeDevice;
    uint64_t reserved[3];
    uint32_t pagingQueue;
    uint32_t pagingFence;

    AnyFunction allocate;
    AnyFunction deallocate;
    AnyFunction mapGpuVirtualAddress;
    AnyFunction freeGpuVirtualAddress;
    AnyFunction makeResident;
    AnyFunction evict;
    AnyFunction reserveGpuVirtualAddress;
    AnyFunction updateGpuVirtualAddress;
    AnyFunction waitFromCpu;
    AnyFunction lock;
    AnyFunction unlock;
    AnyFunction escape;

    void* coreLayerDevice;
    AnyFunction coreLayerAllocate;
    AnyFunction coreLayerDeallocate;
    uint64_t reservedTail[6];
};
static_assert(sizeof(RlaDeviceRecord) == 216 && offsetof(RlaDeviceRecord, pagingQueue) == 40);
static_assert(offsetof(RlaDeviceRecord, allocate) == 48 && offsetof(RlaDeviceRecord, coreLayerDevice) == 144);

struct RlaDeviceRegistration {
    const RlaDeviceRecord* device;
    const GpuAddressRanges* addressRanges; ///< The library may point this at a table of its own.
    uint8_t reserved;
    uint16_t registrationWord;
    uint8_t registrationByte;
};

enum class RlaResidencyOperation : uint32_t { MakeResidentStart, MakeResidentBatch, EvictStart, EvictBatch };

struct RlaResidencyNotice {
    RlaResidencyOperation operation;
    alignas(8) uint32_t count;
    const RlaResourceInfo* const* infos; ///< Null at a start.
    uint64_t pagingQueue;
};
static_assert(offsetof(RlaResidencyNotice, count) == 8 && offsetof(RlaResidencyNotice, pagingQueue) == 24);

namespace RlaContextSlot {
using GetCachePolicy = Slot<4, uint32_t(const RlaContext*, const RlaResourceInfo*, RlaUsage)>;
using GetPlatformDescription = Slot<17, const RlaPlatformDescription*(const RlaContext*)>;
using IsPlanarFormat = Slot<20, bool(const RlaContext*, RlaFormat)>;
using IsBlockCompressed = Slot<21, bool(const RlaContext*, RlaFormat)>;
using GetSurfaceFormat = Slot<22, uint32_t(const RlaContext*, RlaFormat)>;
using CreateResourceInfo = Slot<30, RlaResourceInfo*(RlaContext*, const RlaSurfaceRequest*)>;
using CreateResourceInfoFromPrivateData = Slot<31, RlaResourceInfo*(RlaContext*, const void*, void*)>;
using DestroyResourceInfo = Slot<33, void(RlaContext*, RlaResourceInfo*)>;
using CreatePageTableManager =
    Slot<35, RlaPageTableManager*(RlaContext*, const RlaTranslationTableCallbacks*, uint32_t)>;
using DestroyPageTableManager = Slot<36, void(RlaContext*, RlaPageTableManager*)>;
using RegisterDevice = Slot<42, void(RlaContext*, RlaDeviceRegistration*)>;
using NotifyResidency = Slot<63, void(RlaContext*, const RlaResidencyNotice*)>;
using OpenDevice = Slot<66, bool(RlaContext*, const RlaDeviceOpenArgs*)>;
using DescribeWideSwizzle =
    Slot<81, void(const RlaContext*, const RlaSwizzlePattern*, uint32_t, RlaWideSwizzleDescription*)>;
using DescribeSwizzle = Slot<82, void(const RlaContext*, const RlaSwizzlePattern*, uint32_t, RlaSwizzleDescription*)>;
using MapReservedRange =
    Slot<87, bool(RlaContext*, void*, void*, RlaMappingBlock*, void*, RlaResourceInfo*, RlaPageTableCallback*, void*)>;
using UnmapReservedRange =
    Slot<88, bool(RlaContext*, void*, void*, RlaMappingBlock*, void*, RlaResourceInfo*, RlaPageTableCallback*, void*)>;
/// Both return 0 for success.
using UpdateTileMappings = Slot<89, uint32_t(RlaContext*, void* runtimeAdapter, void* device, uint32_t queueCount,
                                             TileUpdateContext*, RlaPageTableManager*, RlaTileMappingUpdate,
                                             RlaPageTableCallback*, uint32_t, bool bindsFirstHeap)>;
using CopyTileMappings =
    Slot<91, uint32_t(RlaContext*, void* runtimeAdapter, void* device, uint32_t queueCount, TileUpdateContext*,
                      RlaPageTableManager*, RlaTileMappingCopy, RlaPageTableCallback*, uint32_t, uint32_t)>;
using GetMappingStorageSize = Slot<92, uint64_t(const RlaContext*, const RlaResourceInfo*, uint64_t)>;
using GetTileRows = Slot<93, uint32_t(const RlaContext*, RlaTileShape, uint32_t*, uint32_t*)>;
} // namespace RlaContextSlot

/// The library's state for one adapter.
struct RlaContext {
    using Table = FunctionTable<94>;
    const Table* table;

    const RlaPlatformDescription* GetPlatformDescription() const
    {
        return table->Call<RlaContextSlot::GetPlatformDescription>(this);
    }
    /// `info` may be null.
    uint32_t GetCachePolicy(const RlaResourceInfo* info, RlaUsage usage) const
    {
        return table->Call<RlaContextSlot::GetCachePolicy>(this, info, usage);
    }
    void DescribeSwizzle(const RlaSwizzlePattern* pattern, uint32_t flags, RlaSwizzleDescription* description) const
    {
        table->Call<RlaContextSlot::DescribeSwizzle>(this, pattern, flags, description);
    }
    void DescribeWideSwizzle(const RlaSwizzlePattern* pattern, uint32_t flags,
                             RlaWideSwizzleDescription* description) const
    {
        table->Call<RlaContextSlot::DescribeWideSwizzle>(this, pattern, flags, description);
    }
    uint32_t GetTileRows(RlaTileShape shape, uint32_t* width, uint32_t* depth) const
    {
        return table->Call<RlaContextSlot::GetTileRows>(this, shape, width, depth);
    }

    bool IsPlanarFormat(RlaFormat format) const { return table->Call<RlaContextSlot::IsPlanarFormat>(this, format); }
    bool IsBlockCompressed(RlaFormat format) const
    {
        return table->Call<RlaContextSlot::IsBlockCompressed>(this, format);
    }
    uint32_t GetSurfaceFormat(RlaFormat format) const
    {
        return table->Call<RlaContextSlot::GetSurfaceFormat>(this, format);
    }

    /// Null on failure.
    RlaResourceInfo* CreateResourceInfo(const RlaSurfaceRequest* request)
    {
        return table->Call<RlaContextSlot::CreateResourceInfo>(this, request);
    }
    RlaResourceInfo* CreateResourceInfoFromPrivateData(const void* privateData, void* device)
    {
        return table->Call<RlaContextSlot::CreateResourceInfoFromPrivateData>(this, privateData, device);
    }
    void DestroyResourceInfo(RlaResourceInfo* info) { table->Call<RlaContextSlot::DestroyResourceInfo>(this, info); }

    bool OpenDevice(const RlaDeviceOpenArgs* args) { return table->Call<RlaContextSlot::OpenDevice>(this, args); }
    void RegisterDevice(RlaDeviceRegistration* registration)
    {
        table->Call<RlaContextSlot::RegisterDevice>(this, registration);
    }
    void NotifyResidency(const RlaResidencyNotice* notice)
    {
        table->Call<RlaContextSlot::NotifyResidency>(this, notice);
    }

    RlaPageTableManager* CreatePageTableManager(const RlaTranslationTableCallbacks* callbacks, uint32_t flags)
    {
        return table->Call<RlaContextSlot::CreatePageTableManager>(this, callbacks, flags);
    }
    void DestroyPageTableManager(RlaPageTableManager* manager)
    {
        table->Call<RlaContextSlot::DestroyPageTableManager>(this, manager);
    }
    /// The bytes that back the auxiliary data of a reserved resource.
    uint64_t GetMappingStorageSize(const RlaResourceInfo* info, uint64_t limit) const
    {
        return table->Call<RlaContextSlot::GetMappingStorageSize>(this, info, limit);
    }
    bool MapReservedRange(void* runtimeAdapter, void* device, RlaMappingBlock* block, void* blockTail,
                          RlaResourceInfo* info, RlaPageTableCallback* callback, void* extra)
    {
        return table->Call<RlaContextSlot::MapReservedRange>(this, runtimeAdapter, device, block, blockTail, info,
                                                             callback, extra);
    }
    bool UnmapReservedRange(void* runtimeAdapter, void* device, RlaMappingBlock* block, void* blockTail,
                            RlaResourceInfo* info, RlaPageTableCallback* callback, void* extra)
    {
        return table->Call<RlaContextSlot::UnmapReservedRange>(this, runtimeAdapter, device, block, blockTail, info,
                                                               callback, extra);
    }
};

} // namespace NUVRA
