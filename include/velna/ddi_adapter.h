/*
 * Declares the binary interface through which the runtime opens the driver and creates devices.
 * The exported function receives the adapter descriptions and a table of entry points. Those
 * entries take the adapter's handle, except the one that destroys a device, which takes the
 * device's own.
 */
#pragma once

#include <velna/adapter_record.h>
#include <velna/function_table.h>
#include <velna/handles.h>
#include <velna/runtime_callbacks.h>

namespace NUVRA {

struct AdapterInfoBlock {
    uint32_t size;
    uint32_t adapterCount; ///< Out: the driver opens the first record only.
    std::array<AdapterRecord, 4> records;
};
// An 8-byte header and four records of 5032 bytes: 8 + 20128 = 20136. A change to the size of
// `AdapterRecord` stops the build here.
static_assert(sizeof(AdapterInfoBlock) == 20136);

struct CalcPrivateDeviceSizeArgs {
    uint32_t interface;
    uint32_t version;
    uint32_t flags;
};

struct CreateDeviceArgs {
    RuntimeDeviceHandle runtimeDevice;
    uint32_t interface;
    uint32_t version;
    const KernelThunkTable* kernelThunks;
    DeviceHandle device;
    CoreLayerTable* coreLayer;
    uint32_t flags;
};

// Tells `FillDdiTable` which layout its untyped `table` pointer has, so the numbers are part of
// the binary interface.
enum class TableType : uint32_t {
    DeviceCore = 0,
    CommandList = 1,
    CommandQueue = 2,
    Presentation = 3,
    OptionalFeatures = 8,
    OptionalRecorder = 9,
    NoOp = 20,
};

/// Selects one of the two command-list tables.
enum class TableVariant : uint32_t { Normal = 0, Bundle = 1 };

// Passed by pointer only, so the declaration is enough here.
struct GetCapsArgs;

using AdapterTable = FunctionTable<8>;
namespace AdapterSlot {
using CalcPrivateDeviceSize = Slot<0, size_t(AdapterHandle, const CalcPrivateDeviceSizeArgs*)>;
using CreateDevice = Slot<1, HRESULT(AdapterHandle, const CreateDeviceArgs*)>;
using CloseAdapter = Slot<2, HRESULT(AdapterHandle)>;
using GetSupportedVersions = Slot<3, HRESULT(AdapterHandle, uint32_t* count, InterfaceVersion* versions)>;
using GetCaps = Slot<4, HRESULT(AdapterHandle, const GetCapsArgs*)>;
using GetOptionalTableCount = Slot<5, HRESULT(AdapterHandle, uint32_t* count)>;
using FillDdiTable =
    Slot<6, HRESULT(AdapterHandle, TableType, void* table, size_t tableSize, TableVariant, RuntimeTableHandle)>;
using DestroyDevice = Slot<7, void(DeviceHandle)>;
} // namespace AdapterSlot

struct OpenAdapterArgs {
    RuntimeAdapterHandle runtimeAdapter;
    // The result overwrites the pointer to the block, so a caller that still needs the block must
    // keep its own.
    void* adapter; ///< In: the `AdapterInfoBlock`. Out: the record of the adapter's handle.
    const void* adapterCallbacks;
    AdapterTable* adapterTable;
};

/// The library's only export.
extern "C" HRESULT OpenAdapter_Velna(OpenAdapterArgs* args);

} // namespace NUVRA
