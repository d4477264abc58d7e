#include "commands/resource_barrier.h"

#include "base/exception.h"
#include "hw/memory_commands.h"
#include "hw/surface_state.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "resources/format.h"
#include "resources/resource.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace NUVRA {
namespace {

using State = ResourceState;
using States = Flags<ResourceState>;

// Index data is read through the same caches as vertex data, and is as stale once a copy has written over it.
constexpr States ReadStates = State::VertexAndConstantBuffer | State::IndexBuffer | State::UnorderedAccess |
                              State::DepthRead | State::NonPixelShaderResource | State::PixelShaderResource |
                              State::StreamOut | State::IndirectArgument | State::CopySource | State::ResolveSource |
                              State::ShadingRateSource;
constexpr States WriteStates = State::RenderTarget | State::UnorderedAccess | State::DepthWrite | State::StreamOut |
                               State::CopyDest | State::ResolveDest;
constexpr States TargetWrites = State::RenderTarget | State::CopyDest | State::ResolveDest;
constexpr States Depth = State::DepthWrite | State::DepthRead;

constexpr Flags<BarrierFlush> WriteCaches =
    BarrierFlush::TargetCaches | BarrierFlush::DepthCache | BarrierFlush::UnorderedAccessCache;

/// What leaving a set of states asks to have flushed, in a list that flushes writes: the union of what leaving each
/// of them asks for. Leaving the common state is not a union of anything, and is asked for apart.
constexpr Flags<BarrierFlush> FlushesLeaving(States states)
{
    using enum BarrierFlush;
    Flags<BarrierFlush> needs;
    needs.Set(InvalidateReads, states.HasAny(ReadStates));
    needs.Set(UnorderedAccessSync, states.Has(State::UnorderedAccess));
    if (states.HasAny(WriteStates)) {
        needs.Set(Writes)
            .Set(TargetCaches, states.HasAny(TargetWrites))
            .Set(DepthCache, states.Has(State::DepthWrite))
            .Set(UnorderedAccessCache, states.Has(State::UnorderedAccess));
    }
    return needs;
}

/// The bytes of the state bits that hold all the states which ask for anything when they are left.
constexpr std::array<uint32_t, 3> AskingBytes{0, 1, 3};

constexpr bool LiesInAskingBytes(States states)
{
    uint32_t covered = 0;
    for (const uint32_t byte : AskingBytes) {
        covered |= uint32_t{UINT8_MAX} << CHAR_BIT * byte;
    }
    return (states.Value() & ~covered) == 0;
}
static_assert(LiesInAskingBytes(ReadStates | WriteStates));

/// `FlushesLeaving` of every set of states within each of those bytes, worked out once: since it is a union, that of
/// any set is the union of its bytes' entries.
constexpr auto FlushesLeavingByByte = [] {
    std::array<std::array<Flags<BarrierFlush>, 1u << CHAR_BIT>, AskingBytes.size()> table{};
    for (uint32_t index = 0; index < table.size(); ++index) {
        for (uint32_t bits = 0; bits < table[index].size(); ++bits) {
            table[index][bits] = FlushesLeaving(States(bits << CHAR_BIT * AskingBytes[index]));
        }
    }
    return table;
}();

Flags<BarrierFlush> FlushesLeavingAny(States states)
{
    const auto entry = [&](uint32_t index) {
        return FlushesLeavingByByte[index][static_cast<uint8_t>(states.Value() >> CHAR_BIT * AskingBytes[index])];
    };
    return entry(0) | entry(1) | entry(2);
}

/// What leaving a set of states asks for in a list that flushes writes, when that is the flush of some write caches
/// and nothing else: the states that it holds are written but none of them is read. Empty otherwise. Most transitions
/// leave a render target or a copy's destination, and this tells them apart in fewer steps than `FlushesLeavingAny`.
constexpr Flags<BarrierFlush> WriteCachesAloneLeaving(States states)
{
    using enum BarrierFlush;
    Flags<BarrierFlush> caches;
    if (!states.HasAny(ReadStates)) {
        caches.Set(TargetCaches, states.HasAny(TargetWrites)).Set(DepthCache, states.Has(State::DepthWrite));
    }
    return caches;
}
// Each state that it takes asks for just its caches and the writes, and each that it leaves out asks for no write
// cache or also for the read caches.
static_assert([] {
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const States states(1u << bit);
        const Flags<BarrierFlush> alone = WriteCachesAloneLeaving(states);
        const Flags<BarrierFlush> needs = FlushesLeaving(states);
        if (!alone.Empty() && needs != (alone | BarrierFlush::Writes)) {
            return false;
        }
        if (alone.Empty() && needs.HasAny(WriteCaches) && !needs.HasAny(BarrierFlush::InvalidateReads)) {
            return false;
        }
    }
    return true;
}());

