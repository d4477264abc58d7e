#pragma once

#include "blit/filter_objects.h"
#include "resources/filter_switches.h"

#include <array>
#include <memory>
#include <mutex>

namespace NUVRA {

/// The device's part of the sharpening filter, which raises the local contrast of the images that a list hands over
/// for presentation, when the list is closed.
class SharpenFilter {
public:
    /// The intermediate image of one resource and the descriptor tables of its passes, one for each slice.
    class ResourceState : public ImageFilterState {
    public:
        ~ResourceState() override;

    private:
        friend class SharpenFilter;

        ResourceState(const FilterDdiClient& client, const FilterTarget& target) : client_(client), target_(target) {}
        void Build();
        /// The intermediate's heap, then the descriptor heap.
        std::array<FilterResidency::Group, 2> ResidencyGroups() const;

        const FilterDdiClient& client_;
        const FilterTarget target_;
        FilterObjectMemory memory_;
        FilterDescriptorHeap heap_;
        bool gammaEncode_ = false;
        FilterResidency residency_;
        FilterResource intermediate_;
    };

    /// `strength` is in percent. Null when there is no memory for the filter's objects; a failing entry throws.
    static std::unique_ptr<SharpenFilter> Create(const FilterCreateArgs& args, uint32_t strength);
    ~SharpenFilter() { Destroy(); }

    void Destroy() noexcept;

    /// Null for an image that the filter does not take.
    std::unique_ptr<ResourceState> CreateResourceState(ResourceHandle target, const ResourceDesc& desc) const;

    void Apply(ResourceState& state, CommandListHandle list) const;

    /// What the shaders get: 1 for a setting of 100 percent or more.
    float Strength() const { return strength_; }

private:
    SharpenFilter(const FilterCreateArgs& args, float strength) : client_(args), strength_(strength) {}
    void Build();
    void MakeResident(ResourceState& state) const;

    FilterDdiClient client_;
    std::array<FilterPipeline, 3> pipelines_;
    float strength_;
    FilterSignature signature_;
    FilterObjectMemory memory_;
    /// Lists closed on two threads may run the same resource's first time at once.
    mutable std::mutex residencyMutex_;
};

} // namespace NUVRA
