#include "base/align.h"
#include "blit/buffer_values.h"
#include "commands/command_list.h"
#include "commands/predication.h"
#include "entry/ddi_tables.h"
#include "resources/resource.h"

namespace NUVRA::DdiCommandList {
namespace {

void SetPredication(CommandList& list, ResourceHandle handle, uint64_t offset, PredicationOperation operation)
{
    const Resource* const buffer = ObjectOrNull(handle);
    // The GPU reads the predicate's 64 bits from the buffer.
    Require(!buffer || (buffer->IsBuffer() && RangeWithin(offset, sizeof(uint64_t), buffer->width)));
    // Predication starts out in a 3D section, even in a list whose work could run on either pipeline.
    if (list.Mode() == PipelineMode::None) {
        list.SetPipelineMode(PipelineMode::Graphics);
    }
    if (buffer) {
        NUVRA::SetPredication(list, buffer->GpuAddress() + offset, operation);
    } else {
        ClearPredication(list);
    }
}

void AtomicCopyBuffer(CommandList& list, ResourceHandle destinationHandle, uint64_t destinationOffset,
                      ResourceHandle sourceHandle, uint64_t sourceOffset, uint32_t size)
{
    Require(destinationHandle && sourceHandle);
    const Resource* destination = ObjectOrNull(destinationHandle);
    const Resource* source = ObjectOrNull(sourceHandle);
    if (destination && source) {
        NUVRA::AtomicCopyBuffer(list, destination->GpuAddress() + destinationOffset,
                                source->GpuAddress() + sourceOffset, size);
    }
}

void WriteBufferImmediate(CommandList& list, uint32_t count, const WriteImmediateParameter* parameters,
                          const WriteImmediateMode* modes)
{
    if (parameters) {
        NUVRA::WriteBufferImmediate(list, {parameters, count}, modes);
    }
}

} // namespace

TableRows BufferValueEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::SetPredication, SetPredication>(),
        Entry<ListSlot::AtomicCopyBuffer, AtomicCopyBuffer>(),
        Entry<ListSlot::WriteBufferImmediate, WriteBufferImmediate>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
