#include "entry/entry_frame.h"
#include "tests/support/interface_versions.h"
#include "tests/support/test_device.h"

#include <map>

namespace NUVRA {
namespace {

/// The sizes, in steps of one slot, for which a table is filled.
std::vector<size_t> AcceptedSizes(const sim::Adapter& adapter, uint32_t type, uint32_t variant = 0)
{
    std::vector<size_t> sizes;
    std::array<AnyFunction, 128> table;
    for (size_t size = 0; size <= sizeof table; size += sizeof(AnyFunction)) {
        const HRESULT result =
            adapter.Try<AdapterSlot::FillDdiTable>(TableType{type}, &table, size, TableVariant{variant}, nullptr);
        if (result != E_INVALIDARG) {
            EXPECT_EQ(result, S_OK);
            sizes.push_back(size);
        }
    }
    return sizes;
}

TEST(DdiTablesTest, TakesExactlyTheSizeOfTheInterfaceVersion)
{
    const struct {
        uint32_t interface, build;
        size_t deviceCore, commandList;
    } cases[] = {{0xC0002, 8, 712, 408}, {0xC000A, 5, 736, 408}, {0xC0014, 8, 736, 440},  {0xC001E, 4, 736, 464},
                 {0xC0028, 3, 768, 464}, {0xC0032, 4, 912, 520}, {0xC003C, 4, 920, 536},  {0xC0046, 6, 968, 544},
                 {0xC0050, 6, 976, 544}, {0xC0050, 8, 976, 552}, {0xC0050, 91, 976, 552}, {0xC0050, 92, 976, 560},
                 {0xC005A, 0, 976, 560}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const TestDevice test(MakeInterfaceVersion(c.interface, c.build << 16));
        EXPECT_THAT(AcceptedSizes(test.adapter, 0), ElementsAre(c.deviceCore));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 0), ElementsAre(c.commandList));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 1), ElementsAre(c.commandList));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 2), IsEmpty());
    }
}

TEST(DdiTablesTest, ABundleRecordsOnlyWhatItCanReplay)
{
    for (const InterfaceVersion version : {Interface::C0002, Interface::C0050Build92}) {
        const TestDevice test(version);
        const auto& bundle = test.device.bundle;
        const auto& list = test.device.commandList;
        const size_t slots = Required(FindTableLayout(version)).commandListSlots;
        for (const uint32_t slot : {5u, 11u, 13u, 15u, 17u, 23u, 51u, 54u, 58u}) {
            if (slot < slots) {
                EXPECT_EQ(bundle.slots[slot], nullptr) << slot;
            }
        }
        for (const uint32_t slot : {0u, 1u, 2u, 4u, 16u, 29u, 30u, 38u, 50u}) {
            EXPECT_NE(bundle.slots[slot], nullptr) << slot;
            EXPECT_NE(bundle.slots[slot], list.slots[slot]) << slot;
        }
        EXPECT_NE(list.slots[15], nullptr);
    }
}

TEST(DdiTablesTest, ServesOnlyTheFixedTablesBetweenKnownInterfaces)
{
    const TestDevice test(MakeInterfaceVersion(0xC0015, 0));
    const std::pair<uint32_t, std::vector<size_t>> cases[] = {{0, {}},       {1, {}},   {2, {56}},  {3, {168}},
                                                              {8, {24, 32}}, {9, {56}}, {20, {16}}, {5, {}}};
    for (const auto& [type, sizes] : cases) {
        EXPECT_EQ(AcceptedSizes(test.adapter, type), sizes) << type;
    }
}

using testing::IsSubsetOf;

/// The interfaces from 0xC0014 on, in order, each with the slots of the device-core and command-list tables in which
/// its entry may differ from the entry of the interface before it. Where both have a function, every other slot holds
/// the same one.
const struct {
    InterfaceVersion version;
    std::vector<uint32_t> deviceCore, commandList;
} NeighbourDifferences[] = {
    {Interface::C0014, {9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 34, 75, 77}, {17, 19}},
    {Interface::C001E, {33, 34, 59, 60}, {}},
    {Interface::C0028, {29, 30, 31, 32, 36, 37, 64, 65}, {1}},
    {Interface::C0032, {26, 27}, {19}},
    {Interface::C003C, {}, {}},
    {Interface::C0046, {33, 34, 59, 60, 75}, {}},
    {WithBuild(Interface::C0050, 7), {}, {}},
    {Interface::C0050Build8, {59, 60, 75}, {}},
    {Interface::C0050Build92, {}, {}},
};

