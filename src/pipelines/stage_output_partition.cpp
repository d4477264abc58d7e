/*
 * Splits the on-chip output storage between the vertex, hull, domain and geometry stages and
 * encodes the result as one command for each. PartitionStageOutputBuffer sets the limits of every
 * Region, has Distribute choose the units when a later stage is present, and then turns the units
 * into starts and entry counts. Distribute covers the minimums, shares out the spare storage, cuts
 * at the maximums and deals out what the cuts freed. The order matters, as each step works on the
 * units that the step before left in the regions.
 */
#include "pipelines/stage_output_partition.h"

#include "base/align.h"

#include <algorithm>

namespace NUVRA {
namespace {

using SpaceCommand = StageOutputSpaceCommand;

// Storage is counted in the units in which a region's start is given.
constexpr uint64_t ReservedUnits = 32768 / SpaceCommand::StartUnit;
constexpr uint64_t AlternativeUnits = 0;
constexpr uint64_t EntryUnitsPerUnit = SpaceCommand::StartUnit / SpaceCommand::EntryUnit;

/// One stage's claim on the storage.
struct Region {
    uint64_t minEntries;
    uint64_t maxEntries;
    uint64_t entrySize = 0;
    uint64_t maxUnits = 0;
    uint64_t units = 0;

    bool Present() const { return entrySize != 0; }

    /// Small entries come in groups.
    uint64_t Granularity() const { return entrySize <= 8 ? 8 : 1; }
    // At least one group, so that a present stage with a minimum of 0 still asks for storage. For
    // an absent stage the entry size of 0 makes UnitsFor give 0.
    uint64_t FewestEntries() const { return std::max(minEntries, Granularity()); }
    uint64_t UnitsFor(uint64_t entries) const { return DivideRoundingUp(entries * entrySize, EntryUnitsPerUnit); }

    uint64_t Entries() const
    {
        // The division comes before the test of the units, so the region must be present. If a
        // unit held 128 entry units, one unit would fit 42 entries of size 3, which is rounded
        // down to 40.
        const uint64_t fitting = AlignDown(units * EntryUnitsPerUnit / entrySize, Granularity());
        return units != 0 ? std::clamp(fitting, FewestEntries(), maxEntries) : 0;
    }
};
using Regions = PerOutputStage<Region>;

uint64_t UnitsLeft(const Regions& regions, uint64_t available)
{
    for (const Region& region : regions) {
        // Stops at 0, because the minimums together can exceed what is available and the unsigned
        // difference would wrap.
        available -= std::min(available, region.units);
    }
    return available;
}

/// The part of the spare storage that each later stage gets. The vertex stage takes the rest.
PerOutputStage<float> SharesOf(const Regions& regions)
{
    const auto& [vertex, hull, domain, geometry] = regions;
    if (hull.Present() && domain.Present()) {
        return geometry.Present() ? PerOutputStage<float>{0, 0.3f, 0.2f, 0.4f}
                                  : PerOutputStage<float>{0, 0.3f, 0.5f, 0};
    }
    return hull.Present() || domain.Present() ? PerOutputStage<float>{} : PerOutputStage<float>{0, 0, 0, 0.8f};
}

/// Hands what the maximums have cut off to the stages that can still use it, in turn from the last to the first.
void DealLeftover(Regions& regions, uint64_t leftover)
{
    for (bool dealt = true; dealt;) {
        dealt = false;
        for (auto region = regions.rbegin(); region != regions.rend() && leftover != 0; ++region) {
            // Distribute has already cut the units to the maximum, so being unequal means that
            // there is room. Zero units keep absent stages out. With 3 units left and ample room
            // in the vertex and geometry stages alone, geometry gets 2 and vertex 1.
            if (region->units != 0 && region->units != region->maxUnits) {
                ++region->units;
                --leftover;
                dealt = true;
            }
        }
    }
}

void Distribute(Regions& regions, uint64_t available)
{
    for (Region& region : regions) {
        region.units = region.UnitsFor(region.FewestEntries());
    }
    const auto spare = static_cast<float>(UnitsLeft(regions, available));
    const PerOutputStage<float> shares = SharesOf(regions);
    for (size_t stage = 0; stage < regions.size(); ++stage) {
        regions[stage].units += static_cast<uint64_t>(spare * shares[stage]);
    }
    // Picks up the fractions that the conversion above drops. Of 9 spare units, geometry without
    // hull and domain gets 7, as 0.8 of 9 is 7.2, and vertex gets the other 2.
    regions.front().units += UnitsLeft(regions, available);
    for (Region& region : regions) {
        region.units = std::min(region.units, region.maxUnits);
    }
    DealLeftover(regions, UnitsLeft(regions, available));
}

} // namespace

PerOutputStage<SpaceCommand> PartitionStageOutputBuffer(uint32_t storageKilobytes, PerOutputStage<uint32_t> entrySizes,
                                                        bool alternative)
{
    const uint64_t totalUnits = uint64_t{storageKilobytes} * 1024 / SpaceCommand::StartUnit - AlternativeUnits;
    const uint64_t available = totalUnits - std::min(totalUnits, ReservedUnits);

    Regions regions{{{64, 2384}, {0, 896}, {0, 2064}, {0, 832}}};
    // Keeps the vertex stage present, so that Entries can divide by its size and the size minus
    // one does not wrap.
    entrySizes.front() = std::max(entrySizes.front(), 1u);
    for (size_t stage = 0; stage < regions.size(); ++stage) {
        Region& region = regions[stage];
        region.entrySize = entrySizes[stage];
        region.maxUnits =
            std::min(alternative && stage == 0 ? AlternativeUnits : available, region.UnitsFor(region.maxEntries));
    }
    if (std::none_of(regions.begin() + 1, regions.end(), [](const Region& region) { return region.Present(); })) {
        regions.front().units = regions.front().maxUnits;
    } else {
        Distribute(regions, available);
    }

    PerOutputStage<SpaceCommand> commands;
    uint64_t start = alternative ? totalUnits : ReservedUnits;
    for (size_t stage = 0; stage < regions.size(); ++stage) {
        const Region& region = regions[stage];
        SpaceCommand& command = commands[stage] = SpaceCommand(GraphicsStages[stage]);
        if (stage == 0 || !alternative) {
            command.Set(SpaceCommand::Start, start);
        }
        if (stage == 0 || (!alternative && region.units != 0)) {
            command.Set(SpaceCommand::EntryCount, region.Entries())
                .Set(SpaceCommand::EntrySizeMinusOne, region.entrySize - 1);
        }
        // Regions lie back to back in stage order. An absent stage has no units and so does not
        // move the next start.
        start += region.units;
    }
    return commands;
}

} // namespace NUVRA
