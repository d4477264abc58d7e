#include "base/align.h"
#include "blit/buffer_values.h"
#include "commands/command_list.h"
#include "commands/predication.h"
#include "entry/ddi_tables.h"
#include "memory/memory_context.h"
#include "resources/gpu_reach.h"

namespace NUVRA::DdiCommandList {
namespace {

void SetPredication(CommandList& list, ResourceHandle handle, uint64_t offset, PredicationOperation operation)
{
    // The predicate is a 64-bit value.
    const Resource* buffer = ObjectOrNull(handle);
    if (buffer) {
        RequireBufferRange(*buffer, offset, sizeof(uint64_t));
    }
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
        // Other sizes move nothing.
        if (size == sizeof(uint32_t) || size == sizeof(uint64_t)) {
            RequireBufferRange(*destination, destinationOffset, size);
            RequireBufferRange(*source, sourceOffset, size);
        }
        NUVRA::AtomicCopyBuffer(list, destination->GpuAddress() + destinationOffset,
                                source->GpuAddress() + sourceOffset, size);
    }
}

void WriteBufferImmediate(CommandList& list, uint32_t count, const WriteImmediateParameter* parameters,
                          const WriteImmediateMode* modes)
{
    if (parameters) {
        // An address is only a number: each value goes only where a live heap or reserved buffer has the four bytes
        // that it takes, and a channel's host memory is none. Low addresses stand for none and are skipped. The GPU
        // drops the low two bits, so the four bytes are those of the dword that holds the address.
        const GpuRanges& ranges = list.Services().memory.LiveRanges();
        for (const WriteImmediateParameter& parameter : std::span(parameters, count)) {
            Require(parameter.address < LowestImmediateAddress ||
                    ranges.Hold(AlignDown(parameter.address, sizeof(parameter.value)), sizeof(parameter.value)));
        }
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
