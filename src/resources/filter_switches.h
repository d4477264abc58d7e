#pragma once

#include "platform/adapter_settings.h"

#include <velna/resource_desc.h>

#include <atomic>
#include <memory>

namespace NUVRA {

/// What a filter keeps for one resource. The filters live above this folder; a resource only owns their states.
struct ImageFilterState {
    virtual ~ImageFilterState() = default;
};

/// The states of both filters, null where a filter does not take the resource.
struct ImageFilterStates {
    std::unique_ptr<ImageFilterState> antiAlias;
    std::unique_ptr<ImageFilterState> sharpen;
};

/// Which of a device's optional image filters are on. Creating a multisample resource, on any thread, can switch
/// them off for good.
struct FilterSwitches {
    static constexpr size_t AntiAliasStateSize = 384;
    static constexpr size_t SharpenStateSize = 240;

    explicit FilterSwitches(const AdapterSettings& settings);

    /// Whether a committed resource is of a kind that is filtered.
    bool Qualifies(const HeapDesc& heap, const ResourceDesc& desc) const;
    bool AntiAliases(const ResourceDesc& desc) const
    {
        return antiAliasEnabled && (desc.sampleCount < 2 || antiAliasActive);
    }
    bool Sharpens(const ResourceDesc& desc) const { return sharpenEnabled && desc.sampleCount < 2; }

    /// The private memory that the filters' states take behind a resource's handle record.
    size_t StateSize(const HeapDesc& heap, const ResourceDesc& desc) const;

    /// Settles between the filters and a resource that is about to be created: a filter either gets the kind of
    /// resource that it needs, or gives way.
    void Reconcile(ResourceDesc& desc, bool isPresentable);

    std::atomic<bool> antiAliasEnabled;
    std::atomic<bool> antiAliasActive; ///< The filter takes the place of multisampling.
    std::atomic<bool> sharpenEnabled;
    bool filterBackBuffers = false; ///< Filters what looks like a back buffer, even outside a presentable heap.
};

} // namespace NUVRA
