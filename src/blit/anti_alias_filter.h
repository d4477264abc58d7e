#pragma once

#include "blit/filter_formats.h"
#include "blit/filter_objects.h"
#include "resources/filter_switches.h"

#include <array>
#include <memory>
#include <mutex>

namespace NUVRA {

/// The device's part of the anti-aliasing filter: its pipelines, and the counters that its passes share. It smooths
/// stair-stepped edges in the images that a list hands over for presentation, when the list is closed.
class AntiAliasFilter {
public:
    /// The intermediates of one image, and the descriptor tables that its passes use, one for each slice.
    class ResourceState : public ImageFilterState {
    public:
        ~ResourceState() override;

    private:
        friend class AntiAliasFilter;

        ResourceState(const FilterDdiClient& client, const FilterTarget& target) : client_(client), target_(target) {}
        void Build(const AntiAliasFilter& filter);
        /// The heaps of the masks and the heads, those of the lists and the records, and the descriptor heap.
        std::array<FilterResidency::Group, 3> ResidencyGroups() const;

        const FilterDdiClient& client_;
        const FilterTarget target_;
        FilterObjectMemory memory_;
        FilterDescriptorHeap heap_;
        FilterFormatClass formatClass_ = FilterFormatClass::Plain;
        bool packedStores_ = false;
        FilterResidency residency_;
        /// The edge masks, corner list, quad list, blend records and list heads.
        std::array<FilterResource, 5> intermediates_;
    };

    /// Null when there is no memory for the filter's objects; a failing entry throws.
    static std::unique_ptr<AntiAliasFilter> Create(const FilterCreateArgs& args);
    ~AntiAliasFilter() { Destroy(); }

    /// Releases everything that the filter made; a second call finds nothing left.
    void Destroy() noexcept;

    /// Null for an image that the filter does not take: too wide or too small, or of more than two slices.
    std::unique_ptr<ResourceState> CreateResourceState(ResourceHandle target, const ResourceDesc& desc) const;

    /// Records the passes for every slice of the image into `list`, which is being closed.
    void Apply(ResourceState& state, CommandListHandle list) const;

    /// The buffer that the passes count in and take their launch sizes from.
    ResourceHandle CounterBuffer() const { return counters_.Get(); }

private:
    explicit AntiAliasFilter(const FilterCreateArgs& args) : client_(args) {}
    void Build();
    void MakeResident(ResourceState& state) const;
    std::array<FilterResidency::Group, 1> ResidencyGroups() const;

    FilterDdiClient client_;
    std::array<FilterPipeline, 8> pipelines_;
    FilterSignature signature_;
    FilterCommandSignature commandSignature_;
    FilterResource counters_;
    FilterDescriptorHeap counterViewHeap_;
    FilterObjectMemory memory_;
    mutable std::mutex residencyMutex_;
    mutable FilterResidency residency_;
};

} // namespace NUVRA
