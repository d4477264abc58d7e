/*
 * Takes the state that an application sets on a command list. A typical setter checks its
 * arguments, copies them into list.saved unless the list is writing that state again, and then
 * calls the shared function that applies it. Entries that take GPU addresses or descriptor handles
 * check these first, so a refused call changes neither the saved copy nor the bound state. Index
 * buffers, stream output, the stencil reference and sample positions are passed on without a copy
 * being made here.
 */
#include "commands/command_list.h"
#include "commands/pipeline_application.h"
#include "entry/command_list/descriptor_handles.h"
#include "entry/ddi_tables.h"
#include "resources/gpu_reach.h"

#include <velna/ddi_draws.h>

#include <span>

namespace NUVRA::DdiCommandList {
namespace {

// The setters keep what the application passed, so that the list can write it again after its own operations. While
// it does, they keep the copy that they have.

bool Saves(const CommandList& list)
{
    return !list.reissuingApplicationState;
}

void IaSetTopology(CommandList& list, uint32_t topology)
{
    // Comes before the save, so a refused topology never reaches the copy that the list writes
    // again later.
    CheckTopology(topology);
    if (Saves(list)) {
        list.saved.topology = topology;
    }
    SetTopology(list, topology);
}

void RsSetViewports(CommandList& list, uint32_t count, const Viewport* viewports)
{
    // Both copies below index fixed arrays by count, so the check has to come before them.
    CheckViewportCount(count);
    SavedApplicationState& saved = list.saved;
    if (Saves(list)) {
        for (uint32_t i = 0; i < count; ++i) {
            // A null array saves default viewports instead of leaving old ones. With a count of 2
            // and no array, entries 0 and 1 are reset, and viewportCount marks where the valid
            // entries end.
            saved.viewports[i] = viewports ? viewports[i] : Viewport{};
        }
        saved.viewportCount = count;
    }
    // The full-length local array has defaults behind the given viewports, so SetViewports gets
    // MaxViewports entries even when the application passed fewer. Null is still handed on as
    // null, not as an array of defaults.
    std::array<Viewport, MaxViewports> given{};
    if (viewports) {
        std::copy_n(viewports, count, given.begin());
    }
    SetViewports(list, count, viewports ? given.data() : nullptr, false);
}

void RsSetScissorRects(CommandList& list, uint32_t count, const Rect* rectangles)
{
    CheckViewportCount(count);
    SavedApplicationState& saved = list.saved;
    if (Saves(list)) {
        if (rectangles) {
            std::copy_n(rectangles, count, saved.scissors.begin());
        }
        saved.scissorCount = count;
    }
    // The last argument is true while the list is writing its saved state again, and false for a
    // call from the application.
    SetScissorRects(list, count, rectangles, !Saves(list));
}

void OmSetBlendFactor(CommandList& list, const float* factor)
{
    std::array<float, 4> given{};
    if (factor) {
        std::copy_n(factor, given.size(), given.begin());
    }
    if (Saves(list)) {
        list.saved.blendFactor = given;
    }
    SetBlendFactor(list, given);
}

void OmSetStencilRef(CommandList& list, uint32_t reference)
{
    NUVRA::OmSetStencilRef(list, reference);
}

const GpuRanges& RangesOf(const CommandList& list)
{
    return list.Services().memory.LiveRanges();
}

void IaSetIndexBuffer(CommandList& list, const IndexBufferView* view)
{
    // A null view has no range to check and goes straight to SetIndexBuffer.
    if (view) {
        RequireNoHostMemory(RangesOf(list), view->address, view->size);
    }
    SetIndexBuffer(list, view);
}

void IaSetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views)
{
    // Returning here means that a call with no buffers is accepted whatever its start slot, and
    // that views[0] below exists whenever views is not null.
    if (count == 0) {
        return;
    }
    CheckSlots(startSlot, count, VertexBufferSlots);
    if (views) {
        for (const VertexBufferView& view : std::span(views, count)) {
            RequireNoHostMemory(RangesOf(list), view.address, view.size);
        }
    }
    // Only slot 0 has a saved copy. A call for slots 0 to 2 saves views[0], while one for slots 1
    // to 3 leaves the copy alone. A null array saves an empty view.
    if (Saves(list) && startSlot == 0) {
        list.saved.vertexBuffer0 = views ? views[0] : VertexBufferView{};
    }
    SetVertexBuffers(list, startSlot, count, views);
}

void SoSetTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views)
{
    CheckSlots(startSlot, count, StreamOutputSlots);
    if (views) {
        for (const StreamOutputBufferView& view : std::span(views, count)) {
            RequireNoHostMemory(RangesOf(list), view.address, view.size);
            // The filled size is a 4-byte value at an address of its own, so the check of the
            // buffer's range does not cover it.
            RequireNoHostMemory(RangesOf(list), view.filledSizeAddress, sizeof(uint32_t));
        }
    }
    SetStreamOutputTargets(list, startSlot, count, views);
}

