/*
 * Swaps arguments of a fuzzed program for hostile ones and judges how the driver's refusals fit
 * them. Draw and Pick spend an input byte, may substitute a value, and then note its entry and
 * kind in pending_. Refusable, in the header, remembers the length of pending_ before an action,
 * so whatever lies beyond that mark belongs to the action. Refusal and Unsound read this tail, so
 * they must come before Settle, which adds it to the tallies of the whole run and cuts it off.
 */
#include "fuzz/hostile_values.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NUVRA::fuzz {

namespace {

constexpr uint32_t Bit(Hostility kind)
{
    return 1u << static_cast<uint32_t>(kind);
}

template <class... Kinds>
constexpr uint32_t Off(Kinds... kinds)
{
    return (0u | ... | Bit(kinds));
}

/// The hostile values that an entry does not get yet. A row that switches values off says which fault they meet;
/// once it is mended, clear the row and the values come back.
struct Row {
    const char* name;
    // Bit n stands for the Hostility of value n: 9, for instance, switches off Zero (bit 0) and
    // Wrapping (bit 3).
    uint32_t off = 0;
    /// The Rla library checks what the call names, and the driver passes its refusal on as E_FAIL.
    bool refusesWithFail = false;
};
// Indexed by the value of Entry, so the rows must keep the order of that enum. A row too few would
// leave a null name at the end, which Chosen would hand to strcmp.
constexpr std::array<Row, EntryCount> Rows{{
    {"copy buffer region"},
    {"copy texture region"},
    {"copy footprint"},
    {"resource copy"},
    {"copy tiles"},
    {"write buffer immediate"},
    {"atomic copy buffer"},
    {"root constant"},
    {"dispatch"},
    {"execute indirect"},
    {"clear unordered access view"},
    {"clear render target view"},
    {"clear depth stencil view"},
    {"draw"},
    {"resolve subresource"},
    {"set predication"},
    {"queries"},
    {"set viewports"},
    {"set scissor rects"},
    {"set render targets"},
    {"constant buffer view"},
    {"copy descriptors"},
    {"placed resource"},
    {"map tiles", 0, true},
    {"copy tile mappings", 0, true},
    {"resource barrier"},
}};

constexpr const char* HostilityNames[HostilityCount] = {"zero",         "past the end",    "largest",
                                                        "wrapping",     "above the array", "null with a count",
                                                        "wrong handle", "wrong resource"};

/// One in this many arguments is hostile.
constexpr uint32_t Rarity = 8;

/// VELNA_HOSTILE_ENTRY may name the one entry that gets hostile values, which tells the faults of entries apart.
bool Chosen(Entry entry)
{
    // Read once, at the first call. An unset variable, or a name that matches no row exactly,
    // gives -1, which lets every entry through.
    static const int only = [] {
        const char* name = std::getenv("VELNA_HOSTILE_ENTRY");
        for (size_t i = 0; name != nullptr && i < EntryCount; ++i) {
            if (std::strcmp(name, Rows[i].name) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }();
    return only < 0 || static_cast<size_t>(only) == static_cast<size_t>(entry);
}

// Shared by all programs of the run, whichever thread they are on, hence atomic. It must stay
// trivially destructible, because a static destructor in program_fuzz.cpp still reads the tallies
// through Tell.
struct Tally {
    std::atomic<uint64_t> tried;
    std::atomic<uint64_t> refused;
};
std::array<std::array<Tally, HostilityCount>, EntryCount> tallies;

} // namespace

uint64_t HostileValues::Draw(Entry entry, uint64_t value, uint32_t bits, const Bounds& bounds)
{
    if (!on_) {
        return value;
    }
    // Taken before the entry is looked at, so that naming a single entry does not change how many
    // bytes this argument uses.
    const uint8_t byte = TakeByte(input_);
    if (byte % Rarity != 0 || !Chosen(entry)) {
        return value;
    }
    // A shift by 64 would be undefined, so the full width has a case of its own; 32 bits give
    // 0xFFFFFFFF.
    const uint64_t largest = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    // The largest value plus one, as the argument's type counts.
    const auto wrap = [&](uint64_t other) { return (largest - other + 2) & largest; };
    // No branch below adds more than four, and add does not check the room; a longer branch needs
    // a larger array.
    std::array<std::pair<Hostility, uint64_t>, 6> candidates{};
    size_t count = 0;
    const auto add = [&](Hostility kind, uint64_t hostile) {
        // A candidate equal to the program's own value is left out: it would change nothing, yet
        // would excuse a refusal.
        if ((Rows[static_cast<size_t>(entry)].off & Bit(kind)) == 0 && hostile != value) {
            candidates[count++] = {kind, hostile & largest};
        }
    };
    // Records sets both `given` and `count`, so this test must come first. The caller makes as
    // many records as the result says, which rules out the largest value here.
    if (bounds.given) {
        add(Hostility::Zero, 0);
        if (bounds.fixed != 0) {
            add(Hostility::AboveArray, bounds.fixed + 1);
        }
    } else if (bounds.count) {
        add(Hostility::Largest, largest);
        add(Hostility::Zero, 0);
        if (bounds.fixed != 0) {
            add(Hostility::AboveArray, bounds.fixed + 1);
        }
        // The smallest count whose product with the stride wraps: 32 bits and a stride of 12 give
        // 357913942, and 12 times that is 2^32 + 8, which is kept as 8. A stride of 1 cannot wrap.
        if (bounds.other > 1) {
            add(Hostility::Wrapping, largest / bounds.other + 1);
        }
    } else if (bounds.index) {
        add(Hostility::Largest, largest);
        // Indices start at 0, so `end` itself is the first one outside: 4 among four things.
        add(Hostility::PastEnd, bounds.end);
    } else if (bounds.offset) {
        add(Hostility::Largest, largest);
        // With an end of 4096 and a length of 256 this is 3841, whose range ends at 4097. The min
        // keeps the subtraction from going below zero when the length exceeds the end; the result
        // is then 1.
        add(Hostility::PastEnd, bounds.end - std::min(bounds.end, bounds.other) + 1);
        // The sum with the length comes to 1 in the argument's width: for 32 bits and a length of
        // 256 the offset is 0xFFFFFF01.
        add(Hostility::Wrapping, wrap(bounds.other));
        if (bits == 64) {
            // Which lands inside when only the low 32 bits are kept.
            add(Hostility::Wrapping, value + (uint64_t{1} << 32));
        }
    } else {
        add(Hostility::Largest, largest);
        add(Hostility::Zero, 0);
        add(Hostility::PastEnd, bounds.end - std::min(bounds.end, bounds.other) + 1);
        add(Hostility::Wrapping, wrap(bounds.other));
    }
    // Everything was switched off or equal to the value; the remainder below would divide by zero.
    if (count == 0) {
        return value;
    }
    // Only multiples of 8 get here, so the quotient runs from 0 to 31: byte 40 gives 5, which
    // among four candidates picks the second.
    const auto& [kind, hostile] = candidates[byte / Rarity % count];
    pending_.emplace_back(entry, kind);
    return hostile;
}

bool HostileValues::Pick(Entry entry, std::initializer_list<Hostility> kinds)
{
    if (!on_) {
        return false;
    }
    const uint8_t byte = TakeByte(input_);
    if (byte % Rarity != 0 || !Chosen(entry)) {
        return false;
    }
    // `kinds` must not be empty. Unlike in Draw, a kind that is switched off is still picked, and
    // then leaves the argument as it was.
    const Hostility kind = kinds.begin()[byte / Rarity % kinds.size()];
    if ((Rows[static_cast<size_t>(entry)].off & Bit(kind)) != 0) {
        return false;
    }
    pending_.emplace_back(entry, kind);
    return true;
}

bool HostileValues::Refusal(size_t first, HRESULT code) const
{
    if (code == E_INVALIDARG || code == E_OUTOFMEMORY) {
        return true;
    }
    // One drawn value of an entry without refusesWithFail is enough to make E_FAIL unsound, even
    // beside a tile mapping's.
    return code == E_FAIL &&
           std::all_of(pending_.begin() + static_cast<ptrdiff_t>(first), pending_.end(),
                       [](const auto& drawn) { return Rows[static_cast<size_t>(drawn.first)].refusesWithFail; });
}

void HostileValues::Unsound(size_t first, HRESULT code) const
{
    for (size_t i = first; i < pending_.size(); ++i) {
        std::fprintf(stderr, "hostile values: %s, %s\n", Rows[static_cast<size_t>(pending_[i].first)].name,
                     HostilityNames[static_cast<size_t>(pending_[i].second)]);
    }
    std::fprintf(stderr, "program fuzz: a call with the hostile values above failed with 0x%08X, not as a refusal\n",
                 static_cast<uint32_t>(code));
    std::abort();
}

void HostileValues::Settle(size_t first, bool refused)
{
    for (size_t i = first; i < pending_.size(); ++i) {
        Tally& tally = tallies[static_cast<size_t>(pending_[i].first)][static_cast<size_t>(pending_[i].second)];
        ++tally.tried;
        if (refused) {
            ++tally.refused;
        }
    }
    // Values that an enclosing Refusable drew before this action stay, to be settled with its own
    // outcome.
    pending_.resize(first);
}

void HostileValues::Tell()
{
    const bool ran = std::ranges::any_of(tallies, [](const auto& entry) {
        return std::ranges::any_of(entry, [](const Tally& tally) { return tally.tried != 0; });
    });
    // Without this, runs of other kinds of program would still list the values that are switched
    // off.
    if (!ran) {
        return;
    }
    for (size_t entry = 0; entry < EntryCount; ++entry) {
        for (size_t kind = 0; kind < HostilityCount; ++kind) {
            const Tally& tally = tallies[entry][kind];
            if (tally.tried != 0) {
                std::fprintf(stderr, "hostile values: %s, %s: %llu tried, %llu refused\n", Rows[entry].name,
                             HostilityNames[kind], static_cast<unsigned long long>(tally.tried.load()),
                             static_cast<unsigned long long>(tally.refused.load()));
            }
        }
    }
    for (size_t entry = 0; entry < EntryCount; ++entry) {
        for (size_t kind = 0; kind < HostilityCount; ++kind) {
            if ((Rows[entry].off & (1u << kind)) != 0) {
                std::fprintf(stderr, "hostile values: %s, %s: switched off\n", Rows[entry].name, HostilityNames[kind]);
            }
        }
    }
}

} // namespace NUVRA::fuzz
