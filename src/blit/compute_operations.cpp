#include "blit/compute_operations.h"

#include "blit/copy_kernels.h"
#include "blit/uav_clear_kernels.h"
#include "commands/command_list.h"
#include "commands/dispatch.h"
#include "commands/heap_bindings.h"
#include "commands/internal_operation.h"
#include "pipelines/compute_pipeline_state.h"
#include "resources/resource.h"

#include <velna/ddi_descriptors.h>
#include <velna/ddi_draws.h>

namespace NUVRA {
namespace {

using State = SurfaceState;

/// Records one compute operation through the list's own entries, with the internal bindings current.
class ComputeRecorder {
public:
    ComputeRecorder(const InternalEntries& entries, CommandList& list) : entries_(entries), list_(list) {}

    void Use(const ComputePipelineCache::Pipeline& pipeline) const
    {
        entries_.List<ListSlot::SetComputeRootSignature>(list_.DdiHandle(), pipeline.rootSignature);
        entries_.List<ListSlot::SetPipelineState>(list_.DdiHandle(), pipeline.pipeline);
    }

    /// Puts the views side by side in a heap of the list's own, binds it and points the table at the first.
    void BindViews(std::span<const State> views) const
    {
        InternalDescriptorAllocator& descriptors = list_.internalDescriptors;
        descriptors.Reserve(Low32(views.size()));
        const uint32_t first = descriptors.Append(views[0]);
        for (const State& view : views.subspan(1)) {
            descriptors.Append(view);
        }
        SetInternalDescriptorHeap(list_, descriptors.Heap(), InternalDescriptorAllocator::HeapSize);
        entries_.List<ListSlot::SetComputeRootDescriptorTable>(list_.DdiHandle(), 0u, GpuDescriptorHandle{first});
    }

    void SetConstants(std::span<const uint32_t> values) const
    {
        entries_.List<ListSlot::SetComputeRoot32BitConstants>(list_.DdiHandle(), 1u, Low32(values.size()),
                                                              values.data(), 0u);
    }

    /// Runs the groups from `start` up to, not including, `groups`.
    void Dispatch(const std::array<uint32_t, 3>& groups, const std::array<uint32_t, 3>& start = {}) const
    {
        const std::byte* before = list_.compute.lastLaunch;
        entries_.List<ListSlot::Dispatch>(list_.DdiHandle(), groups[0], groups[1], groups[2]);
        std::byte* const launch = list_.compute.lastLaunch;
        if (launch == nullptr || launch == before) {
            return;
        }
        const ComputePipelineState* pipeline = DispatchablePipeline(list_);
        const bool swapped = pipeline && pipeline->Program().Kernel().swapsAxes;
        auto command = Load<ComputeLaunchCommand>(launch);
        command.SetStart(swapped ? start[1] : start[0], swapped ? start[0] : start[1], start[2]);
        Store(launch, command);
    }

    /// A view that the view entry writes for `resource`.
    State WriteView(const Resource& resource, UnorderedAccessViewArgs args) const
    {
        DriverHandleRecord record{.object = const_cast<Resource*>(&resource)};
        args.resource = ResourceHandle{&record};
        State view;
        entries_.Device<DeviceSlot::CreateUnorderedAccessView>(
            &args, reinterpret_cast<CpuDescriptorHandle>(view.dwords.data()));
        return view;
    }

private:
    const InternalEntries& entries_;
    CommandList& list_;
};

/// A buffer's bytes from `address` on, as rows of a 2D view in the format of a copy kernel.
State BufferRows(const ComputeRecorder& recorder, const Resource& buffer, DxgiFormat format, uint64_t address,
                 const BufferCopyRegion& region)
{
    State view = recorder.WriteView(
        buffer,
        {.format = format, .dimension = ViewDimension::Buffer, .buffer = {.firstElement = 0, .elementCount = 1}});
    view.Set(State::Type, SurfaceType::Texture2D)
        .Set(State::TileMode, SurfaceTileMode::Linear)
        .Set(State::Arrayed, false)
        .Set(State::WidthMinusOne, region.width - 1)
        .Set(State::HeightMinusOne, region.height - 1)
        .Set(State::DepthMinusOne, 0)
        .Set(State::PitchMinusOne, region.rowPitch - 1)
        .Set(State::ViewExtentMinusOne, 0)
        .Set(State::FirstArrayElement, 0)
        .Set(State::BaseAddress, address + region.offset);
    return view;
}

} // namespace

void InternalComputeShaders::ClearUnorderedAccessView(CommandList& list, const SurfaceState& view,
                                                      const KernelData& values, bool floatClear,
                                                      std::span<const ClearRectangle> rectangles)
{
    const uint32_t kernel = UavClearKernel(view, floatClear);
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::UavClear, kernel);
    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    recorder.BindViews(std::span(&view, 1));
    recorder.SetConstants(values);
    if (rectangles.empty()) {
        if (const auto launch = UavClearDispatch(view, nullptr)) {
            recorder.Dispatch(launch->groups, launch->start);
        }
    }
    for (const ClearRectangle& rectangle : rectangles) {
        // A rectangle that is empty once clamped to the view clears nothing.
        if (const auto launch = UavClearDispatch(view, &rectangle)) {
            recorder.Dispatch(launch->groups, launch->start);
        }
    }
}

void InternalComputeShaders::CopyBufferRegion(CommandList& list, const Resource& destination,
                                              uint64_t destinationOffset, const Resource& source, uint64_t sourceOffset,
                                              uint64_t size)
{
    if (size != 0 && !AnswerBufferCopyEscape(source)) {
        CopyBuffer(list, destination, destinationOffset, source, sourceOffset, size);
    }
}

void InternalComputeShaders::CopyBuffer(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                                        const Resource& source, uint64_t sourceOffset, uint64_t size)
{
    const uint64_t to = destination.GpuAddress() + destinationOffset;
    const uint64_t from = source.GpuAddress() + sourceOffset;
    // The kernels count in 32 bits; a longer range is drawn.
    if (size > std::numeric_limits<uint32_t>::max()) {
        return NUVRA::CopyBufferRegion(list, destination, destinationOffset, source, sourceOffset, size);
    }
    const BufferCopyPlan plan = PlanBufferCopy(to, from, Low32(size), destination.format);
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::Copy, plan.kernel);
    const DxgiFormat format = CopyKernelTable()[plan.kernel].format;
    const uint32_t groupWidth = CopyKernelTable()[plan.kernel].groupSizeX;

    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    for (const BufferCopyRegion& region : std::span(plan.regions).first(plan.regionCount)) {
        const std::array views{BufferRows(recorder, source, format, from, region),
                               BufferRows(recorder, destination, format, to, region)};
        recorder.BindViews(views);
        recorder.Dispatch({DivideRoundingUp(region.width, groupWidth), region.height, 1});
    }
}

} // namespace NUVRA
