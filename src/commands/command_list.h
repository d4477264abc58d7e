#pragma once

#include "commands/application_state.h"
#include "commands/bundle_calls.h"
#include "commands/command_services.h"
#include "commands/compute_state.h"
#include "commands/constant_space.h"
#include "commands/heap_bindings.h"
#include "commands/indexed_copy_memo.h"
#include "commands/internal_descriptors.h"
#include "commands/list_arenas.h"
#include "commands/list_streams.h"
#include "commands/marker_recorder.h"
#include "commands/pipeline_bindings.h"
#include "commands/restore_mask.h"
#include "commands/stage_constants.h"
#include "hw/depth_commands.h"
#include "hw/raster_commands.h"
#include "pipelines/depth_stencil_state.h"

#include <velna/ddi_commands.h>

#include <set>
#include <unordered_set>

namespace NUVRA {

class CommandListStorage;
class PipelineState;
class Resource;

/// How many calls of each kind a recording has had.
struct CallCounters {
    /// Draws and dispatches. A tool knows each by the count before it.
    uint64_t work = 0;
    uint64_t dispatches = 0;
    uint64_t barrierCalls = 0;
    /// Discards and presents.
    uint64_t discards = 0;
    uint64_t markers = 0;
};

/// What a list is, apart from what it has recorded.
struct ListIdentity {
    const CommandServices& services;
    CommandListStorage& storage;
    CommandListHandle handle;
    RuntimeCommandListHandle runtimeHandle;
    CommandListDesc desc;
};

/// The context of one recording: its streams and arenas, and the components in which operations keep state from
/// call to call. The operations themselves are functions that take the list. One thread records at a time.
///
/// A reset builds a new list, so a component needs only its initialisers. They must not touch the heap.
///
/// Lists are recorded on different threads at once, so none shares a cache line with its neighbours in memory.
class alignas(64) CommandList : Pinned {
public:
    /// Begins to record. Without an allocator the list can only be reset or destroyed.
    CommandList(const ListIdentity& identity, CommandAllocator* allocator);

    const ListIdentity& Identity() const { return identity_; }
    const CommandServices& Services() const { return identity_.services; }
    const CommandListDesc& Desc() const { return identity_.desc; }
    CommandListHandle DdiHandle() const { return identity_.handle; }
    CommandAllocator* Allocator() const { return allocator_; }
    /// Every draw asks them, so the list keeps the way to them short.
    const ToolHooks& Hooks() const { return hooks_; }

    bool IsBundle() const { return Desc().listType == ListType::Bundle; }
    bool IsInstrumented() const
    {
        return Desc().instrumentationFlags.HasAny(Instrumentation::Markers | Instrumentation::Timing);
    }

    PipelineMode Mode() const { return streams.Mode(); }

    /// Every operation calls this before it writes work. What is recorded from here on runs after all before it.
    void SetPipelineMode(PipelineMode mode)
    {
        if (mode != Mode() || bindings.Active().needsReapply) [[unlikely]] {
            SwitchPipelineMode(mode);
        }
    }

    /// None of these selects a mode.
    CommandStream& Stream3d() { return streams.Of(PipelineMode::Graphics); }
    CommandStream& StreamGpgpu() { return streams.Of(PipelineMode::Gpgpu); }
    CommandStream& StreamInternal() { return streams.Of(PipelineMode::Internal); }
    CommandStream& StreamMeta() { return streams.Of(PipelineMode::MetaCommand); }

    /// For commands that run under either pipeline. A list that has no mode yet is given one.
    CommandStream& CurrentStream()
    {
        if (Mode() == PipelineMode::None) [[unlikely]] {
            SwitchPipelineMode(pipelineChoice ? PipelineMode::Gpgpu : PipelineMode::Graphics);
        }
        return streams.Of(Mode());
    }

    /// Writes nothing when the pipeline is selected already.
    void SelectPipeline(GpuPipeline pipeline, CommandStream& stream)
    {
        selector.Emit(Services().SelectStateOf(pipeline), stream);
    }

