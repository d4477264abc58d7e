#include "pipelines/binding_map.h"

#include "base/bytes.h"
#include "pipelines/root_signature.h"

#include <algorithm>
#include <functional>

namespace NUVRA {
namespace {

constexpr uint32_t DataStatic = 0x8;

/// Keeps the items for which `live` holds in order, and puts the others behind them, the first of them last.
/// Returns how many are live.
template <class T, class Live>
size_t PartitionFrom(std::vector<T>& items, size_t begin, size_t end, Live live)
{
    std::vector<T> kept;
    std::vector<T> dropped;
    for (size_t i = begin; i < end; ++i) {
        (live(items[i]) ? kept : dropped).push_back(std::move(items[i]));
    }
    std::ranges::reverse(dropped);
    std::ranges::move(kept, items.begin() + begin);
    std::ranges::move(dropped, items.begin() + begin + kept.size());
    return kept.size();
}

const RootParameter* ParameterAt(const RootSignature& rootSignature, uint32_t rootOffset)
{
    const auto offsets = rootSignature.ParameterOffsets();
    const auto parameters = rootSignature.Parameters();
    for (size_t i = 0; i < parameters.size() && i < offsets.size(); ++i) {
        if (offsets[i] == rootOffset) {
            return &parameters[i];
        }
    }
    return nullptr;
}

} // namespace

BindingIdentity BindingIdentity::Of(const ResourceUsage& usage)
{
    switch (usage.kind) {
    case ResourceUsageKind::TableBuffer: return {usage.kind, usage.rootOffset, 0, usage.rangeOffset};
    case ResourceUsageKind::RootConstants: return {usage.kind, 0, 0, 0};
    default: return {usage.kind, usage.rootOffset, 0, 0};
    }
}

bool BindingEntry::Prune(uint32_t limit)
{
    livePairCount = std::ranges::count_if(pairs, [&](const BindingPair& pair) { return pair.weight >= limit; });
    if (wholeWeight != 0) {
        whole = wholeWeight >= limit;
    }
    if (livePairCount == 0 && !whole && state != BindingEntryState::Dead) {
        state = BindingEntryState::Dead;
        return true;
    }
    return false;
}

void BindingSlot::CompactEntries()
{
    if (!std::exchange(compactPending, false)) {
        return;
    }
    const auto isDead = [](const BindingEntry& entry) { return entry.state == BindingEntryState::Dead; };
    const auto first =
        std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(liveEntryCount), isDead);
    const size_t i = first - entries.begin();
    if (i == liveEntryCount) {
        return;
    }
    liveEntryCount = i + PartitionFrom(entries, i, liveEntryCount, std::not_fn(isDead));
}

BindingMap::BindingMap(const ShaderHash& shaderHash, uint32_t stage, std::span<const ResourceUsage> usage,
                       uint32_t frameCount, const BindingMapSettings& settings)
    : shaderHash_(shaderHash), stage_(stage), lastFrame_(frameCount - 1)
{
    for (const ResourceUsage& read : usage) {
        if ((read.kind == ResourceUsageKind::RootConstants && !settings.rootConstantReads) ||
            (read.kind == ResourceUsageKind::TableBuffer && !settings.tableReads)) {
            continue;
        }
        const BindingIdentity identity = BindingIdentity::Of(read);
        auto slot = std::ranges::find(slots_, identity, &BindingSlot::identity);
        if (slot == slots_.end()) {
            slot = slots_.insert(slots_.end(), BindingSlot{.identity = identity, .index = Low32(slots_.size())});
        }
        AddRead(*slot, read);
    }
    for (BindingSlot& slot : slots_) {
        for (BindingEntry& entry : slot.entries) {
            // The heaviest pairs are the ones worth watching.
            std::ranges::stable_sort(entry.pairs, std::greater{}, &BindingPair::weight);
            if (entry.pairs.size() > BindingEntry::MaxPairs) {
                entry.pairs.resize(BindingEntry::MaxPairs);
            }
            entry.livePairCount = entry.pairs.size();
        }
        slot.liveEntryCount = slot.entries.size();
        slot.values.resize(slot.entries.size());
    }
    liveSlotCount_ = slots_.size();
}

void BindingMap::AddRead(BindingSlot& slot, const ResourceUsage& usage)
{
    uint32_t key = 0;
    switch (usage.kind) {
    case ResourceUsageKind::TableBuffer:
    case ResourceUsageKind::RootDescriptor: key = usage.key; break;
    case ResourceUsageKind::RootConstants: key = usage.rootOffset; break;
    }
    auto entry = std::ranges::find(slot.entries, key, &BindingEntry::key);
    if (entry == slot.entries.end()) {
        entry = slot.entries.insert(slot.entries.end(), BindingEntry{.key = key});
    }
    if (usage.whole != 0) {
        entry->wholeWeight = std::max(entry->wholeWeight, usage.weight);
        entry->whole = true;
        return;
    }
    const auto pair = std::ranges::find(entry->pairs, usage.readOffset, &BindingPair::offset);
    if (pair != entry->pairs.end()) {
        pair->weight = std::max(pair->weight, usage.weight);
    } else {
        entry->pairs.push_back({usage.readOffset, usage.weight});
    }
}