template <size_t SlotCount>
std::vector<uint32_t> DifferingSlots(const FunctionTable<SlotCount>& older, const FunctionTable<SlotCount>& newer,
                                     size_t olderSlots)
{
    std::vector<uint32_t> slots;
    for (uint32_t slot = 0; slot < olderSlots; ++slot) {
        if (older.slots[slot] && newer.slots[slot] && older.slots[slot] != newer.slots[slot]) {
            slots.push_back(slot);
        }
    }
    return slots;
}

TEST(DdiTablesTest, ChangesOnlyTheSlotsWhoseArgumentsChangedBetweenInterfaces)
{
    auto older = std::make_unique<TestDevice>(Interface::C000A);
    for (const auto& next : NeighbourDifferences) {
        SCOPED_TRACE(InterfaceOf(next.version));
        auto newer = std::make_unique<TestDevice>(next.version);
        const TableLayout& layout = *FindTableLayout(older->device.Version());
        EXPECT_THAT(DifferingSlots(older->device.deviceCore, newer->device.deviceCore, layout.deviceCoreSlots),
                    IsSubsetOf(next.deviceCore));
        EXPECT_THAT(DifferingSlots(older->device.commandList, newer->device.commandList, layout.commandListSlots),
                    IsSubsetOf(next.commandList));
        EXPECT_THAT(DifferingSlots(older->device.bundle, newer->device.bundle, layout.commandListSlots),
                    IsSubsetOf(next.commandList));
        older = std::move(newer);
    }
}

TEST(DdiTablesTest, MovesTheFirstInterfacesEntriesFromSlot57OnFourPlacesBack)
{
    const TestDevice first(Interface::C0002);
    const TestDevice second(Interface::C000A);
    const DeviceCoreTable& oldest = first.device.deviceCore;
    const DeviceCoreTable& next = second.device.deviceCore;

    EXPECT_THAT(DifferingSlots(oldest, next, 57),
                IsSubsetOf({3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 33, 34, 54, 55}));
    size_t moved = 0;
    for (uint32_t slot = 57; slot <= 84; ++slot) {
        EXPECT_EQ(oldest.slots[slot + 4], next.slots[slot]) << slot;
        moved += next.slots[slot] != nullptr;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_THAT(std::span(oldest.slots).subspan(89), testing::Each(nullptr));
}

TEST(DdiTablesTest, LeavesTheBundleSlotsOfUnrecordableCallsEmpty)
{
    std::vector<uint32_t> empty{15, 17, 18, 19, 20, 21, 22, 23, 51, 54, 58, 60, 61, 62, 63, 64, 68, 69};
    for (uint32_t slot = 5; slot <= 14; ++slot) {
        empty.push_back(slot);
    }
    for (const InterfaceVersion version :
         {Interface::C0002, Interface::C0014, Interface::C0028, Interface::C003C, Interface::C0050Build92}) {
        const TestDevice test(version);
        for (const uint32_t slot : empty) {
            EXPECT_EQ(test.device.bundle.slots[slot], nullptr) << slot;
        }
        // Every other slot that the version's table has records its call.
        const size_t slots = Required(FindTableLayout(version)).commandListSlots;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            if (std::ranges::find(empty, slot) == empty.end()) {
                EXPECT_NE(test.device.bundle.slots[slot], nullptr) << slot;
            }
        }
    }
}

TEST(DdiTablesTest, RefusesTwoRowsForOneSlot)
{
    constexpr auto At3 = [](InterfaceVersion) { return 3u; };
    const auto first = reinterpret_cast<AnyFunction>(+[] { return 1; });
    const auto second = reinterpret_cast<AnyFunction>(+[] { return 2; });
    std::array<AnyFunction, 4> table{};

    // Rows of other versions do not claim the slot.
    const TableRow apart[] = {{At3, Before(Interface::C0014), first}, {At3, Since(Interface::C0014), second}};
    WriteRows(table, Interface::C0028, apart);
    EXPECT_EQ(table[3], second);

    table.fill(nullptr);
    const TableRow twice[] = {{At3, {}, first}, {At3, Since(Interface::C0014), second}};
    EXPECT_THROW(WriteRows(table, Interface::C0028, twice), Exception);
}

