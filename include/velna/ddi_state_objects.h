#pragma once

// State objects: a type and typed subobjects, of which the driver keeps only a hash.

#include <velna/ddi_tables.h>
#include <velna/handles.h>

#include <cstddef>
#include <cstdint>

namespace NUVRA {

enum class SubobjectType : uint32_t {
    StateObjectConfig = 0,
    GlobalRootSignature = 1,
    LocalRootSignature = 2,
    DxilLibrary = 5,
    ExistingCollection = 6,
    ShaderConfig = 9,
    PipelineConfig = 10,
    HitGroup = 11,
    ExportSummary = 0x100000,
};

struct StateSubobject {
    SubobjectType type;
    const void* desc;
};
static_assert(sizeof(StateSubobject) == 16);

struct StateObjectArgs {
    uint32_t type;
    uint32_t subobjectCount;
    const StateSubobject* subobjects;
};

struct AddToStateObjectArgs {
    uint32_t type;
    uint32_t subobjectCount;
    const StateSubobject* subobjects;
    StateObjectHandle existing;
};

struct StateObjectConfigDesc {
    uint32_t flags;
};

struct RootSignatureSubobjectDesc {
    RootSignatureHandle rootSignature;
};

struct ExportDesc {
    const wchar_t* name;
    const wchar_t* exportToRename;
    uint32_t flags;
};
static_assert(sizeof(ExportDesc) == 24);

/// The code's word 1 is its length in words.
struct DxilLibraryDesc {
    const uint32_t* code;
    uint32_t exportCount;
    const ExportDesc* exports;
};

struct ExistingCollectionDesc {
    StateObjectHandle collection;
    uint32_t exportCount;
    const ExportDesc* exports;
};

/// Of shader and pipeline configurations.
struct ConfigPairDesc {
    uint32_t first;
    uint32_t second;
};

struct HitGroupDesc {
    const wchar_t* hitGroupExport;
    uint32_t type;
    const wchar_t* anyHitShaderImport;
    const wchar_t* closestHitShaderImport;
    const wchar_t* intersectionShaderImport;
    /// The word after the imports. The driver reads no meaning into it and only hashes it with them.
    uint32_t trailingWord;
};
static_assert(offsetof(HitGroupDesc, trailingWord) == 40);

struct ExportSummaryEntry {
    const wchar_t* first;
    const wchar_t* second;
    std::byte reserved[16];
    /// Like the summary's own trailing word, only hashed.
    uint32_t trailingWord;
};
static_assert(sizeof(ExportSummaryEntry) == 40 && offsetof(ExportSummaryEntry, trailingWord) == 32);

struct ExportSummaryDesc {
    uint32_t count;
    const ExportSummaryEntry* entries;
    /// The word after the entries, only hashed.
    uint32_t trailingWord;
};
static_assert(offsetof(ExportSummaryDesc, trailingWord) == 16);

namespace DeviceSlot {
using CalcPrivateStateObjectSize =
    DeviceCoreSlot<105, size_t(DeviceHandle, const StateObjectArgs*), Since(Interface::C0032)>;
using CreateStateObject =
    DeviceCoreSlot<106, HRESULT(DeviceHandle, const StateObjectArgs*, StateObjectHandle, RuntimeStateObjectHandle),
                   Since(Interface::C0032)>;
using DestroyStateObject = DeviceCoreSlot<107, void(DeviceHandle, StateObjectHandle), Since(Interface::C0032)>;
using CalcPrivateAddToStateObjectSize =
    DeviceCoreSlot<115, size_t(DeviceHandle, const AddToStateObjectArgs*), Since(Interface::C0046)>;
using AddToStateObject =
    DeviceCoreSlot<116, HRESULT(DeviceHandle, const AddToStateObjectArgs*, StateObjectHandle, RuntimeStateObjectHandle),
                   Since(Interface::C0046)>;
} // namespace DeviceSlot

} // namespace NUVRA
