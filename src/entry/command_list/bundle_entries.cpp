#include "commands/command_list.h"
#include "entry/ddi_tables.h"
#include "pipelines/root_signature.h"

#include <velna/ddi_draws.h>
#include <velna/ddi_metacommands.h>
#include <velna/ddi_queries.h>

// A bundle keeps its calls, and a list that executes it makes them again through its own table, as if the
// application had made them there.

namespace NUVRA::DdiCommandList {
namespace {

/// The entries that a replay calls. Every slot that a bundle records has one signature in all versions.
const CommandListTable& OrdinaryTable()
{
    static const CommandListTable table = [] {
        CommandListTable filled;
        DdiTables::FillCommandList(filled.slots, Interface::C0050Build92, TableVariant::Normal);
        return filled;
    }();
    return table;
}

template <class S>
typename S::Function* OrdinaryEntry()
{
    return EntryOf<S>(OrdinaryTable(), Interface::C0050Build92);
}

/// Keeps the call of slot `S` on a bundle. An `OwnedCopy` among `bound` is passed on as its pointer.
template <class S, class... Bound>
void Record(CommandList& list, Bound... bound)
{
    if (list.IsBundle()) {
        list.bundleCalls.Append(OrdinaryEntry<S>(), std::move(bound)...);
    }
}

/// For a slot whose arguments are all values.
template <class S, class Signature = typename S::Function>
struct Recorder;

template <class S, class... Args>
struct Recorder<S, void(CommandListHandle, Args...)> {
    static void Body(CommandList& list, Args... args) { Record<S>(list, args...); }
};

template <class S>
TableRow Recorded()
{
    return Entry<S, Recorder<S>::Body>();
}

/// Values that no root signature has room for are not copied. Whether the bound one has room is known at the replay.
template <class S>
void RecordRootConstants(CommandList& list, uint32_t parameter, uint32_t count, const void* values, uint32_t position)
{
    Require(RangeWithin(uint64_t{position} * sizeof(uint32_t), uint64_t{count} * sizeof(uint32_t),
                        RootSignature::MostArgumentBytes));
    Record<S>(list, parameter, count, OwnedCopy<std::byte>(values, count * sizeof(uint32_t)), position);
}

/// For a slot whose arguments end in a count and an array of that many elements.
template <class S, class T, class... Leading>
void RecordCounted(CommandList& list, Leading... leading, uint32_t count, const T* elements)
{
    Record<S>(list, leading..., count, OwnedCopy<T>(elements, count));
}

// The fixed arrays are checked as a call is kept, so that no more than they hold is copied, and the replay that
// checks again finds nothing to report.

void RecordIaSetTopology(CommandList& list, uint32_t topology)
{
    CheckTopology(topology);
    Record<ListSlot::IaSetTopology>(list, topology);
}

void RecordRsSetViewports(CommandList& list, uint32_t count, const Viewport* viewports)
{
    CheckViewportCount(count);
    RecordCounted<ListSlot::RsSetViewports, Viewport>(list, count, viewports);
}

void RecordRsSetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles)
{
    CheckViewportCount(count);
    RecordCounted<ListSlot::RsSetScissorRects, Rect>(list, count, rectangles);
}

void RecordIaSetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views)
{
    CheckSlots(startSlot, count, VertexBufferSlots);
    RecordCounted<ListSlot::IaSetVertexBuffers, VertexBufferView, uint32_t>(list, startSlot, count, views);
}

void RecordSoSetTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views)
{
    CheckSlots(startSlot, count, StreamOutputSlots);
    RecordCounted<ListSlot::SoSetTargets, StreamOutputBufferView, uint32_t>(list, startSlot, count, views);
}

void RecordOmSetBlendFactor(CommandList& list, const float* factor)
{
    Record<ListSlot::OmSetBlendFactor>(list, OwnedCopy<float>(factor, 4));
}

void RecordIaSetIndexBuffer(CommandList& list, const IndexBufferView* view)
{
    Record<ListSlot::IaSetIndexBuffer>(list, OwnedCopy<IndexBufferView>(view, 1));
}

void RecordOmSetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets,
                              uint32_t singleHandleRange, const CpuDescriptorHandle* depthStencil)
{
    // A single range is named by its first handle alone, and the replay binds no more than eight.
    const uint32_t kept = singleHandleRange ? 1 : std::min(count, MaxRenderTargets);
    Record<ListSlot::OmSetRenderTargets>(
        list, count, OwnedCopy<CpuDescriptorHandle>(static_cast<const void*>(targets), kept), singleHandleRange,
        OwnedCopy<CpuDescriptorHandle>(static_cast<const void*>(depthStencil), 1));
}

/// Keeps the positions that the replay reads, whatever the count of pixels says.
void RecordSetSamplePositions(CommandList& list, uint32_t samplesPerPixel, uint32_t pixelCount,
                              const SamplePosition* positions)
{
    Record<ListSlot::SetSamplePositions>(list, samplesPerPixel, pixelCount,
                                         OwnedCopy<SamplePosition>(positions, SamplePositionsRead(samplesPerPixel)));
}