// Every entry of every table, by name, with the first and the last offered version whose table has it there.
// A slot that no row covers is null.

constexpr InterfaceVersion V02 = OfferedVersions[0], V0A = OfferedVersions[1], V14 = OfferedVersions[2],
                           V1E = OfferedVersions[3], V28 = OfferedVersions[4], V32 = OfferedVersions[5],
                           V3C = OfferedVersions[6], V46 = OfferedVersions[7], V50 = OfferedVersions[8],
                           V50Build6 = OfferedVersions[10], V50Build8 = OfferedVersions[11],
                           V50Build92 = OfferedVersions[15];

struct SlotRow {
    uint32_t slot;
    std::string_view entry;
    InterfaceVersion first = V02;
    InterfaceVersion last = V50Build92;
};

const SlotRow DeviceCoreRows[] = {
    {0, "CheckFormatSupport"},
    {1, "CheckMultisampleQualityLevels"},
    {2, "GetMipPacking"},
    {3, "CalcPrivateElementLayoutSize", V02, V02},
    {3, "CalcPrivateElementLayoutSizeV2", V0A},
    {4, "CreateElementLayout", V02, V02},
    {4, "CreateElementLayoutV2", V0A},
    {5, "DestroyElementLayout"},
    {6, "CalcPrivateBlendStateSize", V02, V02},
    {6, "CalcPrivateBlendStateSizeV2", V0A},
    {7, "CreateBlendState", V02, V02},
    {7, "CreateBlendStateV2", V0A},
    {8, "DestroyBlendState"},
    {9, "CalcPrivateDepthStencilStateSize", V02, V02},
    {9, "CalcPrivateDepthStencilStateSizeV2", V0A, V0A},
    {9, "CalcPrivateDepthStencilStateSizeV3", V14},
    {10, "CreateDepthStencilState", V02, V02},
    {10, "CreateDepthStencilStateV2", V0A, V0A},
    {10, "CreateDepthStencilStateV3", V14},
    {11, "DestroyDepthStencilState"},
    {12, "CalcPrivateRasterizerStateSize", V02, V02},
    {12, "CalcPrivateRasterizerStateSizeV2", V0A},
    {13, "CreateRasterizerState", V02, V02},
    {13, "CreateRasterizerStateV2", V0A},
    {14, "DestroyRasterizerState"},
    {15, "CalcPrivateShaderSize", V02, V02},
    {15, "CalcPrivateShaderSizeV2", V0A, V0A},
    {15, "CalcPrivateShaderSizeV3", V14},
    {16, "CreateVertexShader", V02, V02},
    {16, "CreateVertexShaderV2", V0A, V0A},
    {16, "CreateVertexShaderV3", V14},
    {17, "CreatePixelShader", V02, V02},
    {17, "CreatePixelShaderV2", V0A, V0A},
    {17, "CreatePixelShaderV3", V14},
    {18, "CreateGeometryShader", V02, V02},
    {18, "CreateGeometryShaderV2", V0A, V0A},
    {18, "CreateGeometryShaderV3", V14},
    {19, "CreateComputeShader", V02, V02},
    {19, "CreateComputeShaderV2", V0A, V0A},
    {19, "CreateComputeShaderV3", V14},
    {20, "CalcPrivateGeometryShaderWithStreamOutput", V02, V02},
    {20, "CalcPrivateGeometryShaderWithStreamOutputV2", V0A, V0A},
    {20, "CalcPrivateGeometryShaderWithStreamOutputV3", V14},
    {21, "CreateGeometryShaderWithStreamOutput", V02, V02},
    {21, "CreateGeometryShaderWithStreamOutputV2", V0A, V0A},
    {21, "CreateGeometryShaderWithStreamOutputV3", V14},
    {22, "CalcPrivateTessellationShaderSize", V02, V02},
    {22, "CalcPrivateTessellationShaderSizeV2", V0A, V0A},
    {22, "CalcPrivateTessellationShaderSizeV3", V14},
    {23, "CreateHullShader", V02, V02},
    {23, "CreateHullShaderV2", V0A, V0A},
    {23, "CreateHullShaderV3", V14},
    {24, "CreateDomainShader", V02, V02},
    {24, "CreateDomainShaderV2", V0A, V0A},
    {24, "CreateDomainShaderV3", V14},
    {25, "DestroyShader"},
    {26, "CalcPrivateCommandQueueSize", V02, V0A},
    {26, "CalcPrivateCommandQueueSizeV2", V14, V28},
    {26, "CalcPrivateCommandQueueSizeV3", V32},
    {27, "CreateCommandQueue", V02, V0A},
    {27, "CreateCommandQueueV2", V14, V28},
    {27, "CreateCommandQueueV3", V32},
    {28, "DestroyCommandQueue"},
    {29, "CalcPrivateCommandAllocatorSize", V02, V1E},
    {29, "CalcPrivateCommandAllocatorSizeV2", V28},
    {30, "CreateCommandAllocator", V02, V1E},
    {30, "CreateCommandAllocatorV2", V28},
    {31, "DestroyCommandAllocator", V02, V1E},
    {31, "DestroyCommandAllocatorV2", V28},
    {32, "ResetCommandAllocator", V02, V1E},
    {32, "ResetCommandAllocatorV2", V28},
    {33, "CalcPrivatePipelineStateSize", V02, V02},
    {33, "CalcPrivatePipelineStateSizeV2", V0A, V14},
    {33, "CalcPrivatePipelineStateSizeV3", V1E, V3C},
    {33, "CalcPrivatePipelineStateSizeV4", V46},
    {34, "CreatePipelineState", V02, V02},
    {34, "CreatePipelineStateV2", V0A, V0A},
    {34, "CreatePipelineStateV3", V14, V14},
    {34, "CreatePipelineStateV4", V1E, V3C},
    {34, "CreatePipelineStateV5", V46},
    {35, "DestroyPipelineState"},
    {36, "CalcPrivateCommandListSize", V02, V1E},
    {36, "CalcPrivateCommandListSizeV2", V28},
    {37, "CreateCommandList", V02, V1E},
    {37, "CreateCommandListV2", V28},
    {38, "DestroyCommandList"},
    {39, "CalcPrivateFenceSize"},
    {40, "CreateFence"},
    {41, "DestroyFence"},
    {42, "CalcPrivateDescriptorHeapSize"},
    {43, "CreateDescriptorHeap"},
    {44, "DestroyDescriptorHeap"},
    {45, "GetDescriptorSizeInBytes"},
    {46, "GetCpuDescriptorHandleForHeapStart"},
    {47, "GetGpuDescriptorHandleForHeapStart"},
    {48, "CreateShaderResourceView"},
    {49, "CreateConstantBufferView"},
    {50, "CreateSampler"},
    {51, "CreateUnorderedAccessView"},
    {52, "CreateRenderTargetView"},
    {53, "CreateDepthStencilView"},
    {54, "CalcPrivateRootSignatureSize", V02, V02},
    {54, "CalcPrivateRootSignatureSizeV2", V0A},
    {55, "CreateRootSignature", V02, V02},
    {55, "CreateRootSignatureV2", V0A},
    {56, "DestroyRootSignature"},
    // The first interface has four more entries here, so the rest of its table lies four slots further on.
    {57, "LegacySlot57", V02, V02},
    {58, "LegacySlot58", V02, V02},
    {59, "LegacySlot59", V02, V02},
    {60, "LegacySlot60", V02, V02},
    {61, "MapHeap", V02, V02},
    {62, "UnmapHeap", V02, V02},
    {63, "CalcPrivateHeapAndResourceSizes", V02, V02},
    {64, "CreateHeapAndResource", V02, V02},
    {65, "DestroyHeapAndResource", V02, V02},
    {66, "MakeResident", V02, V02},
    {67, "Evict", V02, V02},
    {68, "CalcPrivateOpenedHeapAndResourceSizes", V02, V02},
    {69, "OpenHeapAndResource", V02, V02},
    {70, "CopyDescriptors", V02, V02},
    {71, "CopyDescriptorsSimple", V02, V02},
    {72, "CalcPrivateQueryHeapSize", V02, V02},
    {73, "CreateQueryHeap", V02, V02},
    {74, "DestroyQueryHeap", V02, V02},
    {75, "CalcPrivateCommandSignatureSize", V02, V02},
    {76, "CreateCommandSignature", V02, V02},
    {77, "DestroyCommandSignature", V02, V02},
    {78, "CheckResourceVirtualAddress", V02, V02},
    {79, "CheckResourceAllocationInfo", V02, V02},
    {80, "CheckSubresourceInfo", V02, V02},
    {81, "CheckExistingResourceAllocationInfo", V02, V02},
    {82, "OfferResources", V02, V02},
    {83, "ReclaimResources", V02, V02},
    {84, "GetImplicitPhysicalAdapterMask", V02, V02},
    {85, "GetPresentPrivateDriverDataSize", V02, V02},
    {86, "QueryNodeMap", V02, V02},
    {87, "RetrieveShaderComment", V02, V02},
    {88, "CheckResourceAllocationHandle", V02, V02},
    {57, "MapHeap", V0A},
    {58, "UnmapHeap", V0A},
    {59, "CalcPrivateHeapAndResourceSizes", V0A, V14},
    {59, "CalcPrivateHeapAndResourceSizesV2", V1E, V3C},
    {59, "CalcPrivateHeapAndResourceSizesV3", V46, V50Build6},
    {59, "CalcPrivateHeapAndResourceSizesV4", V50Build8},
    {60, "CreateHeapAndResource", V0A, V14},
    {60, "CreateHeapAndResourceV2", V1E, V3C},
    {60, "CreateHeapAndResourceV3", V46, V50Build6},
    {60, "CreateHeapAndResourceV4", V50Build8},
    {61, "DestroyHeapAndResource", V0A},
    {62, "MakeResident", V0A},
    {63, "Evict", V0A},
    {64, "CalcPrivateOpenedHeapAndResourceSizes", V0A, V1E},
    {64, "CalcPrivateOpenedHeapAndResourceSizesV2", V28},
    {65, "OpenHeapAndResource", V0A, V1E},
    {65, "OpenHeapAndResourceV2", V28},
    {66, "CopyDescriptors", V0A},
    {67, "CopyDescriptorsSimple", V0A},
    {68, "CalcPrivateQueryHeapSize", V0A},
    {69, "CreateQueryHeap", V0A},
    {70, "DestroyQueryHeap", V0A},
    {71, "CalcPrivateCommandSignatureSize", V0A},
    {72, "CreateCommandSignature", V0A},
    {73, "DestroyCommandSignature", V0A},
    {74, "CheckResourceVirtualAddress", V0A},
    {75, "CheckResourceAllocationInfo", V0A, V0A},
    {75, "CheckResourceAllocationInfoV2", V14, V3C},
    {75, "CheckResourceAllocationInfoV3", V46, V50Build6},
    {75, "CheckResourceAllocationInfoV4", V50Build8},
    {76, "CheckSubresourceInfo", V0A},
    {77, "CheckExistingResourceAllocationInfo", V0A, V0A},
    {77, "CheckExistingResourceAllocationInfoV2", V14},
    {78, "OfferResources", V0A},
    {79, "ReclaimResources", V0A},
    {80, "GetImplicitPhysicalAdapterMask", V0A},
    {81, "GetPresentPrivateDriverDataSize", V0A},
    {82, "QueryNodeMap", V0A},
    {83, "RetrieveShaderComment", V0A},
    {84, "CheckResourceAllocationHandle", V0A},
    {85, "CalcPrivatePipelineLibrarySize", V0A},
    {86, "CreatePipelineLibrary", V0A},
    {87, "DestroyPipelineLibrary", V0A},
    {88, "AddPipelineStateToLibrary", V0A},
    {89, "CalcSerializedLibrarySize", V0A},
    {90, "SerializeLibrary", V0A},
    {91, "Slot91", V0A},
    {92, "CalcPrivateCommandRecorderSize", V28},
    {93, "CreateCommandRecorder", V28},
    {94, "DestroyCommandRecorder", V28},
    {95, "CommandRecorderSetCommandPoolAsTarget", V28},
    {96, "Slot96", V32},
    {97, "Slot97", V32},
    {98, "Slot98", V32},
    {99, "EnumerateMetaCommands", V32},
    {100, "EnumerateMetaCommandParameters", V32},
    {101, "CalcPrivateMetaCommandSize", V32},
    {102, "CreateMetaCommand", V32},
    {103, "DestroyMetaCommand", V32},
    {104, "GetMetaCommandRequiredParameterInfo", V32},
    {105, "Slot105", V32},
    {106, "Slot106", V32},
    {107, "Slot107", V32},
    {108, "Slot108", V32},
    {109, "Slot109", V32},
    {110, "Slot110", V32},
    {111, "Slot111", V32},
    {112, "Slot112", V32},
    {113, "Slot113", V32},
    {114, "Slot114", V3C},
    {115, "Slot115", V46},
    {116, "Slot116", V46},
    {117, "Slot117", V46},
    {118, "CreateAmplificationShader", V46},
    {119, "CreateMeshShader", V46},
    {120, "Slot120", V46},
    {121, "Slot121", V50},
};