/// What a transition in `list` asks to have flushed, before the marks of the call are taken into account.
Flags<BarrierFlush> TransitionFlushes(const CommandList& list, const Resource& resource, States before, States after)
{
    using enum BarrierFlush;
    Flags<BarrierFlush> needs = before.Value() == 0 ? InvalidateReads : FlushesLeavingAny(before);
    if (needs.Has(Writes)) {
        // A list that prefers the GPGPU pipeline flushes no writes.
        if (list.pipelineChoice) [[unlikely]] {
            needs.Clear(Writes | WriteCaches);
        } else if (resource.flushAllOnBarrier) [[unlikely]] {
            needs.Clear(Writes | WriteCaches).Set(AllWrites);
        }
    }
    // Most transitions go to states that ask for nothing more.
    constexpr States Vertices = State::VertexAndConstantBuffer | State::IndexBuffer;
    constexpr States Indirect = State::StreamOut | State::IndirectArgument;
    if (after.HasAny(Vertices | State::CopyDest | Indirect)) [[unlikely]] {
        if (needs.Has(Writes) && after.HasAny(Indirect)) {
            needs.Set(WritesForIndirect);
        }
        // Only the vertex data that a copy did not just write has to be fetched again.
        if (after.HasAny(Vertices | State::CopyDest) &&
            (!after.Has(State::CopyDest) || before.HasAny(Vertices | State::StreamOut))) {
            needs.Set(InvalidateVertexFetch);
        }
    }
    return needs;
}

bool IsOnly(States states, State state)
{
    return states == States(state);
}

uint32_t ArraySizeOf(const Resource& resource)
{
    return resource.resourceType == ResourceDimension::Texture3D ? 1 : resource.depthOrArraySize;
}

/// The subresources of the first plane.
uint32_t FirstPlaneCount(const Resource& resource)
{
    return uint32_t{resource.mipLevels} * ArraySizeOf(resource);
}

/// Which states read the depth buffer, and which need its hierarchy resolved first.
struct DepthStates {
    States depth;
    States resolve;
};

DepthStates DepthStatesOf(const Resource& resource)
{
    constexpr States Sampled = State::NonPixelShaderResource | State::PixelShaderResource;
    constexpr States Resolves = State::ResolveSource | State::ResolveDest;
    if (resource.sampleCount > 1) {
        return {Depth, Resolves | State::CopySource | State::CopyDest | Sampled};
    }
    const DxgiFormat format = resource.format;
    if (format == DxgiFormat::R24G8_TYPELESS || format == DxgiFormat::D24_UNORM_S8_UINT ||
        format == DxgiFormat::R24_UNORM_X8_TYPELESS) {
        return {Depth | Sampled, Resolves | State::CopySource | State::CopyDest};
    }
    return {Depth | Sampled | State::CopySource, Resolves | State::CopyDest};
}

SurfaceType SurfaceTypeOfLayout(RlaSurfaceType type)
{
    switch (type) {
    case RlaSurfaceType::Texture2D: return SurfaceType::Texture2D;
    case RlaSurfaceType::Texture3D: return SurfaceType::Texture3D;
    case RlaSurfaceType::Cube: return SurfaceType::Cube;
    case RlaSurfaceType::Buffer: return SurfaceType::Buffer;
    default: return SurfaceType::Texture1D;
    }
}

