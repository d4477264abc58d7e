/*
 * Three present slots share one path. Present checks its arguments, counts the call, resolves the
 * source's colour where needed and gathers the handles, and each entry then copies that result
 * into the output form of its slot. One template serves the two forms with a single output block,
 * while the third form reports the context and the hardware queue in blocks of their own.
 */
#include "blit/resource_operations.h"
#include "commands/command_list.h"
#include "commands/command_queue.h"
#include "diagnostics/diagnostic_hooks.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "resources/resource.h"

#include <velna/ddi_queries.h>

namespace NUVRA::DdiCommandList {
namespace {

/// What a present hands to the runtime, whatever the form of its output.
struct PresentedAllocations {
    KernelHandle source = 0;
    KernelHandle destination = 0;
    uint64_t context = 0;
    uint64_t hwQueue = 0;
    bool resolved = false;
};

KernelHandle AllocationOf(ResourceHandle handle)
{
    const Resource* resource = ObjectOrNull(handle);
    return resource ? resource->allocationHandle : 0;
}

/// Whoever shows the source reads its memory directly, so compressed or fast-cleared colour is written out first
/// where the adapter asks for it.
bool ResolveForPresent(CommandList& list, const Resource* source)
{
    // Either flag alone is enough to need the resolve. The two are then passed on separately, so
    // only the kinds of data that the source has are asked for.
    if (!source || !source->auxFlags.HasAny(AuxFlag::PlainColor | AuxFlag::CompressedColor) ||
        !list.Services().adapter.record.Has(AdapterFlag::PresentResolvesColor)) {
        return false;
    }
    ResolveAuxData(list, *source, AllSubresources, source->auxFlags.Has(AuxFlag::CompressedColor),
                   source->auxFlags.Has(AuxFlag::PlainColor));
    return true;
}

/// The last of several sources is shown. Without sources there is none, and its handle is 0.
PresentedAllocations Present(CommandList& list, CommandQueueHandle queue, const PresentBlock* block)
{
    // The checks come before the counters, so a refused call is not counted as a present.
    Require(block != nullptr && queue);
    ++list.counters.discards;
    // A null array gives an empty span whatever sourceCount says, which keeps back() from reading
    // through null. With three sources, back() is sources[2].
    const std::span sources(block->sources, block->sources ? block->sourceCount : 0);
    const ResourceHandle source = sources.empty() ? ResourceHandle{} : sources.back().resource;
    const bool resolved = ResolveForPresent(list, source ? ObjectOrNull(source) : nullptr);
    Diagnostics::OnPresent();
    list.Services().device.CountPresent();

    const HardwareContext& context = ObjectOf(queue).Context();
    return {AllocationOf(source), AllocationOf(block->destination), reinterpret_cast<uint64_t>(context.ContextHandle()),
            context.HwQueue(), resolved};
}

template <class Output>
void PresentToBlock(CommandList& list, CommandQueueHandle queue, const PresentBlock* block, Output* output)
{
    // Checked before Present runs, because by the time it returns the present is counted and the
    // resolve issued.
    Require(output != nullptr);
    const PresentedAllocations presented = Present(list, queue, block);
    *output = Output{};
    output->source = presented.source;
    output->destination = presented.destination;
    output->context = presented.context;
    output->resolved = presented.resolved ? 1 : 0;
}

void PresentToBlocks(CommandList& list, CommandQueueHandle queue, const PresentBlock* block, PresentOutputV3* output,
                     PresentContextOutput* contextOutput, PresentQueueOutput* queueOutput)
{
    Require(output != nullptr);
    const PresentedAllocations presented = Present(list, queue, block);
    output->source = presented.source;
    output->destination = presented.destination;
    output->resolved = presented.resolved ? 1 : 0;
    // Both extra blocks are optional, and a null one is skipped without affecting the other.
    if (contextOutput) {
        *contextOutput = {.context = presented.context, .zero = 0};
    }
    if (queueOutput) {
        *queueOutput = {.one = 1, .hwQueue = presented.hwQueue};
    }
}

} // namespace

TableRows PresentEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::Present, PresentToBlock<PresentOutput>>(),
        Entry<ListSlot::PresentV2, PresentToBlock<PresentOutputV2>>(),
        Entry<ListSlot::PresentV3, PresentToBlocks>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