/// The normal variant. Slot 69 is there from build 92 on, and stays empty.
const SlotRow CommandListRows[] = {
    {0, "CloseCommandList"},
    {1, "ResetCommandList", V02, V1E},
    {1, "ResetCommandListV2", V28},
    {2, "DrawInstanced"},
    {3, "DrawIndexedInstanced"},
    {4, "Dispatch"},
    {5, "ClearUnorderedAccessViewUint"},
    {6, "ClearUnorderedAccessViewFloat"},
    {7, "ClearRenderTargetView"},
    {8, "ClearDepthStencilView"},
    {9, "DiscardResource"},
    {10, "CopyTextureRegion"},
    {11, "ResourceCopy"},
    {12, "CopyTiles"},
    {13, "CopyBufferRegion"},
    {14, "ResourceResolveSubresource"},
    {15, "ExecuteBundle"},
    {16, "ExecuteIndirect"},
    {17, "ResourceBarrier", V02, V0A},
    {17, "ResourceBarrierV2", V14},
    {18, "Blt"},
    {19, "Present", V02, V0A},
    {19, "PresentV2", V14, V28},
    {19, "PresentV3", V32},
    {20, "BeginQuery"},
    {21, "EndQuery"},
    {22, "ResolveQueryData"},
    {23, "SetPredication"},
    {24, "IaSetTopology"},
    {25, "RsSetViewports"},
    {26, "RsSetScissorRects"},
    {27, "OmSetBlendFactor"},
    {28, "OmSetStencilRef"},
    {29, "SetPipelineState"},
    {30, "SetDescriptorHeaps"},
    {31, "SetComputeRootSignature"},
    {32, "SetGraphicsRootSignature"},
    {33, "SetComputeRootDescriptorTable"},
    {34, "SetGraphicsRootDescriptorTable"},
    {35, "SetComputeRoot32BitConstantV2"},
    {36, "SetGraphicsRoot32BitConstant"},
    {37, "SetComputeRoot32BitConstants"},
    {38, "SetGraphicsRoot32BitConstants"},
    {39, "SetComputeRootConstantBufferViewV2"},
    {40, "SetGraphicsRootConstantBufferView"},
    {41, "SetComputeRootShaderResourceViewV2"},
    {42, "SetGraphicsRootShaderResourceView"},
    {43, "SetComputeRootUnorderedAccessViewV2"},
    {44, "SetGraphicsRootUnorderedAccessView"},
    {45, "IASetIndexBuffer"},
    {46, "IASetVertexBuffers"},
    {47, "SOSetTargets"},
    {48, "OMSetRenderTargets"},
    {49, "SetMarker"},
    {50, "ClearRootArguments"},
    {51, "AtomicCopyBuffer", V14},
    {52, "OMSetDepthBoundsV2", V14},
    {53, "SetSamplePositions", V14},
    {54, "ResourceResolveSubresourceRegion", V14},
    {55, "SetProtectedResourceSession", V1E},
    {56, "WriteBufferImmediate", V1E},
    {57, "SetViewInstanceMaskV2", V1E},
    {58, "InitializeMetaCommand", V32},
    {59, "ExecuteMetaCommand", V32},
    {60, "BuildRaytracingAccelerationStructure", V32},
    {61, "EmitRaytracingAccelerationStructurePostbuildInfo", V32},
    {62, "CopyRaytracingAccelerationStructure", V32},
    {63, "SetPipelineState1", V32},
    {64, "DispatchRays", V32},
    {65, "RSSetShadingRate", V3C},
    {66, "RSSetShadingRateImageV2", V3C},
    {67, "DispatchMesh", V46},
    {68, "Slot68", V50Build8},
};

