/*
 * Fills the table slots for shading rate, ray tracing and mesh shaders, most of which record
 * little or nothing. The shading rate is the one setting here that emits a command itself; the
 * rest switch the pipeline mode, count a dispatch, keep a pointer or do nothing. Bundles get a
 * small table of their own.
 */
#include "commands/command_list.h"
#include "entry/ddi_tables.h"

#include <velna/ddi_queries.h>

namespace NUVRA::DdiCommandList {
namespace {

// Turns a rate into its pair of sizes, so Rate2x4 gives (2, 4). A value outside the listed rates
// gives (0, 0) and is not refused.
ShadingRateStateCommand ShadingRateCommand(ShadingRate rate)
{
    switch (rate) {
    case ShadingRate::Rate1x1: return ShadingRateStateCommand(1, 1);
    case ShadingRate::Rate1x2: return ShadingRateStateCommand(1, 2);
    case ShadingRate::Rate2x1: return ShadingRateStateCommand(2, 1);
    case ShadingRate::Rate2x2: return ShadingRateStateCommand(2, 2);
    case ShadingRate::Rate2x4: return ShadingRateStateCommand(2, 4);
    case ShadingRate::Rate4x2: return ShadingRateStateCommand(4, 2);
    case ShadingRate::Rate4x4: return ShadingRateStateCommand(4, 4);
    default: return ShadingRateStateCommand(0, 0);
    }
}

// Emits only when the command differs from the last one kept in the list. The kept copy has to
// change with each emit, or a later call would be skipped or repeated wrongly. The combiners in
// the last parameter are ignored.
void SetShadingRate(CommandList& list, ShadingRate rate, const uint32_t*)
{
    const ShadingRateStateCommand command = ShadingRateCommand(rate);
    if (command != list.shadingRate) {
        list.Stream3d().Emit(command);
        list.shadingRate = command;
    }
}

/// Acceleration structures and rays are not built or traced; the calls count as dispatches.
template <class... Args>
void CountDispatch(CommandList& list, Args...)
{
    ++list.counters.dispatches;
}

// Differs from CountDispatch in that the list also moves to the GPGPU pipeline.
void DispatchRays(CommandList& list, const void*)
{
    list.SetPipelineMode(PipelineMode::Gpgpu);
    ++list.counters.dispatches;
}

void SetPipelineState1(CommandList& list, const void* stateObject)
{
    // A null is refused before the assignment, so a failed call leaves the former state object in
    // place.
    Require(stateObject != nullptr);
    list.currentStateObject = stateObject;
}

/// Mesh shaders do not run; a dispatch with groups only enters the 3D mode.
void DispatchMesh(CommandList& list, uint32_t x, uint32_t y, uint32_t z)
{
    if (x != 0 && y != 0 && z != 0) {
        list.SetPipelineMode(PipelineMode::Graphics);
    }
}

// The template arguments spell out the parameters of a slot, so one empty body fits slots with
// different signatures.
template <class... Args>
void Nothing(CommandList&, Args...)
{}

} // namespace

TableRows LaterSlotEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::Blt, Nothing<const void*>>(),
        Entry<ListSlot::BuildRaytracingAccelerationStructure, CountDispatch<const void*, uint32_t, const void*>>(),
        Entry<ListSlot::EmitRaytracingAccelerationStructurePostbuildInfo,
              CountDispatch<const void*, uint32_t, const uint64_t*>>(),
        Entry<ListSlot::CopyRaytracingAccelerationStructure, CountDispatch<uint64_t, uint64_t, uint32_t>>(),
        Entry<ListSlot::SetPipelineState1, SetPipelineState1>(),
        Entry<ListSlot::DispatchRays, DispatchRays>(),
        Entry<ListSlot::RSSetShadingRate, SetShadingRate>(),
        Entry<ListSlot::RSSetShadingRateImage, Nothing<ResourceHandle>>(),
        Entry<ListSlot::DispatchMesh, DispatchMesh>(),
        Entry<ListSlot::Slot68, Nothing<>>(),
    };
    return rows;
}

TableRows BundleShadingRateEntries()
{
    // A bundle has nothing to record for the image either.
    static const TableRow rows[] = {
        Entry<ListSlot::RSSetShadingRateImage, Nothing<ResourceHandle>>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
