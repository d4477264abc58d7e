/*
 * Evens out pixel work between two groups with different numbers of units. The constructor chooses
 * a table that gives the larger group twice the share, and Emit points the GPU to it, or turns the
 * tables off when none was made.
 */
#include "commands/unit_balance_state.h"

#include "commands/command_stream.h"
#include "hw/context_commands.h"
#include "memory/memory_context.h"

namespace NUVRA {
namespace {

/// Each four-bit entry names the group that gets a block of pixels.
using BalanceTable = std::array<uint8_t, 128>;
constexpr uint64_t TableAlignment = 64;

// The 128 bytes hold 42 whole patterns and the first two bytes of another.
constexpr BalanceTable Repeated(std::array<uint8_t, 3> pattern)
{
    BalanceTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = pattern[i % pattern.size()];
    }
    return table;
}

// Of the six entries in a pattern, four name group 0 and two name group 1. The other table
// reverses this.
constexpr BalanceTable FavouringFirstGroup = Repeated({0x01, 0x10, 0x00});
constexpr BalanceTable FavouringSecondGroup = Repeated({0x10, 0x01, 0x11});

// Each group has two neighbouring counts: group 1 adds those at 2 and 3.
uint8_t UnitsOfGroup(const AdapterRecord& record, uint32_t group)
{
    return static_cast<uint8_t>(record.Get(AdapterValue::UnitCounts[size_t{2} * group]) +
                                record.Get(AdapterValue::UnitCounts[size_t{2} * group + 1]));
}

} // namespace

UnitBalanceState::UnitBalanceState(MemoryContext& memory) : pool_(memory, DynamicStateHeapPool)
{
    const AdapterContext& adapter = memory.Adapter();
    const uint8_t first = UnitsOfGroup(adapter.record, 0);
    const uint8_t second = UnitsOfGroup(adapter.record, 1);
    // Equal groups need no table, and an empty group must not be given pixels.
    if (first != 0 && second != 0 && first != second) {
        table_ = arena_.Allocate(sizeof(BalanceTable) * adapter.SliceCount(), TableAlignment);
        Store(table_.cpuPointer, first > second ? FavouringFirstGroup : FavouringSecondGroup);
    }
}

void UnitBalanceState::Emit(const AdapterRecord& record, CommandStream& stream) const
{
    constexpr Flags<RenderMode> Tables = RenderMode::UnitBalanceTable | RenderMode::SecondBalanceTable;
    if (!table_.cpuPointer) {
        stream.Emit(RenderModeBitsCommand({}, Tables));
        return;
    }
    const bool writeAll = record.Has(AdapterFlag::WriteAllRenderModes);
    stream.Emit(StateTablePointerCommand(table_.heapAddress));
    // The second table's bit is in the mask but not among the bits set, so it is cleared.
    stream.Emit(RenderModeBitsCommand(RenderMode::UnitBalanceTable,
                                      writeAll ? RenderMode::All : Tables | RenderMode::PixelDistribution));
}

} // namespace NUVRA