/// The bundle variant has its own close, reset and heap setting, and a recorder for these slots of the normal one.
const SlotRow BundleOwnRows[] = {
    {0, "BundleCloseCommandList"},
    {1, "BundleResetCommandList", V02, V1E},
    {1, "BundleResetCommandList_0040", V28},
    {30, "BundleSetDescriptorHeaps"},
};
constexpr std::pair<uint32_t, uint32_t> BundleRecordedSlots[] = {{2, 4},   {16, 16}, {24, 29}, {31, 50},
                                                                 {52, 53}, {55, 57}, {59, 59}, {65, 67}};

const SlotRow CommandQueueRows[] = {
    {0, "ExecuteCommandLists"}, {3, "UpdateTileMappings"}, {4, "CopyTileMappings"}, {5, "Slot5"}, {6, "Slot6"},
};
const SlotRow PresentationRows[] = {{1, "Slot1"}, {2, "Slot2"}, {17, "Slot17"}};
const SlotRow OptionalFeatureRows[] = {
    {0, "FeatureList"}, {1, "FeatureQuery"}, {2, "FeatureEnable"}, {3, "FeatureData"}};
const SlotRow RecorderRows[] = {{0, "CalcSize"},         {1, "Create"},         {2, "Destroy"}, {3, "Enumerate"},
                                {4, "CommandListBegin"}, {5, "CommandListEnd"}, {6, "Count"}};
