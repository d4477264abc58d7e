#include "commands/command_list.h"
#include "commands/execute_indirect.h"
#include "entry/ddi_tables.h"
#include "pipelines/command_signature.h"
#include "resources/gpu_reach.h"

#include <velna/ddi_draws.h>

#include <algorithm>
#include <limits>

namespace NUVRA::DdiCommandList {
namespace {

/// How many records of a signature lie within `room` bytes, the last of which may end before its stride does.
uint64_t RecordsWithin(uint64_t room, const CommandSignature& layout)
{
    if (layout.RecordBytes() > room) {
        return 0;
    }
    const uint32_t stride = layout.ByteStride();
    return stride != 0 ? (room - layout.RecordBytes()) / stride + 1 : std::numeric_limits<uint64_t>::max();
}

void ExecuteIndirect(CommandList& list, CommandSignatureHandle signature, uint32_t maxCount, ResourceHandle arguments,
                     uint64_t argumentsOffset, ResourceHandle count, uint64_t countOffset)
{
    const CommandSignature& layout = ObjectOf(signature);
    const Resource& argumentBuffer = ObjectOf(arguments);
    const Resource* const countBuffer = ObjectOrNull(count);
    // Without a count every record is read. A count buffer's value is only known to the GPU, which reads no more
    // records than the maximum, so that is kept to the records that the buffer holds.
    RequireBufferRange(argumentBuffer, argumentsOffset, 0);
    const uint64_t held = RecordsWithin(argumentBuffer.width - argumentsOffset, layout);
    if (countBuffer) {
        RequireBufferRange(*countBuffer, countOffset, sizeof(uint32_t));
        maxCount = Low32(std::min<uint64_t>(maxCount, held));
    }
    Require(maxCount <= held);
    const IndirectSources sources{.argumentAddress = TruncatedAddress(argumentBuffer.GpuAddress() + argumentsOffset),
                                  .countAddress =
                                      countBuffer ? TruncatedAddress(countBuffer->GpuAddress() + countOffset) : 0};
    NUVRA::ExecuteIndirect(list, layout, maxCount, sources);
}

} // namespace

TableRows IndirectEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ExecuteIndirect, ExecuteIndirect>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
