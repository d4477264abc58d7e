#pragma once

#include "entry/entry_frame.h"

#include <velna/ddi_adapter.h>

namespace NUVRA {

// Each family of entries lists its own rows, and ddi_tables.cpp says which table they belong to.

namespace DdiAdapter {
TableRows AdapterEntries();
} // namespace DdiAdapter

namespace DdiDevice {
TableRows FormatEntries();
TableRows DescriptorHeapEntries();
TableRows ViewEntries();
TableRows ResidencyEntries();
TableRows MetaCommandEntries();
TableRows RootSignatureEntries();
TableRows ShaderEntries();
TableRows StateEntries();
TableRows PipelineEntries();
TableRows LibraryEntries();
TableRows StateObjectEntries();
TableRows HeapAndResourceEntries();
TableRows ResourceQueryEntries();
TableRows CommandQueueEntries();
TableRows CommandListEntries();
TableRows QueryHeapEntries();
TableRows MiscDeviceEntries();
TableRows AllocationRangeEntries();
TableRows CommandSignatureEntries();
} // namespace DdiDevice

namespace DdiOptional {
TableRows PresentationEntries();
TableRows FeatureEntries();
TableRows RecorderEntries();
TableRows NoOpEntries();
} // namespace DdiOptional
namespace DdiCommandList {
TableRows LifecycleEntries();
TableRows BufferValueEntries();
TableRows CopyEntries();
TableRows BarrierEntries();
TableRows ClearEntries();
TableRows BindingEntries();
TableRows DrawEntries();
TableRows StateEntries();
TableRows MetaCommandEntries();
TableRows QueryEntries();
TableRows PresentEntries();
TableRows LaterSlotEntries();
TableRows BundleShadingRateEntries();
TableRows BundleExecutionEntries();
TableRows IndirectEntries();
/// The bundle's own table.
TableRows BundleEntries();
} // namespace DdiCommandList

namespace DdiCommandQueue {
TableRows SubmissionEntries();
TableRows TileMappingEntries();
} // namespace DdiCommandQueue

namespace DdiTables {

/// Writes every slot of `table`, which may be shorter than the newest layout.
void FillDeviceCore(std::span<AnyFunction> table, InterfaceVersion version);
void FillCommandList(std::span<AnyFunction> table, InterfaceVersion version, TableVariant variant);

/// Fills a table for the runtime. Its size must be exactly that of the adapter's interface version.
void Fill(Adapter& adapter, TableType type, void* table, size_t tableSize, TableVariant variant,
          RuntimeTableHandle runtimeTable);

} // namespace DdiTables
} // namespace NUVRA