const SlotRow NoOpRows[] = {{0, "NoOp"}, {1, "NoOpV2"}};

/// How many slots the two large tables have at a version.
struct SlotCounts {
    InterfaceVersion first;
    size_t deviceCore, commandList;
};
const SlotCounts SlotCountsSince[] = {
    {V02, 89, 51},  {V0A, 92, 51},  {V14, 92, 55},  {V1E, 92, 58},        {V28, 96, 58},         {V32, 114, 65},
    {V3C, 115, 67}, {V46, 121, 68}, {V50, 122, 68}, {V50Build8, 122, 69}, {V50Build92, 122, 70},
};

const SlotCounts& CountsAt(InterfaceVersion version)
{
    const SlotCounts* counts = nullptr;
    for (const SlotCounts& since : SlotCountsSince) {
        if (since.first <= version) {
            counts = &since;
        }
    }
    return *counts;
}

/// The names of the entries that a table of `slotCount` slots holds at `version`; empty where the slot is null.
std::vector<std::string> ExpectedEntries(std::span<const SlotRow> rows, InterfaceVersion version, size_t slotCount)
{
    std::vector<std::string> names(slotCount);
    for (const SlotRow& row : rows) {
        if (row.first <= version && version <= row.last && row.slot < slotCount) {
            EXPECT_EQ(names[row.slot], "") << "two rows for slot " << row.slot;
            names[row.slot] = row.entry;
        }
    }
    return names;
}

