/*
 * Checks that little-endian reads advance the reader and that refused ones consume nothing.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

constexpr std::array<uint8_t, 7> Input{1, 2, 3, 4, 5, 6, 7};

TEST(ByteReaderTest, ReadsUnalignedValuesInOrder)
{
    ByteReader reader(BytesOf(Input));
    EXPECT_EQ(reader.Read<uint8_t>(), 1);
    // At counts from the current position, 1 + 4 = 5, and moves nothing.
    EXPECT_EQ(reader.At(4).Read<uint16_t>(), 0x0706);
    EXPECT_EQ(reader.Read<uint32_t>(), 0x05040302u);
    EXPECT_EQ(reader.Remaining(), 2u);
}

TEST(ByteReaderTest, RefusesToLeaveItsBytes)
{
    ByteReader reader(BytesOf(Input));
    EXPECT_THROW(reader.Read<uint64_t>(), Exception);
    EXPECT_THROW(reader.At(8), Exception);
    // 2^62 * 4 wraps to 0 in 64 bits.
    EXPECT_THROW(reader.Take(uint64_t{1} << 62, 4), Exception);
    EXPECT_EQ(reader.Take(7).size(), 7u);
}

} // namespace
} // namespace NUVRA
