#pragma once

#include "commands/command_list.h"
#include "hw/surface_state.h"
#include "hw/sync_commands.h"

#include <velna/ddi_barriers.h>

namespace NUVRA {

class Resource;

/// The depth-hierarchy operations that a change of use can need.
enum class HizOperation : uint32_t { Resolve = 1, Ambiguate = 2, ResolveStencilPlane = 8 };

/// What barriers need of the operations that rewrite a resource's data. The entries connect it; a step that is
/// null is not run.
struct ResourceOperations {
    void (*resolveAuxData)(CommandList& list, const Resource& resource, uint32_t subresource, bool full,
                           bool partial) = nullptr;
    void (*executeHizOp)(CommandList& list, const Resource& resource, uint32_t subresource,
                         HizOperation operation) = nullptr;
};

/// The description of a resource's data that its `AuxStateRecord` keeps, as a surface of `type`.
uint32_t StateRecordDescription(const Resource& resource, SurfaceType type);

/// One barrier of either record form, with the resource behind its handle.
struct Barrier {
    BarrierType type;
    Flags<BarrierFlag> flags;
    bool hasHandle = false;
    const Resource* resource = nullptr; ///< Null also when the handle holds none.
    uint32_t subresource = 0;
    Flags<ResourceState> before;
    Flags<ResourceState> after;
};

/// The flushes and invalidations that barriers write. A barrier asks for some of them, and a call marks those that it
/// has written, so that it writes each at most once.
enum class BarrierFlush : uint16_t {
    /// A stall and the invalidation of the read caches.
    InvalidateReads = 1u << 0,
    /// Also invalidates the vertex fetch; only written with the read caches.
    InvalidateVertexFetch = 1u << 1,
    /// The resource's writes must be flushed. Which caches held them is told by the three bits below, whose marks say
    /// what the last such flush covered.
    Writes = 1u << 2,
    /// The writes are read next as indirect arguments or stream output, which only a flush of everything reaches.
    WritesForIndirect = 1u << 3,
    TargetCaches = 1u << 4,
    DepthCache = 1u << 5,
    UnorderedAccessCache = 1u << 6,
    /// Writes that only a flush of everything reaches, once a call: those of a resource that asks for it, and of an
    /// aliasing barrier of the first interfaces.
    AllWrites = 1u << 7,
    UnorderedAccessSync = 1u << 8,
};
void IsFlagEnum(BarrierFlush);

/// The first interfaces treat an aliasing barrier as a full flush and know no whole-resource barrier.
enum class BarrierForm { Older, Later };

/// The barriers of one call. It writes each kind of flush once, however many barriers ask for it; a new call starts
/// afresh, also when an earlier one failed.
class BarrierBatch {
public:
    /// The operations must outlast the batch.
    BarrierBatch(CommandList& list, BarrierForm form, const ResourceOperations& operations)
        : list_(list), form_(form), operations_(operations)
    {}
    BarrierBatch(CommandList& list, BarrierForm form, ResourceOperations&& operations) = delete;

    /// Fails with E_INVALIDARG for a transition without a resource. What came before stays recorded.
    void Apply(const Barrier& barrier);

    /// Applies the records of one call in turn. A transition of a resource without auxiliary data into a state other
    /// than the common one, which is nearly every transition, needs its flushes and nothing else, and takes a lighter
    /// road than `Apply`, with the same effect. Fails as `Apply` does.
    template <class Record>
    void ApplyAll(const Record* records, uint32_t count);

private:
    struct BarrierAction;

    /// Writes and marks a plain transition's flushes, and gives the list a mode. Returns whether the same transition
    /// again would write nothing.
    bool ApplyPlainTransition(const Resource& resource, Flags<ResourceState> before, Flags<ResourceState> after);
    /// The same for a plain transition that asks for nothing but these write caches to be flushed.
    void FlushWriteCaches(Flags<BarrierFlush> caches);
    void EmitFlushes(Flags<BarrierFlush> needs);
    /// What a whole-resource barrier writes after any invalidation: a flush of everything.
    void FlushEverything();
    /// The resolves that a transition needs, by the kinds of auxiliary data that the resource has.
    void DeriveResourceOperations(const Barrier& barrier, BarrierAction& action) const;
    static void DeriveHierarchyOperations(const Barrier& barrier, BarrierAction& action);
    static void DerivePlainColorResolve(const Barrier& barrier, BarrierAction& action);
    void DeriveCompressedColorResolve(const Barrier& barrier, BarrierAction& action) const;
    void ApplyAction(const BarrierAction& action);
    void RunHizOp(const Resource& resource, uint32_t subresource, HizOperation operation);
    void WriteSync(Flags<NUVRA::Sync> flags);
    void WriteSync(const PipelineSyncCommand& sync);

    CommandList& list_;
    const BarrierForm form_;
    const ResourceOperations& operations_;
    /// The flushes written so far in this call, in the bits that ask for them.
    Flags<BarrierFlush> marks_;
};

} // namespace NUVRA