/// Every handle that is read must name descriptors of its kind, so a call that holds another is refused before
/// anything is bound.
void RequireTargetHandles(const CommandList& list, uint32_t count, const CpuDescriptorHandle* targets,
                          bool singleHandleRange, const CpuDescriptorHandle* depthStencil)
{
    // A null array means no targets, whatever the count. A larger count is cut to the limit, so 10
    // handles are checked as 8, and those beyond are never read.
    const uint32_t bound = targets ? std::min(count, MaxRenderTargets) : 0;
    // With a single range only targets[0] is a handle, and it must be followed by enough
    // descriptors for all the targets. Testing bound keeps a null array from being read here; the
    // loop below then does nothing.
    if (singleHandleRange && bound != 0) {
        RequireDescriptors(list, DescriptorHeapType::Rtv, targets[0], bound);
    } else {
        for (uint32_t i = 0; i < bound; ++i) {
            RequireDescriptors(list, DescriptorHeapType::Rtv, targets[i]);
        }
    }
    if (depthStencil) {
        RequireDescriptors(list, DescriptorHeapType::Dsv, *depthStencil);
    }
}

void OmSetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets,
                        uint32_t singleHandleRange, const CpuDescriptorHandle* depthStencil)
{
    // Must come before the save, which reads descriptors through these handles.
    RequireTargetHandles(list, count, targets, singleHandleRange != 0, depthStencil);
    if (Saves(list)) {
        SavedApplicationState& saved = list.saved;
        // Only eight fit, and only eight are bound.
        const uint32_t kept = targets ? std::min(count, MaxRenderTargets) : 0;
        // Runs over every slot, not just the kept ones, so that targets of an earlier call do not
        // linger. After five targets, a call with two resets slots 2 to 7. In a single range, slot
        // 2 comes from targets[0] plus twice the stored size.
        for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
            saved.renderTargets[i] =
                i < kept ? RtvDescriptor::At(singleHandleRange ? targets[0] + size_t{i} * RtvDescriptor::StoredSize
                                                               : targets[i])
                         : RtvDescriptor{};
        }
        saved.renderTargetCount = kept;
        saved.depthStencil = depthStencil ? DsvDescriptor::At(*depthStencil) : DsvDescriptor{};
        // Kept beside the descriptor, so that having no depth target can be told from a descriptor
        // that holds default values.
        saved.depthStencilPresent = depthStencil != nullptr;
    }
    SetRenderTargets(list, count, targets, singleHandleRange != 0, depthStencil);
}

void OmSetDepthBounds(CommandList&, float, float) {}

void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, uint32_t, const SamplePosition* positions)
{
    NUVRA::SetSamplePositions(list, samplesPerPixel, positions);
}

} // namespace

TableRows StateEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::IaSetTopology, IaSetTopology>(),
        Entry<ListSlot::RsSetViewports, RsSetViewports>(),
        Entry<ListSlot::RsSetScissorRects, RsSetScissorRects>(),
        Entry<ListSlot::OmSetBlendFactor, OmSetBlendFactor>(),
        Entry<ListSlot::OmSetStencilRef, OmSetStencilRef>(),
        Entry<ListSlot::IaSetIndexBuffer, IaSetIndexBuffer>(),
        Entry<ListSlot::IaSetVertexBuffers, IaSetVertexBuffers>(),
        Entry<ListSlot::SoSetTargets, SoSetTargets>(),
        Entry<ListSlot::OmSetRenderTargets, OmSetRenderTargets>(),
        Entry<ListSlot::OmSetDepthBounds, OmSetDepthBounds>(),
        Entry<ListSlot::SetSamplePositions, SetSamplePositions>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