std::vector<std::string> ExpectedBundleEntries(InterfaceVersion version, size_t slotCount)
{
    std::vector<std::string> names = ExpectedEntries(BundleOwnRows, version, slotCount);
    const std::vector<std::string> normal = ExpectedEntries(CommandListRows, version, slotCount);
    for (const auto& [first, last] : BundleRecordedSlots) {
        for (uint32_t slot = first; slot <= last && slot < slotCount; ++slot) {
            names[slot] = "Record" + normal[slot];
        }
    }
    return names;
}

/// Asks for a table of `slotCount` slots in a larger block, and returns the slots. Nothing beyond them is written.
std::vector<AnyFunction> FilledTable(const sim::Adapter& adapter, TableType type, size_t slotCount,
                                     TableVariant variant = TableVariant::Normal,
                                     RuntimeTableHandle runtimeTable = nullptr)
{
    const auto untouched = reinterpret_cast<AnyFunction>(uintptr_t{0x5EB75EB7});
    std::array<AnyFunction, 128> block;
    block.fill(untouched);
    EXPECT_EQ(adapter.Try<AdapterSlot::FillDdiTable>(type, block.data(), slotCount * sizeof(AnyFunction), variant,
                                                     runtimeTable),
              S_OK);
    EXPECT_THAT(std::span(block).subspan(slotCount), testing::Each(untouched));
    return {block.begin(), block.begin() + static_cast<ptrdiff_t>(slotCount)};
}

