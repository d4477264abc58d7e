/*
 * Builds the function tables that the runtime asks for. Fill takes the version from the adapter,
 * finds the slot count for the table type, checks the caller's size against it and passes the
 * slots to Write. Write clears them and lets each family of entries add its rows for that version.
 * Command-list tables come in a normal and a bundle variant, and the adapter also keeps the
 * runtime's handle for each.
 */
#include "entry/ddi_tables.h"

#include "entry/adapter.h"

#include <velna/ddi_optional_tables.h>

#include <algorithm>

namespace NUVRA::DdiTables {
namespace {

using Families = std::initializer_list<TableRows (*)()>;

constexpr Families DeviceCoreFamilies{
    DdiDevice::FormatEntries,          DdiDevice::DescriptorHeapEntries,   DdiDevice::ViewEntries,
    DdiDevice::ResidencyEntries,       DdiDevice::MetaCommandEntries,      DdiDevice::HeapAndResourceEntries,
    DdiDevice::ResourceQueryEntries,   DdiDevice::CommandQueueEntries,     DdiDevice::CommandListEntries,
    DdiDevice::RootSignatureEntries,   DdiDevice::ShaderEntries,           DdiDevice::StateEntries,
    DdiDevice::PipelineEntries,        DdiDevice::QueryHeapEntries,        DdiDevice::MiscDeviceEntries,
    DdiDevice::AllocationRangeEntries, DdiDevice::CommandSignatureEntries, DdiDevice::LibraryEntries,
    DdiDevice::StateObjectEntries,
};

constexpr Families CommandListFamilies{
    DdiCommandList::LifecycleEntries,       DdiCommandList::BufferValueEntries, DdiCommandList::CopyEntries,
    DdiCommandList::BindingEntries,         DdiCommandList::DrawEntries,        DdiCommandList::MetaCommandEntries,
    DdiCommandList::StateEntries,           DdiCommandList::BarrierEntries,     DdiCommandList::ClearEntries,
    DdiCommandList::QueryEntries,           DdiCommandList::PresentEntries,     DdiCommandList::LaterSlotEntries,
    DdiCommandList::BundleExecutionEntries, DdiCommandList::IndirectEntries,
};

constexpr Families BundleFamilies{
    DdiCommandList::BundleEntries,
    DdiCommandList::BundleShadingRateEntries,
};

constexpr Families CommandQueueFamilies{
    DdiCommandQueue::SubmissionEntries,
    DdiCommandQueue::TileMappingEntries,
};

void Write(std::span<AnyFunction> table, InterfaceVersion version, Families families)
{
    // The memory is the caller's, so it is cleared first. A slot that no family has a row for then
    // reads as null instead of leftover data.
    std::ranges::fill(table, nullptr);
    for (const auto family : families) {
        WriteRows(table, version, family());
    }
}

} // namespace

void FillDeviceCore(std::span<AnyFunction> table, InterfaceVersion version)
{
    Write(table, version, DeviceCoreFamilies);
}

void FillCommandList(std::span<AnyFunction> table, InterfaceVersion version, TableVariant variant)
{
    // The choice below treats whatever is not Normal as a bundle, so other values have to be
    // refused here.
    Require(variant == TableVariant::Normal || variant == TableVariant::Bundle);
    Write(table, version, variant == TableVariant::Normal ? CommandListFamilies : BundleFamilies);
}

void Fill(Adapter& adapter, TableType type, void* table, size_t tableSize, TableVariant variant,
          RuntimeTableHandle runtimeTable)
{
    const InterfaceVersion version = adapter.Context().Version();
    // The size must match to the byte before the memory is viewed as slots, because Write touches
    // every one of them. With 8-byte function pointers, 3 slots need exactly 24 bytes.
    const auto slots = [&](size_t count) {
        Require(tableSize == count * sizeof(AnyFunction));
        return std::span(static_cast<AnyFunction*>(table), count);
    };

    switch (type) {
    case TableType::DeviceCore:
        // FindTableLayout can return null, so its result passes through Required before the slot
        // count is read.
        FillDeviceCore(slots(Required(FindTableLayout(version)).deviceCoreSlots), version);
        break;
    case TableType::CommandList:
        FillCommandList(slots(Required(FindTableLayout(version)).commandListSlots), version, variant);
        // Set only after the fill has succeeded, so a refused size or variant leaves the adapter's
        // earlier handle in place.
        adapter.SetRuntimeTable(variant, runtimeTable);
        break;
    case TableType::CommandQueue: Write(slots(CommandQueueTable::Size), version, CommandQueueFamilies); break;
    case TableType::Presentation:
        Write(slots(PresentationTable::Size), version, {DdiOptional::PresentationEntries});
        break;
    case TableType::OptionalFeatures: {
        constexpr size_t OlderSlotCount = 3;
        // This table is accepted in two sizes. Exactly 3 slots selects the older form; any other
        // size is measured against the full table and refused unless it matches.
        const bool older = tableSize == OlderSlotCount * sizeof(AnyFunction);
        Write(slots(older ? OlderSlotCount : OptionalFeatureTable::Size), version, {DdiOptional::FeatureEntries});
        break;
    }
    case TableType::OptionalRecorder:
        Write(slots(OptionalRecorderTable::Size), version, {DdiOptional::RecorderEntries});
        break;
    case TableType::NoOp: Write(slots(NoOpTable::Size), version, {DdiOptional::NoOpEntries}); break;
    default: Throw(E_INVALIDARG);
    }
}

} // namespace NUVRA::DdiTables
