/*
 * Fills the command-list slots that set pipeline state, descriptor heaps and root arguments. The
 * root entries are templates over `Graphics` or `Compute`, functions that return the argument set
 * to change, so both pipelines run the same code on separate storage. A root signature has to be
 * bound before values are set: without one, the compute entries for a single constant or a root
 * view silently drop the value.
 */
#include "commands/command_list.h"
#include "commands/pipeline_application.h"
#include "entry/ddi_tables.h"
#include "pipelines/pipeline_state.h"
#include "resources/gpu_reach.h"

#include <velna/ddi_draws.h>

namespace NUVRA::DdiCommandList {
namespace {

void SetPipelineState(CommandList& list, PipelineStateHandle pipeline)
{
    ApplyPipelineState(list, ObjectOf(pipeline).Resolved());
}

void SetDescriptorHeaps(CommandList& list, uint32_t count, const DescriptorHeapHandle* heaps)
{
    NUVRA::SetDescriptorHeaps(list, RequiredArray(heaps, count));
}

void SetViewInstanceMask(CommandList& list, uint32_t mask)
{
    // `ExecuteBundle` zeroes this mask before it replays a bundle, so a value set here does not
    // carry into the bundle's calls.
    list.viewInstanceMask = mask;
}

RootArguments& Graphics(CommandList& list)
{
    return list.graphicsArguments;
}

RootArguments& Compute(CommandList& list)
{
    // Compute arguments belong to whichever binding set is active, so the entries fetch this
    // reference anew and do not keep it.
    return list.bindings.Active().computeArguments;
}

/// The compute entries that set one value report nothing. Without a root signature there is nowhere to put the
/// value, and it is dropped.
template <auto ArgumentsOf>
bool DropsValue(CommandList& list)
{
    // For `Graphics` the first comparison is already false at compile time, so graphics values are
    // never dropped by this test.
    return ArgumentsOf == &Compute && !ArgumentsOf(list).Signature();
}

template <auto ArgumentsOf>
void SetRootSignature(CommandList& list, RootSignatureHandle signature)
{
    ArgumentsOf(list).Bind(ObjectOf(signature));
}

template <auto ArgumentsOf>
void SetRootTable(CommandList& list, uint32_t parameter, GpuDescriptorHandle baseDescriptor)
{
    ArgumentsOf(list).SetDescriptorTable(parameter, baseDescriptor);
}

template <auto ArgumentsOf>
void SetRootConstant(CommandList& list, uint32_t parameter, uint32_t value, uint32_t position)
{
    if (DropsValue<ArgumentsOf>(list)) {
        return;
    }
    ArgumentsOf(list).SetConstant(parameter, value, position);
}

// Makes no `DropsValue` test, unlike the entry for a single constant: the call reaches
// `SetConstants` even when compute has no signature.
template <auto ArgumentsOf>
void SetRootConstants(CommandList& list, uint32_t parameter, uint32_t count, const void* values, uint32_t position)
{
    ArgumentsOf(list).SetConstants(parameter, values, count, position);
}

template <auto ArgumentsOf>
void SetRootView(CommandList& list, uint32_t parameter, uint64_t address)
{
    if (DropsValue<ArgumentsOf>(list)) {
        return;
    }
    // Comes after the drop test, so a dropped address is not checked. The range is one byte long
    // because the call gives a start address and no length.
    RequireNoHostMemory(list.Services().memory.LiveRanges(), address, 1);
    ArgumentsOf(list).SetAddress(parameter, address);
}

void ClearRootArguments(CommandList& list)
{
    Graphics(list).Clear();
    Compute(list).Clear();
}

} // namespace

TableRows BindingEntries()
{
    // Constant-buffer, shader-resource and unordered-access views share `SetRootView`, so the kind
    // of view is not passed on.
    static const TableRow rows[] = {
        Entry<ListSlot::SetPipelineState, SetPipelineState>(),
        Entry<ListSlot::SetDescriptorHeaps, SetDescriptorHeaps>(),
        Entry<ListSlot::SetViewInstanceMask, SetViewInstanceMask>(),
        Entry<ListSlot::SetComputeRootSignature, SetRootSignature<Compute>>(),
        Entry<ListSlot::SetGraphicsRootSignature, SetRootSignature<Graphics>>(),
        Entry<ListSlot::SetComputeRootDescriptorTable, SetRootTable<Compute>>(),
        Entry<ListSlot::SetGraphicsRootDescriptorTable, SetRootTable<Graphics>>(),
        Entry<ListSlot::SetComputeRoot32BitConstant, SetRootConstant<Compute>>(),
        Entry<ListSlot::SetGraphicsRoot32BitConstant, SetRootConstant<Graphics>>(),
        Entry<ListSlot::SetComputeRoot32BitConstants, SetRootConstants<Compute>>(),
        Entry<ListSlot::SetGraphicsRoot32BitConstants, SetRootConstants<Graphics>>(),
        Entry<ListSlot::SetComputeRootConstantBufferView, SetRootView<Compute>>(),
        Entry<ListSlot::SetGraphicsRootConstantBufferView, SetRootView<Graphics>>(),
        Entry<ListSlot::SetComputeRootShaderResourceView, SetRootView<Compute>>(),
        Entry<ListSlot::SetGraphicsRootShaderResourceView, SetRootView<Graphics>>(),
        Entry<ListSlot::SetComputeRootUnorderedAccessView, SetRootView<Compute>>(),
        Entry<ListSlot::SetGraphicsRootUnorderedAccessView, SetRootView<Graphics>>(),
        Entry<ListSlot::ClearRootArguments, ClearRootArguments>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
