#include "commands/command_list.h"
#include "commands/execute_indirect.h"
#include "entry/ddi_tables.h"
#include "pipelines/command_signature.h"
#include "resources/resource.h"

#include <velna/ddi_draws.h>

namespace NUVRA::DdiCommandList {
namespace {

void ExecuteIndirect(CommandList& list, CommandSignatureHandle signature, uint32_t maxCount, ResourceHandle arguments,
                     uint64_t argumentsOffset, ResourceHandle count, uint64_t countOffset)
{
    const CommandSignature& layout = ObjectOf(signature);
    const Resource& argumentBuffer = ObjectOf(arguments);
    const Resource* const countBuffer = ObjectOrNull(count);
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
