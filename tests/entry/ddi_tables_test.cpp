#include "entry/entry_frame.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

/// The sizes, in steps of one slot, for which a table is filled.
std::vector<size_t> AcceptedSizes(const sim::Adapter& adapter, uint32_t type, uint32_t variant = 0)
{
    std::vector<size_t> sizes;
    std::array<AnyFunction, 128> table;
    for (size_t size = 0; size <= sizeof table; size += sizeof(AnyFunction)) {
        const HRESULT result =
            adapter.Try<AdapterSlot::FillDdiTable>(TableType{type}, &table, size, TableVariant{variant}, nullptr);
        if (result != E_INVALIDARG) {
            EXPECT_EQ(result, S_OK);
            sizes.push_back(size);
        }
    }
    return sizes;
}

TEST(DdiTablesTest, TakesExactlyTheSizeOfTheInterfaceVersion)
{
    const struct {
        uint32_t interface, build;
        size_t deviceCore, commandList;
    } cases[] = {{0xC0002, 8, 712, 408}, {0xC000A, 5, 736, 408}, {0xC0014, 8, 736, 440},  {0xC001E, 4, 736, 464},
                 {0xC0028, 3, 768, 464}, {0xC0032, 4, 912, 520}, {0xC003C, 4, 920, 536},  {0xC0046, 6, 968, 544},
                 {0xC0050, 6, 976, 544}, {0xC0050, 8, 976, 552}, {0xC0050, 91, 976, 552}, {0xC0050, 92, 976, 560},
                 {0xC005A, 0, 976, 560}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const TestDevice test(MakeInterfaceVersion(c.interface, c.build << 16));
        EXPECT_THAT(AcceptedSizes(test.adapter, 0), ElementsAre(c.deviceCore));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 0), ElementsAre(c.commandList));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 1), ElementsAre(c.commandList));
        EXPECT_THAT(AcceptedSizes(test.adapter, 1, 2), IsEmpty());
    }
}

TEST(DdiTablesTest, ABundleRecordsOnlyWhatItCanReplay)
{
    for (const InterfaceVersion version : {Interface::C0002, Interface::C0050Build92}) {
        const TestDevice test(version);
        const auto& bundle = test.device.bundle;
        const auto& list = test.device.commandList;
        const size_t slots = Required(FindTableLayout(version)).commandListSlots;
        for (const uint32_t slot : {5u, 11u, 13u, 15u, 17u, 23u, 51u, 54u, 58u}) {
            if (slot < slots) {
                EXPECT_EQ(bundle.slots[slot], nullptr) << slot;
            }
        }
        for (const uint32_t slot : {0u, 1u, 2u, 4u, 16u, 29u, 30u, 38u, 50u}) {
            EXPECT_NE(bundle.slots[slot], nullptr) << slot;
            EXPECT_NE(bundle.slots[slot], list.slots[slot]) << slot;
        }
        EXPECT_NE(list.slots[15], nullptr);
    }
}

TEST(DdiTablesTest, ServesOnlyTheFixedTablesBetweenKnownInterfaces)
{
    const TestDevice test(MakeInterfaceVersion(0xC0015, 0));
    const std::pair<uint32_t, std::vector<size_t>> cases[] = {{0, {}},       {1, {}},   {2, {56}},  {3, {168}},
                                                              {8, {24, 32}}, {9, {56}}, {20, {16}}, {5, {}}};
    for (const auto& [type, sizes] : cases) {
        EXPECT_EQ(AcceptedSizes(test.adapter, type), sizes) << type;
    }
}

using testing::IsSubsetOf;

/// The interfaces from 0xC0014 on, in order, each with the slots of the device-core and command-list tables in which
/// its entry may differ from the entry of the interface before it. Where both have a function, every other slot holds
/// the same one.
const struct {
    InterfaceVersion version;
    std::vector<uint32_t> deviceCore, commandList;
} NeighbourDifferences[] = {
    {Interface::C0014, {9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 34, 75, 77}, {17, 19}},
    {Interface::C001E, {33, 34, 59, 60}, {}},
    {Interface::C0028, {29, 30, 31, 32, 36, 37, 64, 65}, {1}},
    {Interface::C0032, {26, 27}, {19}},
    {Interface::C003C, {}, {}},
    {Interface::C0046, {33, 34, 59, 60, 75}, {}},
    {WithBuild(Interface::C0050, 7), {}, {}},
    {Interface::C0050Build8, {59, 60, 75}, {}},
    {Interface::C0050Build92, {}, {}},
};