void RecordWriteBufferImmediate(CommandList& list, uint32_t count, const WriteImmediateParameter* parameters,
                                const WriteImmediateMode* modes)
{
    Record<ListSlot::WriteBufferImmediate>(list, count, OwnedCopy<WriteImmediateParameter>(parameters, count),
                                           OwnedCopy<WriteImmediateMode>(modes, count));
}

void RecordExecuteMetaCommand(CommandList& list, MetaCommandHandle metaCommand, const void* parameters, size_t size)
{
    Record<ListSlot::ExecuteMetaCommand>(list, metaCommand, OwnedCopy<std::byte>(parameters, size), size);
}

// A bundle has no commands of its own to close, and uses the heaps of the list that executes it.
void BundleCloseCommandList(CommandList&) {}
void BundleSetDescriptorHeaps(CommandList&, uint32_t, const DescriptorHeapHandle*) {}

template <class Args>
void BundleResetCommandList(CommandList& bundle, const Args*)
{
    bundle.bundleCalls.Clear();
}

void ExecuteBundle(CommandList& list, CommandListHandle bundle)
{
    const CommandList& calls = ObjectOf(bundle);
    list.viewInstanceMask = 0;
    // The bundle's markers count on from the last of the list's own.
    MarkerRecorder* const markers = list.IsInstrumented() && list.markerRecorder ? &*list.markerRecorder : nullptr;
    if (markers && !markers->MarkerIds().empty()) {
        markers->markerBase = markers->MarkerIds().back();
    }
    calls.bundleCalls.Replay(list.DdiHandle());
    if (markers) {
        markers->markerBase = 0;
    }
}

} // namespace

TableRows BundleEntries()
{
    using namespace ListSlot;
    static const TableRow rows[] = {
        Entry<CloseCommandList, BundleCloseCommandList>(),
        Entry<ResetCommandList, BundleResetCommandList<ResetCommandListArgs>>(),
        Entry<ResetCommandListV2, BundleResetCommandList<ResetCommandListArgsV2>>(),
        Recorded<DrawInstanced>(),
        Recorded<DrawIndexedInstanced>(),
        Recorded<Dispatch>(),
        Recorded<ExecuteIndirect>(),
        Entry<ListSlot::IaSetTopology, RecordIaSetTopology>(),
        Entry<ListSlot::RsSetViewports, RecordRsSetViewports>(),
        Entry<ListSlot::RsSetScissorRects, RecordRsSetScissorRects>(),
        Entry<ListSlot::OmSetBlendFactor, RecordOmSetBlendFactor>(),
        Recorded<ListSlot::OmSetStencilRef>(),
        Recorded<SetPipelineState>(),
        Entry<ListSlot::SetDescriptorHeaps, BundleSetDescriptorHeaps>(),
        Recorded<SetComputeRootSignature>(),
        Recorded<SetGraphicsRootSignature>(),
        Recorded<SetComputeRootDescriptorTable>(),
        Recorded<SetGraphicsRootDescriptorTable>(),
        Recorded<SetComputeRoot32BitConstant>(),
        Recorded<SetGraphicsRoot32BitConstant>(),
        Entry<SetComputeRoot32BitConstants, RecordRootConstants<SetComputeRoot32BitConstants>>(),
        Entry<SetGraphicsRoot32BitConstants, RecordRootConstants<SetGraphicsRoot32BitConstants>>(),
        Recorded<SetComputeRootConstantBufferView>(),
        Recorded<SetGraphicsRootConstantBufferView>(),
        Recorded<SetComputeRootShaderResourceView>(),
        Recorded<SetGraphicsRootShaderResourceView>(),
        Recorded<SetComputeRootUnorderedAccessView>(),
        Recorded<SetGraphicsRootUnorderedAccessView>(),
        Entry<ListSlot::IaSetIndexBuffer, RecordIaSetIndexBuffer>(),
        Entry<ListSlot::IaSetVertexBuffers, RecordIaSetVertexBuffers>(),
        Entry<ListSlot::SoSetTargets, RecordSoSetTargets>(),
        Entry<ListSlot::OmSetRenderTargets, RecordOmSetRenderTargets>(),
        Recorded<SetMarker>(),
        Recorded<ClearRootArguments>(),
        Recorded<ListSlot::OmSetDepthBounds>(),
        Entry<ListSlot::SetSamplePositions, RecordSetSamplePositions>(),
        Recorded<SetProtectedResourceSession>(),
        Entry<WriteBufferImmediate, RecordWriteBufferImmediate>(),
        Recorded<SetViewInstanceMask>(),
        Entry<ExecuteMetaCommand, RecordExecuteMetaCommand>(),
        Recorded<RSSetShadingRate>(),
        Recorded<DispatchMesh>(),
    };
    return rows;
}

TableRows BundleExecutionEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ExecuteBundle, ExecuteBundle>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