/// Entries whose arguments and work are the same, so that one function may serve both.
const std::pair<std::string_view, std::string_view> SameEntries[] = {
    {"DeviceCore::CalcPrivateCommandQueueSizeV2", "DeviceCore::CalcPrivateCommandQueueSizeV3"},
    {"DeviceCore::CreateCommandQueueV2", "DeviceCore::CreateCommandQueueV3"},
    {"DeviceCore::DestroyCommandAllocator", "DeviceCore::DestroyCommandAllocatorV2"},
    {"DeviceCore::CalcPrivateOpenedHeapAndResourceSizes", "DeviceCore::CalcPrivateOpenedHeapAndResourceSizesV2"},
    {"CommandList::RSSetShadingRateImageV2", "CommandList::RecordRSSetShadingRateImageV2"},
    {"OptionalRecorder::CommandListBegin", "OptionalRecorder::CommandListEnd"},
};

bool MayShare(std::string_view first, std::string_view second)
{
    return std::ranges::any_of(SameEntries, [&](const auto& same) {
        return same == std::pair(first, second) || same == std::pair(second, first);
    });
}

/// Across tables and versions, an entry is always the same function, and a function is one entry only.
class EntryFunctions {
public:
    void Check(std::string_view table, const std::vector<std::string>& expected, const std::vector<AnyFunction>& filled)
    {
        ASSERT_EQ(filled.size(), expected.size());
        for (size_t slot = 0; slot < expected.size(); ++slot) {
            SCOPED_TRACE(testing::Message() << table << " slot " << slot << " " << expected[slot]);
            if (expected[slot].empty()) {
                EXPECT_EQ(filled[slot], nullptr);
                continue;
            }
            const AnyFunction function = filled[slot];
            const std::string entry = std::string(table) + "::" + expected[slot];
            EXPECT_NE(function, nullptr);
            EXPECT_EQ(functions_.try_emplace(entry, function).first->second, function);
            const std::string& known = entries_.try_emplace(function, entry).first->second;
            if (!MayShare(known, entry)) {
                EXPECT_EQ(known, entry);
            }
        }
    }

private:
    std::map<std::string, AnyFunction> functions_;
    std::map<AnyFunction, std::string> entries_;
};

TEST(DdiTablesTest, FillsExactlyTheSlotsOfEachOfferedVersion)
{
    EntryFunctions entries;
    for (const InterfaceVersion version : OfferedVersions) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint64_t>(version));
        TestDevice test(version);
        const sim::Adapter& adapter = test.adapter;
        const SlotCounts& counts = CountsAt(version);

        entries.Check("DeviceCore", ExpectedEntries(DeviceCoreRows, version, counts.deviceCore),
                      FilledTable(adapter, TableType::DeviceCore, counts.deviceCore));
        // The runtime tables are the device's own, so that its lists keep theirs.
        entries.Check("CommandList", ExpectedEntries(CommandListRows, version, counts.commandList),
                      FilledTable(adapter, TableType::CommandList, counts.commandList, TableVariant::Normal,
                                  &test.device.commandList));
        entries.Check("CommandList", ExpectedBundleEntries(version, counts.commandList),
                      FilledTable(adapter, TableType::CommandList, counts.commandList, TableVariant::Bundle,
                                  &test.device.bundle));
        entries.Check("CommandQueue", ExpectedEntries(CommandQueueRows, version, 7),
                      FilledTable(adapter, TableType::CommandQueue, 7));
        entries.Check("Presentation", ExpectedEntries(PresentationRows, version, 21),
                      FilledTable(adapter, TableType::Presentation, 21));
        for (const size_t slots : {3, 4}) {
            entries.Check("OptionalFeatures", ExpectedEntries(OptionalFeatureRows, version, slots),
                          FilledTable(adapter, TableType::OptionalFeatures, slots));
        }
        entries.Check("OptionalRecorder", ExpectedEntries(RecorderRows, version, 7),
                      FilledTable(adapter, TableType::OptionalRecorder, 7));
        entries.Check("NoOp", ExpectedEntries(NoOpRows, version, 2), FilledTable(adapter, TableType::NoOp, 2));
    }
}

} // namespace
} // namespace NUVRA