template <size_t SlotCount>
std::vector<uint32_t> DifferingSlots(const FunctionTable<SlotCount>& older, const FunctionTable<SlotCount>& newer,
                                     size_t olderSlots)
{
    std::vector<uint32_t> slots;
    for (uint32_t slot = 0; slot < olderSlots; ++slot) {
        if (older.slots[slot] && newer.slots[slot] && older.slots[slot] != newer.slots[slot]) {
            slots.push_back(slot);
        }
    }
    return slots;
}

TEST(DdiTablesTest, ChangesOnlyTheSlotsWhoseArgumentsChangedBetweenInterfaces)
{
    auto older = std::make_unique<TestDevice>(Interface::C000A);
    for (const auto& next : NeighbourDifferences) {
        SCOPED_TRACE(InterfaceOf(next.version));
        auto newer = std::make_unique<TestDevice>(next.version);
        const TableLayout& layout = *FindTableLayout(older->device.Version());
        EXPECT_THAT(DifferingSlots(older->device.deviceCore, newer->device.deviceCore, layout.deviceCoreSlots),
                    IsSubsetOf(next.deviceCore));
        EXPECT_THAT(DifferingSlots(older->device.commandList, newer->device.commandList, layout.commandListSlots),
                    IsSubsetOf(next.commandList));
        EXPECT_THAT(DifferingSlots(older->device.bundle, newer->device.bundle, layout.commandListSlots),
                    IsSubsetOf(next.commandList));
        older = std::move(newer);
    }
}

TEST(DdiTablesTest, MovesTheFirstInterfacesEntriesFromSlot57OnFourPlacesBack)
{
    const TestDevice first(Interface::C0002);
    const TestDevice second(Interface::C000A);
    const DeviceCoreTable& oldest = first.device.deviceCore;
    const DeviceCoreTable& next = second.device.deviceCore;

    EXPECT_THAT(DifferingSlots(oldest, next, 57),
                IsSubsetOf({3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 33, 34, 54, 55}));
    size_t moved = 0;
    for (uint32_t slot = 57; slot <= 84; ++slot) {
        EXPECT_EQ(oldest.slots[slot + 4], next.slots[slot]) << slot;
        moved += next.slots[slot] != nullptr;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_THAT(std::span(oldest.slots).subspan(89), testing::Each(nullptr));
}

TEST(DdiTablesTest, LeavesTheBundleSlotsOfUnrecordableCallsEmpty)
{
    std::vector<uint32_t> empty{15, 17, 18, 19, 20, 21, 22, 23, 51, 54, 58, 60, 61, 62, 63, 64, 68, 69};
    for (uint32_t slot = 5; slot <= 14; ++slot) {
        empty.push_back(slot);
    }
    for (const InterfaceVersion version :
         {Interface::C0002, Interface::C0014, Interface::C0028, Interface::C003C, Interface::C0050Build92}) {
        const TestDevice test(version);
        for (const uint32_t slot : empty) {
            EXPECT_EQ(test.device.bundle.slots[slot], nullptr) << slot;
        }
        // Every other slot that the version's table has records its call.
        const size_t slots = Required(FindTableLayout(version)).commandListSlots;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            if (std::ranges::find(empty, slot) == empty.end()) {
                EXPECT_NE(test.device.bundle.slots[slot], nullptr) << slot;
            }
        }
    }
}

TEST(DdiTablesTest, RefusesTwoRowsForOneSlot)
{
    constexpr auto At3 = [](InterfaceVersion) { return 3u; };
    const auto first = reinterpret_cast<AnyFunction>(+[] { return 1; });
    const auto second = reinterpret_cast<AnyFunction>(+[] { return 2; });
    std::array<AnyFunction, 4> table{};

    // Rows of other versions do not claim the slot.
    const TableRow apart[] = {{At3, Before(Interface::C0014), first}, {At3, Since(Interface::C0014), second}};
    WriteRows(table, Interface::C0028, apart);
    EXPECT_EQ(table[3], second);

    table.fill(nullptr);
    const TableRow twice[] = {{At3, {}, first}, {At3, Since(Interface::C0014), second}};
    EXPECT_THROW(WriteRows(table, Interface::C0028, twice), Exception);
}

} // namespace
} // namespace NUVRA