/// Tells the GPU that the resource's data is compressed again, in the format of its layout.
void RewriteResourceStateRecord(CommandList& list, const Resource& resource)
{
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    if (record == 0) {
        return;
    }
    const uint32_t description =
        StateRecordDescription(resource, SurfaceTypeOfLayout(resource.RlaLayout().GetResourceType()));
    list.StreamInternal().Emit(
        MemoryWriteImmCommand(record + offsetof(AuxStateRecord, compressed), 1),
        MemoryWriteImmCommand(record + offsetof(AuxStateRecord, surfaceDescription), description));
}

/// Puts a record into the driver's whole form for `Apply`. It is kept out of the loop over a call's records: inlined
/// there, its copy of the record's first fields was shared with the loop's own tests and made them dearer.
template <class Record>
[[gnu::noinline]] void ApplyRecord(BarrierBatch& batch, const Record& record)
{
    const TransitionBarrier& body = record.transition;
    batch.Apply({.type = record.type,
                 .flags = Flags<BarrierFlag>(record.flags),
                 .hasHandle = static_cast<bool>(body.resource),
                 .resource = body.resource ? ObjectOrNull(body.resource) : nullptr,
                 .subresource = body.subresource,
                 .before = Flags<ResourceState>(body.before),
                 .after = Flags<ResourceState>(body.after)});
}

} // namespace

uint32_t StateRecordDescription(const Resource& resource, SurfaceType type)
{
    const RlaResourceInfo& layout = resource.RlaLayout();
    SurfaceState description;
    description.Set(SurfaceState::TileMode, layout.GetTileMode() & 3)
        .Set(SurfaceState::HorizontalAlignment, layout.GetHAlign() & 3)
        .Set(SurfaceState::VerticalAlignment, layout.GetVAlign() & 3)
        .Set(SurfaceState::Format, DxgiFormatToSurfaceFormat(resource.format))
        .Set(SurfaceState::Arrayed, layout.GetArraySize() >= 2)
        .Set(SurfaceState::Type, type);
    return description.Get(SurfaceState::Description);
}

struct BarrierBatch::BarrierAction {
    const Resource* resource = nullptr;
    uint32_t subresource = 0;
    bool hizResolve = false;
    bool hizAmbiguate = false;
    bool partialResolve = false;
    bool fullResolve = false;
    bool rewriteStateRecord = false;
};

// Flattened: a batch is mostly a few tests and one or two syncs, and calls would cost more than the work.
[[gnu::flatten, gnu::noinline]] void BarrierBatch::Apply(const Barrier& barrier)
{
    using enum BarrierFlush;
    BarrierAction action;
    const bool beginOnly = barrier.flags.Has(BarrierFlag::BeginOnly);
    switch (barrier.type) {
    case BarrierType::Transition:
        if (!barrier.hasHandle && !beginOnly) {
            throw Exception(E_INVALIDARG);
        }
        if (!beginOnly && barrier.resource) {
            action.resource = barrier.resource;
            action.subresource = barrier.subresource;
            EmitFlushes(TransitionFlushes(list_, *barrier.resource, barrier.before, barrier.after));
            // Without auxiliary data there is nothing to resolve, which is the common case.
            if (!barrier.resource->auxFlags.Empty()) {
                DeriveResourceOperations(barrier, action);
            }
            // An image handed over in the common state is filtered when the list is closed.
            if (barrier.after.Value() == 0 && !list_.filtersRunning && barrier.resource->IsFiltered()) {
                list_.trackedResources.insert(barrier.resource);
            }
        }
        break;
    case BarrierType::UnorderedAccess: EmitFlushes(UnorderedAccessSync); break;
    case BarrierType::Aliasing:
        if (form_ == BarrierForm::Older) {
            EmitFlushes(InvalidateReads | AllWrites);
        }
        break;
    case BarrierType::WholeResource:
        if (form_ == BarrierForm::Later) {
            const bool endOnly = barrier.flags.Has(BarrierFlag::EndOnly);
            EmitFlushes(Flags<BarrierFlush>().Set(InvalidateReads, !beginOnly));
            if (!endOnly) {
                FlushEverything();
            }
            action.resource = barrier.resource;
            action.hizAmbiguate =
                endOnly && barrier.resource && barrier.resource->auxFlags.Has(AuxFlag::DepthHierarchy);
        }
        break;
    }
    ApplyAction(action);
}

