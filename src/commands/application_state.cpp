#include "commands/application_state.h"

#include "base/exception.h"
#include "commands/command_list.h"
#include "hw/dynamic_state.h"
#include "hw/vertex_commands.h"

namespace NUVRA {
namespace {

constexpr std::array<uint8_t, MaxTopology + 1> TopologyCodes = [] {
    std::array<uint8_t, MaxTopology + 1> codes{};
    codes.fill(static_cast<uint8_t>(Topology::PointList));
    for (uint32_t t = 2; t <= 5; ++t) {
        codes[t] = static_cast<uint8_t>(t);
    }
    for (uint32_t t = 10; t <= 13; ++t) {
        codes[t] = static_cast<uint8_t>(t - 1);
    }
    for (uint32_t t = 33; t <= MaxTopology; ++t) {
        codes[t] = static_cast<uint8_t>(t - 1);
    }
    return codes;
}();

static_assert(VertexBufferState::Slot.Largest() + 1 == VertexBufferSlots);

IndexSize IndexSizeOf(uint32_t format)
{
    switch (static_cast<DxgiFormat>(format)) {
    case DxgiFormat::R32_UINT: return IndexSize::Dword;
    case DxgiFormat::R16_UINT: return IndexSize::Word;
    default: return IndexSize::Byte;
    }
}

/// Reports a failure of one part of the state and goes on with the next, whose bit stays set.
template <class Write>
void Reissue(CommandList& list, Flags<Restore> part, Write&& write)
{
    if (!list.restoreMask.HasAny(part)) {
        return;
    }
    try {
        write();
    } catch (const Exception& failure) {
        ReportError(list, failure.Code());
    }
}

} // namespace

void SetTopology(CommandList& list, uint32_t topology)
{
    list.Stream3d().Emit(PrimitiveTopologyCommand(static_cast<Topology>(TopologyCodes[topology])));
    list.currentTopology = topology;
    list.restoreMask.Clear(Restore::Topology);
}

void SetIndexBuffer(CommandList& list, const IndexBufferView* view)
{
    IndexBufferBindCommand command;
    if (view && view->format != 0) {
        command.Set(IndexBufferBindCommand::CachePolicy,
                    list.Services().adapter.rla.CachePolicy(RlaUsage::VertexBuffer));
        command.Set(IndexBufferBindCommand::Format, IndexSizeOf(view->format));
        command.Set(IndexBufferBindCommand::Address, view->address).Set(IndexBufferBindCommand::Size, view->size);
    }
    list.lastIndexBufferCommand = list.Stream3d().EmitLocated(command);
}

void SetVertexBuffers(CommandList& list, uint32_t startSlot, uint32_t count, const VertexBufferView* views)
{
    if (count == 0) {
        return;
    }
    const uint32_t cachePolicy = list.Services().adapter.rla.CachePolicy(RlaUsage::InternalVertices);
    std::byte* const command = list.Stream3d().Reserve(sizeof(uint32_t) + count * sizeof(VertexBufferState)).cpuPointer;
    Store(command, VertexBufferBindCommand::HeaderFor(count));
    for (uint32_t i = 0; i < count; ++i) {
        VertexBufferState state(startSlot + i);
        if (!views) {
            state.Set(VertexBufferState::IsNull, true);
        } else {
            const VertexBufferView& view = views[i];
            state.Set(VertexBufferState::IsNull, view.size == 0).Set(VertexBufferState::CachePolicy, cachePolicy);
            state.Set(VertexBufferState::Pitch, view.stride).Set(VertexBufferState::Address, view.address);
            state.Set(VertexBufferState::Size, view.size);
        }
        Store(command + sizeof(uint32_t) + i * sizeof state, state);
    }
    if (startSlot == 0) {
        list.restoreMask.Clear(Restore::VertexBuffer0);
    }
}

void SetBlendFactor(CommandList& list, const std::array<float, 4>& factor)
{
    const BlendConstantsRecord record{.blendFactor = factor};
    const BlockLocation location = list.arenas.dynamicState.Place(record, BlendConstantsRecord::Alignment);
    list.Stream3d().Emit(BlendConstantsPointerCommand(location.heapAddress));
    list.restoreMask.Clear(Restore::BlendFactor);
}

void SetSamplePositions(CommandList& list, uint32_t samplesPerPixel, const SamplePosition* positions)
{
    SamplePositionsCommand command = SamplePositionsCommand::Centered();
    list.samplePositionsChanged = true;
    if (samplesPerPixel == 0) {
        command = SamplePositionsCommand::Standard();
        list.samplePositionsChanged = false;
    } else if (positions) {
        for (uint32_t sample = 0; sample < SamplePositionsRead(samplesPerPixel); ++sample) {
            command.SetPosition(samplesPerPixel, sample, positions[sample].x, positions[sample].y);
        }
    }
    list.Stream3d().Emit(command);
}

void RestoreApplicationState(CommandList& list)
{
    SavedApplicationState& saved = list.saved;
    list.reissuingApplicationState = true;
    Reissue(list, Restore::Topology, [&] { SetTopology(list, saved.topology); });
    Reissue(list, Restore::VertexBuffer0, [&] { SetVertexBuffers(list, 0, 1, &saved.vertexBuffer0); });
    Reissue(list, Restore::RenderTargets | Restore::DepthStencil, [&] {
        // The saved descriptors lie one after the other, like those of a heap.
        std::array<std::array<std::byte, RtvDescriptor::StoredSize>, MaxRenderTargets> stored;
        for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
            std::memcpy(stored[i].data(), &saved.renderTargets[i], RtvDescriptor::StoredSize);
        }
        const CpuDescriptorHandle first = stored[0].data();
        const auto depthStencil = reinterpret_cast<CpuDescriptorHandle>(&saved.depthStencil);
        SetRenderTargets(list, saved.renderTargetCount, saved.renderTargetCount ? &first : nullptr, true,
                         saved.depthStencilPresent ? &depthStencil : nullptr);
    });
    Reissue(list, Restore::Scissors, [&] { SetScissorRects(list, saved.scissorCount, saved.scissors.data(), true); });
    Reissue(list, Restore::Viewports, [&] { SetViewports(list, saved.viewportCount, saved.viewports.data(), false); });
    Reissue(list, Restore::BlendFactor, [&] { SetBlendFactor(list, saved.blendFactor); });
    list.reissuingApplicationState = false;
}

} // namespace NUVRA
