/*
 * Opens and closes one recording. Construction writes the opening state and, in an instrumented
 * list, starts the markers. Close takes back what the recording changed in the GPU's context,
 * finishes the streams and then gathers the paging fence value that the list needs. Its steps may
 * still write commands, so those that finish and measure come last.
 */
#include "commands/command_list.h"

#include "commands/command_allocator.h"
#include "commands/predication.h"

namespace NUVRA {
namespace {

void RestoreDefaultSamplePositions(CommandList& list)
{
    if (list.samplePositionsChanged) {
        list.CurrentStream().Emit(SamplePositionsCommand::Standard());
        list.samplePositionsChanged = false;
    }
}

// A list with `pipelineChoice` set stays on whichever pipeline it ended with.
void ReselectPipeline3D(CommandList& list)
{
    if (list.selector.CurrentPipeline() != GpuPipeline::Graphics && !list.pipelineChoice) {
        list.selector.EmitForced(list.Services().select3d, list.CurrentStream());
    }
}

// RequirePaging keeps the largest value, so the order of the chunks does not matter: fences 5, 9
// and 7 leave 9.
void RequirePagingOfOwnMemory(CommandList& list)
{
    const auto require = [&](const ChunkList& chunks) {
        for (const ArenaChunk& chunk : chunks) {
            list.RequirePaging(chunk.allocation.pagingFence);
        }
    };
    for (const CommandStream& stream : list.streams.All()) {
        require(stream.Segments());
    }
    require(list.arenas.surfaceStates.Chunks());
    require(list.arenas.bindingTables.Chunks());
    require(list.arenas.constantData.Chunks());
    require(list.arenas.dynamicState.Chunks());
}

} // namespace

CommandList::CommandList(const ListIdentity& identity, CommandAllocator* allocator)
    : streams(PoolOf(allocator, AllocatorPool::Commands)), arenas(allocator), identity_(identity),
      allocator_(allocator), hooks_(identity.services.adapter.toolHooks)
{
    // Without an allocator the streams were given a null pool, so nothing may be written yet.
    if (allocator) {
        BeginRecording();
    }
}

void CommandList::BeginRecording()
{
    // A copy list writes this when it gets its first mode, behind the commands that turn predication off.
    if (Desc().engineKind != EngineKind::Copy) {
        Stream3d().Emit(shadingRate);
    }
    if (IsInstrumented()) {
        markerRecorder.emplace(Stream3d(), arenas.timestamps, Services().adapter.record);
        // The recorder writes to the 3D stream, so that mode must be current before Begin for the
        // marker to fall in order with other work.
        SetPipelineMode(PipelineMode::Graphics);
        markerRecorder->Begin(Desc().instrumentationFlags);
    }
}

void CommandList::Close(ImageFilterRun runFilters)
{
    // Predication goes first, so that it cannot skip the commands written below.
    if (predicationEnabled) {
        ClearPredication(*this);
    }
    RestoreDefaultSamplePositions(*this);
    // Only a 3D list filters its images; the others keep them tracked. A failing filter leaves them tracked too.
    if (runFilters && Desc().engineKind.Has(EngineKind::Graphics) && !filtersRunning) {
        // The filters' own transitions must not add to the set while the loop walks it, as an
        // insertion can invalidate the iterator.
        filtersRunning = true;
        for (const Resource* resource : trackedResources) {
            runFilters(*this, *resource);
        }
        filtersRunning = false;
        trackedResources.clear();
    }
    // This stands after the filters so that it covers launches which they record, and before the
    // 3D pipeline is selected again.
    if (gpgpuWorkRecorded) {
        CurrentStream().Emit(PipelineSyncCommand(Sync::ClearMediaState | Sync::Stall));
    }
    if (IsInstrumented()) {
        SetPipelineMode(PipelineMode::Graphics);
        if (markerRecorder) {
            markerRecorder->End();
        }
    }
    ReselectPipeline3D(*this);
    streams.Finish();
    RequirePagingOfOwnMemory(*this);
}

void ReportError(CommandList& list, HRESULT code)
{
    const CoreLayerTable& callbacks = list.Services().memory.Callbacks().CoreLayerCallbacks();
    callbacks.Call<CoreLayer::pfnSetCommandListErrorCb>(list.Identity().runtimeHandle, code);
}

} // namespace NUVRA
