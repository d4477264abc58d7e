#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "pipelines/pipeline_blob.h"
#include "pipelines/pipeline_library.h"

#include <velna/ddi_pipelines.h>

#include <cstdlib>
#include <limits>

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

/// The handle type of a pipeline state, the only one that blobs are made of.
constexpr uint32_t PipelineStateType = 21;

void SerializePipelineState(Device&, const void*, PipelineStateHandle pipeline, uint64_t* size, void** blob)
{
    Require(size != nullptr && blob != nullptr);
    // A call that fails leaves no length and no blob behind.
    *size = 0;
    *blob = nullptr;
    const StoredBytes record = SerializePipeline(ObjectOf(pipeline));
    void* const copy = std::malloc(record.size());
    Require(copy != nullptr, E_OUTOFMEMORY);
    std::memcpy(copy, record.data(), record.size());
    *size = record.size();
    *blob = copy;
}

void FreeSerializedPipelineState(Device&, const void*, void* blob)
{
    std::free(blob);
}

size_t CalcPrivatePipelineStateFromBlobSize(Device&, uint32_t handleType, const void*, const void* blob)
{
    Require(handleType == PipelineStateType && blob != nullptr);
    return sizeof(DriverHandleRecord);
}

/// Without its length, the blob is read as far as its own sizes and offsets say.
void CreatePipelineStateFromBlob(Device& device, uint32_t handleType, const void* tested, const void* blob,
                                 NewHandle<PipelineState> handle)
{
    Require(handleType == PipelineStateType && tested != nullptr && blob != nullptr);
    const ByteSpan bytes(static_cast<const std::byte*>(blob), std::numeric_limits<uint32_t>::max());
    if (ReadStoredHeader(bytes).kind == PipelineKind::Graphics) {
        handle.Create<GraphicsPipelineState>(device.Pipelines(), GraphicsPipelineDesc{},
                                             ReadStoredGraphics(bytes, nullptr));
    } else {
        StoredComputePipeline stored = ReadStoredCompute(bytes, nullptr);
        ComputeKernel kernel{.output = std::move(stored.output), .mode = stored.header.mode};
        // There is no root signature to measure the kernel's data by, so the size that it was stored with holds.
        kernel.sizes = {.codeBytes = stored.header.computeCodeBytes,
                        .blobBytes = stored.header.computeBlobBytes,
                        .dataBytes = stored.header.computeDataBytes};
        handle.Create<ComputePipelineState>(device.Pipelines(), ComputePipelineDesc{.mode = stored.header.mode},
                                            std::move(kernel));
    }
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
        Entry<DeviceSlot::SerializePipelineState, SerializePipelineState>(),
        Entry<DeviceSlot::FreeSerializedPipelineState, FreeSerializedPipelineState>(),
        Entry<DeviceSlot::CalcPrivatePipelineStateFromBlobSize, CalcPrivatePipelineStateFromBlobSize>(),
        Entry<DeviceSlot::CreatePipelineStateFromBlob, CreatePipelineStateFromBlob>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