std::unique_ptr<BindingMap> BindingMap::CreateForStage(const BindingMapSources& sources, const BindingMapStage& stage,
                                                       const RootSignature* rootSignature, uint32_t& stageMask)
{
    const BindingMapSettings& settings = sources.settings;
    const uint32_t limit = settings.weightLimits.at(stage.stage);
    if (limit == BindingMapSettings::StageOff || stage.usage.empty()) {
        return nullptr;
    }
    const uint32_t frameCount = sources.presentCount != nullptr ? sources.presentCount->load() : 0;
    auto map = std::make_unique<BindingMap>(stage.shaderHash, stage.stage, stage.usage, frameCount, settings);
    stageMask |= 1u << stage.stage;
    map->Prune(rootSignature, limit);

    if (sources.trackers != nullptr) {
        if (ShaderStatsTracker* tracker = sources.trackers->at(stage.stage).get()) {
            const ShaderStatsHash hash{.low = Load<uint64_t>(stage.shaderHash.data()),
                                       .high = Load<uint64_t>(stage.shaderHash.data() + sizeof(uint64_t))};
            tracker->CountCreate(stage.shaderKey, hash, frameCount);
        }
    }
    return map;
}

void BindingMap::Prune(const RootSignature* rootSignature, uint32_t limit)
{
    // Data that the root signature declares static never changes, so only reads that cannot be told apart stay.
    for (BindingSlot& slot : slots_) {
        if (!IsBindingDynamic(rootSignature, slot.identity)) {
            for (BindingEntry& entry : slot.entries) {
                slot.compactPending |= entry.Prune(BindingMapSettings::StageOff);
            }
            slot.CompactEntries();
        }
    }
    if (limit == 0 || weightLimit_ != 0) {
        return;
    }
    weightLimit_ = limit;
    for (BindingSlot& slot : slots_) {
        for (BindingEntry& entry : slot.entries) {
            slot.compactPending |= entry.Prune(limit);
        }
        slot.CompactEntries();
        compactSlotsPending_ |= slot.liveEntryCount == 0;
    }
    CompactSlots();
}

void BindingMap::CompactSlots()
{
    if (!std::exchange(compactSlotsPending_, false)) {
        return;
    }
    const auto isEmpty = [](const BindingSlot& slot) { return slot.liveEntryCount == 0; };
    const auto first =
        std::find_if(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(liveSlotCount_), isEmpty);
    const size_t i = first - slots_.begin();
    if (i == liveSlotCount_) {
        return;
    }
    for (size_t j = i; j < liveSlotCount_; ++j) {
        if (isEmpty(slots_[j])) {
            slotMask_ &= ~(1u << (slots_[j].index % 32));
        }
    }
    liveSlotCount_ = i + PartitionFrom(slots_, i, liveSlotCount_, std::not_fn(isEmpty));
    active_ = liveSlotCount_ != 0;
}

ObservedValueTable BindingMap::CreateValueTable() const
{
    ObservedValueTable table{.shaderHash = shaderHash_, .stage = stage_, .entries = {}};
    for (const BindingSlot& slot : std::span(slots_).first(liveSlotCount_)) {
        ObservedValueTable::Entry& entry = table.entries.emplace_back(ObservedValueTable::Entry{slot.identity, {}});
        for (const BindingEntry& live : std::span(slot.entries).first(slot.liveEntryCount)) {
            entry.records.push_back({live.key, live.candidates});
        }
    }
    return table;
}

bool IsBindingDynamic(const RootSignature* rootSignature, const BindingIdentity& identity)
{
    const bool declarable =
        identity.kind == ResourceUsageKind::TableBuffer || identity.kind == ResourceUsageKind::RootDescriptor;
    if (rootSignature == nullptr || !declarable) {
        return true;
    }
    const RootParameter* parameter = ParameterAt(*rootSignature, identity.rootOffset);
    if (parameter == nullptr) {
        return true;
    }
    if (identity.kind == ResourceUsageKind::TableBuffer) {
        const uint32_t range = identity.rangeOffset >> 2;
        if (parameter->type != RootParameterType::DescriptorTable || range >= parameter->table.rangeCount) {
            return true;
        }
        return (parameter->table.ranges[range].flags & DataStatic) == 0;
    }
    const bool isView = parameter->type == RootParameterType::ConstantBuffer ||
                        parameter->type == RootParameterType::ShaderResource ||
                        parameter->type == RootParameterType::UnorderedAccess;
    return !isView || (parameter->descriptor.flags & DataStatic) == 0;
}

} // namespace NUVRA
