/*
 * Builds the stream output state and declaration commands from a description and compares their
 * dwords with literal values. Build sets up a kernel record for one of three feeders, runs
 * BuildStreamOutput on it and reads both commands back out of the record, so the tests differ only
 * in entries, strides, rasterized stream and feeder.
 */
#include "base/bytes.h"
#include "shaders/stream_output.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

// The declarations are cut to the part in use: three leading dwords and two for each entry.
struct Commands {
    std::array<uint32_t, 5> state;
    std::vector<uint32_t> declarations;
};

enum class Feeder { GeometryKernel, PlainVertices, VerticesWithHeader };

Commands Build(const std::vector<StreamOutputEntry>& entries, const std::vector<uint32_t>& strides,
               uint32_t rasterizedStream, Feeder feeder)
{
    const std::byte code{};
    GeometryKernelHead record{};
    // Only the presence of a kernel matters here, so the address of a single byte stands for its
    // code.
    record.code.data = feeder == Feeder::GeometryKernel ? &code : nullptr;
    const StreamOutput streamOutput(
        {entries.data(), Low32(entries.size()), strides.data(), Low32(strides.size()), rasterizedStream});
    BuildStreamOutput(streamOutput, record, feeder != Feeder::PlainVertices);

    EXPECT_EQ(record.hasStreamOutput, 1);
    EXPECT_EQ(record.streamOutputEntryCount, entries.size());
    // The record has room for 259 dwords, which is 3 + 2 * 128, the largest number of entries
    // accepted.
    const auto dwords = Load<std::array<uint32_t, 259>>(record.streamOutputDeclCommand);
    return {Load<std::array<uint32_t, 5>>(record.streamOutputStateCommand),
            {dwords.begin(), dwords.begin() + 3 + 2 * entries.size()}};
}

TEST(StreamOutputTest, PutsInterleavedStreamsSideBySide)
{
    const Commands commands = Build({{0, 0, 5, 0xF}, {1, 2, 2, 0x3}, {0, 1, StreamOutputEntry::Gap, 0x1}},
                                    {16, 4096 + 4, 8}, StreamOutputDesc::NoRasterizedStream, Feeder::GeometryKernel);
    EXPECT_THAT(commands.state, ElementsAre(0x781E0003, 0xDA000000, 0x2122, 0x00040010, 8));
    // The first entry, slot 0, register 5 and mask 0xF, becomes 0x005F. Slot 2, register 2 and
    // mask 0x3 on stream 1 become 0x2023 in the upper half of the same dword. 0x102 counts one
    // entry on stream 1 and two on stream 0.
    EXPECT_THAT(commands.declarations, ElementsAre(0x79170007, 0x43, 0x102, 0x2023005F, 0, 0x1BF1, 0, 0, 0));
}

TEST(StreamOutputTest, ReadsFurtherWithoutAGeometryKernel)
{
    const Commands none = Build({}, {}, 1, Feeder::PlainVertices);
    EXPECT_THAT(none.state, ElementsAre(0x781E0003, 0x0A000000, 0x01010101, 0, 0));
    EXPECT_THAT(none.declarations, ElementsAre(0x79170001, 0, 0));
    // Without entries nothing is streamed, so rendering goes on even when no stream is to be rasterized.
    EXPECT_EQ(Build({}, {}, StreamOutputDesc::NoRasterizedStream, Feeder::GeometryKernel).state[1], 0x1A000000u);

    const std::vector<StreamOutputEntry> entry{{3, 3, 4, 0x1}};
    EXPECT_EQ(Build(entry, {}, 0, Feeder::PlainVertices).declarations[4], 0x30410000u);
    const Commands shifted = Build(entry, {}, 0, Feeder::VerticesWithHeader);
    // With a header in front, register 4 is declared as 6: 0x3041 turns into 0x3061.
    EXPECT_EQ(shifted.declarations[4], 0x30610000u);
    EXPECT_EQ(shifted.state[2], 0x23010101u);
}

TEST(StreamOutputTest, TakesWhatTheHardwareHoldsAndNoMore)
{
    const Commands full = Build(std::vector<StreamOutputEntry>(128, {0, 0, 1, 0xF}), {}, 0, Feeder::GeometryKernel);
    EXPECT_EQ(full.declarations[0], 0x79170101u);
    EXPECT_EQ(full.declarations[2], 128u);
    // Entry 127 starts at dword 3 + 2 * 127 = 257, so this is the last one; register 1 with mask
    // 0xF gives 0x1F.
    EXPECT_EQ(full.declarations[257], 0x1Fu);

    using Entries = std::vector<StreamOutputEntry>;
    // Each list breaks one limit by one: 129 entries, stream 4 or output slot 4.
    for (const Entries& entries : {Entries(129), Entries{{.stream = 4}}, Entries{{.outputSlot = 4}}}) {
        EXPECT_EQ(ThrownBy([&] { Build(entries, {}, 0, Feeder::GeometryKernel); }), E_INVALIDARG);
    }
}

} // namespace
} // namespace NUVRA