void BarrierBatch::FlushWriteCaches(Flags<BarrierFlush> caches)
{
    using enum BarrierFlush;
    // What `EmitFlushes` writes and marks for the write caches alone: their one sync when any of them is not covered by
    // the last flush, which it then is.
    bool due = true;
    if (marks_.Empty()) [[likely]] {
        marks_ = caches;
    } else {
        due = Flags<BarrierFlush>(caches).Clear(marks_).HasAny(WriteCaches);
        marks_ = Flags<BarrierFlush>(marks_).Clear(WriteCaches) | caches;
    }
    if (due) {
        // The sync gives the list a mode.
        WriteSync(list_.Services().writeFlushSync);
    } else if (list_.Mode() == PipelineMode::None) {
        list_.CurrentStream();
    }
}

[[gnu::noinline]] bool BarrierBatch::ApplyPlainTransition(const Resource& resource, States before, States after)
{
    const Flags<BarrierFlush> needs = TransitionFlushes(list_, resource, before, after);
    EmitFlushes(needs);
    // What `ApplyAction` leaves of it: no operation rewrites the data, but the list is given a mode all the same.
    if (list_.Mode() == PipelineMode::None) {
        list_.CurrentStream();
    }
    // The flush for indirect reads is the one that `EmitFlushes` writes again every time it is asked.
    return !needs.Has(BarrierFlush::WritesForIndirect);
}

namespace {

/// Whether a record is a transition that is not only begun, from its type and flags as one word. The word holds the
/// type in its low half and the flags above it, and the flag is the lowest of them, so shifting out every flag above
/// it keeps just it and the type.
template <class Record>
bool IsTransitionCarriedOut(const Record& record)
{
    static_assert(offsetof(Record, flags) == offsetof(Record, type) + sizeof(uint32_t));
    static_assert(static_cast<uint32_t>(BarrierType::Transition) == 0 &&
                  static_cast<uint32_t>(BarrierFlag::BeginOnly) == 1);
    uint64_t word = 0;
    std::memcpy(&word, &record.type, sizeof word);
    constexpr unsigned FlagsAboveBeginOnly = CHAR_BIT * sizeof(uint32_t) - 1;
    return word << FlagsAboveBeginOnly == 0;
}

/// A transition's two states as one word.
uint64_t StatesWord(const TransitionBarrier& body)
{
    static_assert(offsetof(TransitionBarrier, after) == offsetof(TransitionBarrier, before) + sizeof(uint32_t));
    uint64_t word = 0;
    std::memcpy(&word, &body.before, sizeof word);
    return word;
}

} // namespace

