#pragma once

#include "diagnostics/shader_stats_tracker.h"

#include <velna/zxsc.h>

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace NUVRA {

class RootSignature;

/// Which stages get binding maps, and which reads they watch. The stage code indexes the limits.
struct BindingMapSettings {
    static constexpr uint32_t StageOff = 0xFFFFFFFF;

    /// Pairs lighter than a stage's limit are not watched; 0 is no limit.
    std::array<uint32_t, 15> weightLimits;
    bool rootConstantReads = false;
    bool tableReads = false;

    /// As a device has them: no stage has a map.
    static constexpr BindingMapSettings Off()
    {
        BindingMapSettings settings{};
        settings.weightLimits.fill(StageOff);
        return settings;
    }
};

/// What the pipelines of a device build their binding maps from.
struct BindingMapSources {
    BindingMapSettings settings = BindingMapSettings::Off();
    /// By stage code. A stage with a tracker counts every map that is made for it.
    ShaderStatsSlots* trackers = nullptr;
    const std::atomic<uint32_t>* presentCount = nullptr;
};

/// The kernel of one stage, as its binding map is made.
struct BindingMapStage {
    uint32_t stage; ///< The shader stage code.
    std::span<const ResourceUsage> usage;
    ShaderHash shaderHash;
    uint64_t shaderKey; ///< Tells the stage's shader object from others, for the statistics.
};

/// What a binding is: the kind of read, and the root-argument offset and range that it comes through.
struct BindingIdentity {
    ResourceUsageKind kind;
    uint32_t rootOffset;
    uint32_t key;
    uint32_t rangeOffset;

    /// Keeps only what tells one binding from another.
    static BindingIdentity Of(const ResourceUsage& usage);
    friend bool operator==(const BindingIdentity&, const BindingIdentity&) = default;
};

struct BindingPair {
    uint32_t offset;
    uint32_t weight;
};

enum class BindingEntryState : uint8_t { Watched, HasCandidates, Dead };

/// The reads of one key within a binding.
struct BindingEntry {
    static constexpr size_t MaxPairs = 255;

    uint32_t key = 0;
    BindingEntryState state = BindingEntryState::Watched;
    bool whole = false;
    uint32_t wholeWeight = 0;
    std::vector<BindingPair> pairs; ///< Heaviest first; at most `MaxPairs`.
    size_t livePairCount = 0;
    std::vector<float> candidates; ///< Filled by recording; at most five.

    /// Pairs lighter than `limit` stop being watched, and an entry with nothing left to watch dies.
    /// Returns whether it died.
    bool Prune(uint32_t limit);
};

struct BindingSlot {
    BindingIdentity identity;
    std::vector<BindingEntry> entries; ///< The live ones first.
    size_t liveEntryCount = 0;
    uint32_t index = 0;
    bool compactPending = false;
    std::vector<uint32_t> values; ///< One for each entry, as recording last saw them.

    /// Moves dead entries behind the live ones, which keep their order.
    void CompactEntries();
};

/// What a map that has nothing left to watch leaves behind: the candidate values of each live entry.
struct ObservedValueTable {
    struct Record {
        uint32_t key;
        std::vector<float> candidates;
    };
    struct Entry {
        BindingIdentity identity;
        std::vector<Record> records;
    };
    ShaderHash shaderHash;
    uint32_t stage;
    std::vector<Entry> entries;
};

/// The reads of one stage's kernel, grouped by binding, so that recording can watch the values that they read and
/// specialise pipelines on those that stay the same.
class BindingMap {
public:
    BindingMap(const ShaderHash& shaderHash, uint32_t stage, std::span<const ResourceUsage> usage, uint32_t frameCount,
               const BindingMapSettings& settings);

    /// Null when the settings leave the stage off or the kernel reads nothing. `stageMask` gets the stage's bit
    /// otherwise, and the stage's tracker, if it has one, counts the kernel. `rootSignature` may be null.
    static std::unique_ptr<BindingMap> CreateForStage(const BindingMapSources& sources, const BindingMapStage& stage,
                                                      const RootSignature* rootSignature, uint32_t& stageMask);

    std::span<const BindingSlot> Slots() const { return slots_; }
    size_t LiveSlotCount() const { return liveSlotCount_; }
    uint32_t SlotMask() const { return slotMask_; }
    uint32_t WeightLimit() const { return weightLimit_; }
    uint32_t LastFrame() const { return lastFrame_; }
    bool Active() const { return active_; }

    /// Moves slots without live entries behind the others, which keep their order.
    void CompactSlots();

    /// Empty when nothing is live.
    ObservedValueTable CreateValueTable() const;

private:
    void AddRead(BindingSlot& slot, const ResourceUsage& usage);
    /// Stops watching the reads of static bindings, then those lighter than the stage's weight limit, once.
    void Prune(const RootSignature* rootSignature, uint32_t limit);

    ShaderHash shaderHash_;
    uint32_t stage_;
    std::vector<BindingSlot> slots_;
    size_t liveSlotCount_ = 0;
    uint32_t lastFrame_;
    uint32_t slotMask_ = 0;
    uint32_t weightLimit_ = 0;
    bool compactSlotsPending_ = false;
    bool active_ = true;
};

/// The binding maps of one pipeline's stages.
struct PipelineBindingMaps {
    std::array<std::unique_ptr<BindingMap>, 15> maps; ///< By stage code.
    uint32_t stageMask = 0;                           ///< A bit for each stage code that has a map.

    /// Replaces the stage's map.
    void Add(const BindingMapSources& sources, const BindingMapStage& stage, const RootSignature* rootSignature)
    {
        maps.at(stage.stage) = BindingMap::CreateForStage(sources, stage, rootSignature, stageMask);
    }
};

/// False when the root signature declares the binding's data static. A binding it does not know is dynamic.
bool IsBindingDynamic(const RootSignature* rootSignature, const BindingIdentity& identity);

} // namespace NUVRA
