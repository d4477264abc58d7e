/*
 * Prepares the commands that all lists of a device share, so that recording need not work them out
 * again. The constructor derives them from the adapter's record and cache policies: the pipeline
 * selections, the state bases, an output layout for internal draws that use only a vertex stage,
 * and two cache flushes. Some initialisers build on members set before them.
 */
#include "commands/command_services.h"

namespace NUVRA {
namespace {

// Only cache policies are filled in here; no base address is set. Both bindless bases take the
// policy of surface state.
StateBasesCommand StateBasesWithPolicies(const RlaClient& rla)
{
    constexpr std::pair<StateBase, RlaUsage> Usages[] = {
        {StateBase::General, RlaUsage::GeneralState},         {StateBase::Surface, RlaUsage::SurfaceState},
        {StateBase::Dynamic, RlaUsage::DynamicState},         {StateBase::IndirectObject, RlaUsage::IndirectObject},
        {StateBase::Instruction, RlaUsage::Instruction},      {StateBase::BindlessSurface, RlaUsage::SurfaceState},
        {StateBase::BindlessSampler, RlaUsage::SurfaceState},
    };
    StateBasesCommand command;
    for (const auto& [base, usage] : Usages) {
        command.Set(StateBasesCommand::CachePolicy(base), rla.CachePolicy(usage));
    }
    // The stateless policy belongs to no base, so it is set outside the loop.
    return command.Set(StateBasesCommand::StatelessCachePolicy, rla.CachePolicy(RlaUsage::Stateless));
}

using OutputSpace = StageOutputSpaceCommand;

uint32_t InternalVertexEntries(const AdapterContext& adapter, L3Configuration l3)
{
    constexpr uint32_t WayBytes = 4096;
    constexpr uint32_t ReservedBytes = 0x10000;
    constexpr uint32_t EntryGranularity = 128;
    constexpr uint32_t MaxEntries = 2384;

    const uint32_t slices = adapter.SliceCount();
    const uint32_t allBytes = l3.StageOutputWays() * slices * adapter.record.Get(AdapterValue::L3BankCount) * WayBytes;
    // The slice count cancels out, which leaves the bytes of one slice. These must be at least
    // ReservedBytes, because the subtraction is unsigned.
    const uint32_t entries = (allBytes / slices - ReservedBytes) / OutputSpace::EntryUnit;
    // Rounding comes before the cap: 1000 entries become 896, while 5000 become 4992 and then
    // 2384.
    return std::min(AlignDown(entries, EntryGranularity), MaxEntries);
}

std::array<OutputSpace, 4> VertexOnlyOutputSpace(uint32_t entries)
{
    // The push constants lie below this.
    constexpr uint32_t FirstUnit = 4;
    // Entries that fill seven and a half start units take eight, so `end` is 4 + 8 = 12.
    const uint32_t end = FirstUnit + DivideRoundingUp(entries * OutputSpace::EntryUnit, OutputSpace::StartUnit);
    // The other three stages get no entry count, only a start just past the vertex entries, so
    // that they do not overlap them.
    return {OutputSpace(GraphicsStage::Vertex).Set(OutputSpace::Start, FirstUnit).Set(OutputSpace::EntryCount, entries),
            OutputSpace(GraphicsStage::Hull).Set(OutputSpace::Start, end),
            OutputSpace(GraphicsStage::Domain).Set(OutputSpace::Start, end),
            OutputSpace(GraphicsStage::Geometry).Set(OutputSpace::Start, end)};
}

} // namespace

// Members are initialised in the order of their declaration, so the class must declare `adapter`
// before the members that read it, and `select3d` before `internalStageOutputSpace`, which needs
// its L3 configuration. Both flushes hold the address of the post-sync page, which must therefore
// stay valid as long as they are used.
CommandServices::CommandServices(Device& owner, MemoryContext& memoryContext, DevicePools& devicePools,
                                 PageTableManager& pageTableManager, const SystemRoutine& routine,
                                 const QueryResolveKernels& queryResolveKernels)
    : device(owner), adapter(memoryContext.Adapter()), memory(memoryContext), pools(devicePools),
      pageTables(pageTableManager), systemRoutine(routine), select3d(GpuPipeline::Graphics, adapter.record),
      selectGpgpu(GpuPipeline::Gpgpu, adapter.record), stateBases(StateBasesWithPolicies(adapter.rla)),
      internalStageOutputSpace(VertexOnlyOutputSpace(InternalVertexEntries(adapter, select3d.l3))),
      queryResolve(queryResolveKernels),
      flushAllSync(Sync::FlushAll, PostSync::WriteImmediate, devicePools.postSyncPage.Address()),
      writeFlushSync(adapter.record.Has(AdapterFlag::BarrierFlushesOuterCache) ? Sync::FlushAll
                                                                               : Sync::FlushWriteCaches,
                     PostSync::WriteImmediate, devicePools.postSyncPage.Address())
{}

} // namespace NUVRA