// Flattened, so that a plain transition is a part of the loop; the general road stays a call of its own.
template <class Record>
[[gnu::flatten]] void BarrierBatch::ApplyAll(const Record* records, uint32_t count)
{
    // The plain transition just taken, while nothing else has come after it: its states, and whether its resource
    // flushes everything, or -1 while there is none. Those decide its flushes, so one just like it finds them all
    // written and marked, unless they are written every time; its states also show that it is not into the common
    // state.
    uint64_t doneStates = 0;
    int doneFlushesAll = -1;
    for (const Record& record : std::span(records, count)) {
        const TransitionBarrier& body = record.transition;
        const Resource* resource = IsTransitionCarriedOut(record) ? ObjectOrNull(body.resource) : nullptr;
        const uint64_t states = StatesWord(body);
        if (resource && resource->auxFlags.Empty() && states == doneStates &&
            int{resource->flushAllOnBarrier} == doneFlushesAll) {
            continue;
        }
        if (resource && resource->auxFlags.Empty() && body.after != 0) {
            const States before(body.before), after(body.after);
            bool repeatable = true;
            // `TransitionFlushes` gives just these caches and the writes, unless the list flushes no writes, the
            // resource flushes everything or the writes are read next as indirect arguments or stream output. The
            // vertex fetch that it may add is invalidated only together with the read caches, so nothing of it shows.
            if (const Flags<BarrierFlush> caches = WriteCachesAloneLeaving(before);
                !caches.Empty() && !list_.pipelineChoice && !resource->flushAllOnBarrier &&
                !after.HasAny(State::StreamOut | State::IndirectArgument)) [[likely]] {
                FlushWriteCaches(caches);
            } else {
                repeatable = ApplyPlainTransition(*resource, before, after);
            }
            doneStates = states;
            doneFlushesAll = repeatable ? int{resource->flushAllOnBarrier} : -1;
        } else {
            ApplyRecord(*this, record);
            doneFlushesAll = -1;
        }
    }
}

template void BarrierBatch::ApplyAll(const BarrierRecord* records, uint32_t count);
template void BarrierBatch::ApplyAll(const BarrierRecordV2* records, uint32_t count);

void BarrierBatch::RunHizOp(const Resource& resource, uint32_t subresource, HizOperation operation)
{
    if (operations_.executeHizOp) {
        operations_.executeHizOp(list_, resource, subresource, operation);
    }
}

void BarrierBatch::WriteSync(Flags<NUVRA::Sync> flags)
{
    list_.CurrentStream().Emit(PipelineSyncCommand(flags));
}

void BarrierBatch::WriteSync(const PipelineSyncCommand& sync)
{
    list_.CurrentStream().Emit(sync);
}

void BarrierBatch::EmitFlushes(Flags<BarrierFlush> needs)
{
    using enum BarrierFlush;
    // Nothing marks the writes themselves, so what is due of them is what is asked.
    const Flags<BarrierFlush> due = Flags<BarrierFlush>(needs).Clear(marks_);
    if (due.Has(InvalidateReads)) {
        WriteSync(Sync::Stall);
        WriteSync(Sync::InvalidateReadCaches);
        if (due.Has(InvalidateVertexFetch)) {
            WriteSync(Sync::InvalidateVertexFetch);
        }
        marks_ |= due & (InvalidateReads | InvalidateVertexFetch);
    }
    if (due.Has(Writes)) {
        if (due.Has(WritesForIndirect)) {
            WriteSync(list_.Services().flushAllSync);
        } else if (due.HasAny(WriteCaches)) {
            WriteSync(list_.Services().writeFlushSync);
        }
        // The marks say what the last flush covered, not all that was flushed.
        marks_ = Flags<BarrierFlush>(marks_).Clear(WriteCaches) | (needs & WriteCaches);
    }
    if (due.Has(AllWrites)) {
        WriteSync(list_.Services().flushAllSync);
        marks_ |= AllWrites;
    }
    if (due.Has(UnorderedAccessSync)) {
        WriteSync(Sync::UnorderedAccessBarrier);
        marks_ |= UnorderedAccessSync;
    }
}

void BarrierBatch::FlushEverything()
{
    WriteSync(list_.Services().flushAllSync);
    marks_ |= WriteCaches;
}

void BarrierBatch::DeriveResourceOperations(const Barrier& barrier, BarrierAction& action) const
{
    const AuxFlags aux = barrier.resource->auxFlags;
    if (aux.Has(AuxFlag::DepthHierarchy)) {
        DeriveHierarchyOperations(barrier, action);
    }
    if (aux.Has(AuxFlag::PlainColor)) {
        DerivePlainColorResolve(barrier, action);
    }
    if (aux.Has(AuxFlag::CompressedColor)) {
        DeriveCompressedColorResolve(barrier, action);
    }
}

