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

} // namespace
} // namespace NUVRA
