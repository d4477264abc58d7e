#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/pipeline_library.h"

#include <velna/ddi_pipelines.h>

namespace NUVRA::DdiDevice {
namespace {

void CreatePipelineLibrary(Device&, const PipelineLibraryArgs* args, NewHandle<PipelineLibrary> handle)
{
    const PipelineLibraryArgs& given = Required(args);
    const bool hasBlob = given.blob != nullptr && given.blobLength != 0;
    handle.Create(hasBlob ? ByteSpan(static_cast<const std::byte*>(given.blob), given.blobLength) : ByteSpan());
}

void AddPipelineStateToLibrary(Device&, PipelineLibraryHandle library, PipelineStateHandle pipeline, uint32_t index)
{
    ObjectOf(library).Add(index, pipeline);
}

uint64_t CalcSerializedLibrarySize(Device& device, PipelineLibraryHandle library)
{
    return ObjectOf(library).SerializedSize() + CallCompanion<DeviceSlot::CalcSerializedLibrarySize>(device, library);
}

void SerializeLibrary(Device& device, PipelineLibraryHandle library, void* blob)
{
    Require(blob != nullptr);
    std::byte* const end = ObjectOf(library).Serialize(static_cast<std::byte*>(blob));
    CallCompanion<DeviceSlot::SerializeLibrary>(device, library, static_cast<void*>(end));
}

} // namespace

TableRows LibraryEntries()
{
    using namespace DeviceSlot;
    static const TableRow rows[] = {
        ForwardedSizeEntry<CalcPrivatePipelineLibrarySize>(),
        ForwardedEntry<DeviceSlot::CreatePipelineLibrary, CreatePipelineLibrary>(),
        ForwardedDestroyEntry<DestroyPipelineLibrary>(),
        ForwardedEntry<DeviceSlot::AddPipelineStateToLibrary, AddPipelineStateToLibrary>(),
        Entry<DeviceSlot::CalcSerializedLibrarySize, CalcSerializedLibrarySize>(),
        Entry<DeviceSlot::SerializeLibrary, SerializeLibrary>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