void BarrierBatch::DeriveHierarchyOperations(const Barrier& barrier, BarrierAction& action)
{
    const Resource& resource = *barrier.resource;
    const States before = barrier.before, after = barrier.after;
    const bool toCommon = after.Value() == 0;
    const bool firstPlane = barrier.subresource == AllSubresources || barrier.subresource < FirstPlaneCount(resource);
    const DepthStates states = DepthStatesOf(resource);
    if (before.HasAny(states.depth) && (toCommon || after.HasAny(states.resolve))) {
        action.hizResolve = true;
    }
    if (firstPlane && (before.Value() == 0 || before.HasAny(states.resolve)) && after.HasAny(states.depth)) {
        action.hizAmbiguate = true;
    }
    if (before.HasAny(Depth) && (toCommon || (after.Value() & ~Depth.Value()) != 0)) {
        action.hizResolve = true;
    }
    if (firstPlane && IsOnly(before, State::CopyDest)) {
        action.hizAmbiguate = true;
    }
}

void BarrierBatch::DerivePlainColorResolve(const Barrier& barrier, BarrierAction& action)
{
    const States before = barrier.before, after = barrier.after;
    if (before.HasAny(State::RenderTarget | State::UnorderedAccess) &&
        (after.Value() == 0 || after.HasAny(ReadStates))) {
        action.partialResolve = true;
        if (barrier.resource->auxFlags.Has(AuxFlag::CompressedColor) &&
            (after.HasAny(State::NonPixelShaderResource | State::PixelShaderResource) ||
             IsOnly(after, State::CopySource))) {
            action.partialResolve = false;
        }
    }
    if (before.HasAny(WriteStates) && IsOnly(after, State::CopyDest)) {
        action.partialResolve = true;
    }
}

void BarrierBatch::DeriveCompressedColorResolve(const Barrier& barrier, BarrierAction& action) const
{
    const Resource& resource = *barrier.resource;
    const States before = barrier.before, after = barrier.after;
    const AdapterContext& adapter = list_.Services().adapter;
    if (IsOnly(after, State::UnorderedAccess) && InterfaceOf(adapter.Version()) != 0xC0014) {
        action.fullResolve = true;
    }
    if (IsOnly(before, State::UnorderedAccess)) {
        action.rewriteStateRecord = true;
    }
    if ((after.Value() == 0 && before.HasAny(ReadStates)) || IsOnly(before, State::CopyDest) ||
        IsOnly(before, State::RenderTarget)) {
        const bool staysCompressed = resource.keepCompressed && resource.auxFlags.Has(AuxFlag::Embedded) &&
                                     GetSurfaceFormatCaps(DxgiFormatToSurfaceFormat(resource.format))
                                         .Has(SurfaceFormatCap::CompressionSurvivesCommon) &&
                                     adapter.record.Has(AdapterFlag::CompressionSurvivesCommon);
        action.fullResolve = action.fullResolve || !staysCompressed;
    }
}

void BarrierBatch::ApplyAction(const BarrierAction& action)
{
    if (list_.Mode() == PipelineMode::None) {
        list_.CurrentStream();
    }
    if (!action.resource) {
        return;
    }
    const Resource& resource = *action.resource;
    if (action.fullResolve || action.partialResolve) {
        if (action.rewriteStateRecord) {
            RewriteResourceStateRecord(list_, resource);
        }
        if (operations_.resolveAuxData) {
            operations_.resolveAuxData(list_, resource, action.subresource, action.fullResolve, action.partialResolve);
        }
    }
    if (action.hizResolve) {
        const bool laterPlane =
            action.subresource != AllSubresources && action.subresource >= FirstPlaneCount(resource);
        RunHizOp(resource, action.subresource, laterPlane ? HizOperation::ResolveStencilPlane : HizOperation::Resolve);
    }
    if (action.hizAmbiguate) {
        RunHizOp(resource, action.subresource, HizOperation::Ambiguate);
    }
}

} // namespace NUVRA
