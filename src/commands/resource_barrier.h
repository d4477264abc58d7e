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

    void ApplyPlainTransition(const Resource& resource, Flags<ResourceState> before, Flags<ResourceState> after);
    void AddTransition(const Barrier& barrier, BarrierAction& action);
    void EmitFlushes(const BarrierAction& action);
    /// The resolves that a transition needs, by the kinds of auxiliary data that the resource has.
    void DeriveResourceOperations(const Barrier& barrier, BarrierAction& action) const;
    static void DeriveHierarchyOperations(const Barrier& barrier, BarrierAction& action);
    static void DerivePlainColorResolve(const Barrier& barrier, BarrierAction& action);
    void DeriveCompressedColorResolve(const Barrier& barrier, BarrierAction& action) const;
    void ApplyAction(const BarrierAction& action);
    void RunHizOp(const Resource& resource, uint32_t subresource, HizOperation operation);
    void WriteSync(Flags<NUVRA::Sync> flags);
    void WriteSync(const PipelineSyncCommand& sync);

    /// The flushes written so far in this call.
    struct BarrierFlushState {
        bool invalidated = false;
        bool writeFlushed = false;
        bool rtFlushed = false;
        bool uavFlushed = false;
        bool depthFlushed = false;
        bool uavSynced = false;
        bool vertexInvalidated = false;
    };

    CommandList& list_;
    const BarrierForm form_;
    const ResourceOperations& operations_;
    BarrierFlushState marks_;
};

} // namespace NUVRA