    /// The list may run only once the paging fence has reached `value`.
    void RequirePaging(uint64_t value) { requiredPagingValue = std::max(requiredPagingValue, value); }

    /// Records the image filters' passes for one resource.
    using ImageFilterRun = void (*)(CommandList& list, const Resource& resource);

    /// Ends the recording, and leaves the GPU's context as the next list expects to find it. A list of the 3D
    /// engine first has `runFilters` record the image filters for the resources that it handed over.
    void Close(ImageFilterRun runFilters = nullptr);

    ListStreams streams;
    ListArenas arenas;
    PipelineSelector selector;
    PipelineBindings bindings{arenas.rootArguments};
    RootArguments graphicsArguments{arenas.constantData};
    StageConstants stageConstants;
    ConstantSpace constantSpace;
    ComputeState compute{.descriptorsPerArray = 16};
    /// Whoever loads a front end without leaving the metacommand mode must set its `fullStateDue`.
    ComputeState metaCompute{.descriptorsPerArray = 8};
    HeapBindings heaps;
    InternalDescriptorAllocator internalDescriptors{arenas.descriptorStaging};
    CallCounters counters;
    /// Only a bundle records into it.
    BundleCallList bundleCalls;
    /// What the performance tool's commands have left in the list.
    struct ToolState {
        uint64_t operations = 0;
        uint64_t markerValue = 0;
        uint32_t overrideValue = 0;
    } tool;
    /// Only in an instrumented list.
    std::optional<MarkerRecorder> markerRecorder;

    /// The last one applied, of either kind.
    const PipelineState* currentPipeline = nullptr;
    Flags<Restore> restoreMask;
    uint32_t viewInstanceMask = 0;
    /// Carries the stencil reference.
    std::optional<DepthStencilTestCommand> lastDepthStencilTest;
    /// The reference that `lastDepthStencilTest` carries, as a switch of pipelines takes it.
    StencilReferenceChoice stencilReference;
    SavedApplicationState saved;
    RasterState raster;
    TargetBindings targets;
    uint32_t currentTopology = 0;
    BlockLocation lastIndexBufferCommand;

    /// The command that set the surface-state base at the start of the recording, if there was one.
    BlockLocation stateBasesLocation;
    /// The last one written.
    ShadingRateStateCommand shadingRate;
    /// The ray-tracing state object last set; rays are not traced, so nothing reads it yet.
    const void* currentStateObject = nullptr;
    uint64_t requiredPagingValue = 0;
    /// The depth hierarchies that a whole clear or a whole operation has brought up to date in this recording.
    std::set<uint64_t> hierarchiesInStep;
    /// The filtered resources that a transition has put into the common state since the last close.
    std::unordered_set<const Resource*> trackedResources;
    /// The last copy between a footprint and one mip of a plain texture, which an upload of many copies repeats.
    IndexedCopyMemo indexedCopy;
    /// Set while Close records the filters, whose own transitions are not tracked.
    bool filtersRunning = false;

    /// Work that could run on either pipeline takes the GPGPU one.
    bool pipelineChoice = false;
    bool predicationEnabled = false;
    bool protectedSessionActive = false;
    bool samplePositionsChanged = false;
    /// The list writes the application's state again, and the entries must keep the copy that they saved.
    bool reissuingApplicationState = false;
    /// The null surface in the table of the render targets may not have the pipeline's sample count.
    bool surfaceTableEntry8Stale = false;
    /// The last graphics pipeline counts its pixel-shader invocations in the second register.
    bool pixelInvocationQueryFlag = false;
    /// A launch, or the kernel descriptors for one, was written.
    bool gpgpuWorkRecorded = false;
    bool metaCommandRecorded = false;

private:
    void BeginRecording();
    void SwitchPipelineMode(PipelineMode mode);

    const ListIdentity identity_;
    CommandAllocator* const allocator_;
    const ToolHooks& hooks_;
};

/// Tells the runtime that a call on the list has failed.
void ReportError(CommandList& list, HRESULT code);

} // namespace NUVRA
