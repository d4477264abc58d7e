/*
 * Drives the extension requests that reach the driver through a mapped channel resource. Function
 * 0 is answered by writing into the block itself; accepted requests of the other functions are
 * parked in a slot of the calling thread, where a later sampler, resource or view creation picks
 * them up. The tests send a header, read the result code, and then look at the block, the slot or
 * the descriptors that a parked request changes. Because the slot outlives single calls, the order
 * of sends within a test matters.
 */
#include "platform/extension_request.h"
#include "sim/runtime/extension.h"
#include "tests/resources/view_fixture.h"

#include <thread>

namespace NUVRA {
namespace {

bool IsParked(uint32_t id)
{
    // Peeking leaves the request in place, so a check does not disturb the steps after it. It sees
    // the calling thread's slot and no other.
    return ExtensionRequestSlot::Peek(ExtensionFunction{id}).has_value();
}

HRESULT Send(const sim::Resource& channel, uint32_t id, uint32_t size, std::string_view tag = "FUNC")
{
    return sim::SendExtension(channel, sim::MakeExtensionHeader(ExtensionFunction{id}, size, tag));
}

class ExtensionTest : public ResourceTest {
protected:
    sim::Resource channel = sim::ExtensionChannel(device);
};

TEST(ExtensionCapsTest, BothFormsDescribeTheDriverAndTheGpu)
{
    for (const uint32_t product : {1210u, 1274u}) {
        const TestDevice test(sim::DefaultAdapterRecord()
                                  .Set(RecordValue<uint32_t>{520}, product)
                                  .Set(RecordValue<std::array<uint32_t, 5>>{1120}, {20, 24, 28, 32, 36}));
        const sim::Resource channel = sim::ExtensionChannel(test.device);
        std::byte* const block = channel.Map();
        const auto words = [&](size_t offset, size_t count) {
            std::vector<uint32_t> read(count);
            std::memcpy(read.data(), block + offset, count * 4);
            return read;
        };
        // The filler byte 0xEE read as a word, which tells a place that the answer skips from one
        // where it writes zero.
        constexpr uint32_t Kept = 0xEEEEEEEE;

        std::ranges::fill_n(block, 384, std::byte{0xEE});
        EXPECT_EQ(Send(channel, 0, 107), sim::Unanswered);
        EXPECT_EQ(Send(channel, 0, 383, "FU02"), sim::Unanswered);
        EXPECT_THAT(words(32, 88), testing::Each(Kept));

        EXPECT_EQ(Send(channel, 0, 108), S_OK);
        // The answer covers bytes 36 to 67. The recorded values 20, 24, 28, 32, 36 are not in
        // their stored order: 24 and 20 come before the product, then 36, 28, 32.
        EXPECT_THAT(words(32, 10), ElementsAre(Kept, 0x03010002, 10001001, 24, 20, product, 36, 28, 32, Kept));

        std::ranges::fill_n(block, 384, std::byte{0xEE});
        EXPECT_EQ(Send(channel, 0, 384, "FU02"), S_OK);
        EXPECT_THAT(words(32, 10),
                    ElementsAre(Kept, Kept, Kept, product == 1210 ? 3 : 2, 4, 0, Kept, Kept, Kept, 10001001));
        EXPECT_STREQ(reinterpret_cast<const char*>(block + 72), "1.0.1000.1001");
        // The longer form puts the same six values at bytes 104 to 127, so its answer ends at 128.
        EXPECT_THAT(words(100, 8), ElementsAre(Kept, 24, 20, product, 36, 28, 32, Kept));
    }
}

TEST_F(ExtensionTest, EachFunctionHasItsSizeRule)
{
    struct Rule {
        uint32_t id, size;
        // Tells whether size is the one length accepted or just the least. Function 2 takes 313
        // bytes as well as 312, while function 4 takes 72 and refuses 73.
        bool exact;
    };
    const Rule rules[] = {{2, 312, false},    {3, 56, false},    {4, 72, true},       {5, 68, true},
                          {6, 56, true},      {18, 48, false},   {10000, 136, false}, {10001, 72, true},
                          {10002, 76, true},  {10003, 48, true}, {10021, 48, true},   {20000, 48, false},
                          {20001, 56, false}, {20002, 56, false}};
    for (const auto& [id, size, exact] : rules) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Send(channel, id, size - 1), E_OUTOFMEMORY);
        EXPECT_FALSE(IsParked(id));
        EXPECT_EQ(Send(channel, id, size + 1), exact ? E_OUTOFMEMORY : S_OK);
        EXPECT_EQ(Send(channel, id, size, "FU02"), S_OK);
        EXPECT_TRUE(IsParked(id));
    }
    for (const uint32_t id : {7, 8, 14, 17, 10004, 10005, 10011, 10014}) {
        EXPECT_EQ(Send(channel, id, 48), E_OUTOFMEMORY) << id;
    }
    for (const uint32_t id : {1, 9, 13, 19, 10006, 10015, 20009}) {
        EXPECT_EQ(Send(channel, id, 48), E_INVALIDARG) << id;
    }
}

TEST_F(ExtensionTest, AWrongMagicOrTagIsNotAnswered)
{
    for (const auto& [signedAs, sentAs] : {std::pair{0u, 2u}, {2, 0}}) {
        // The header is made for one function and then renamed to the other, so its magic no
        // longer fits. Size 400 is long enough for both, which rules out the size as the reason.
        ExtensionHeader header = sim::MakeExtensionHeader(ExtensionFunction{signedAs}, 400);
        header.function = ExtensionFunction{sentAs};
        EXPECT_EQ(sim::SendExtension(channel, header), sim::Unanswered);
    }
    EXPECT_EQ(Send(channel, 2, 400, "FU03"), sim::Unanswered);
    EXPECT_FALSE(IsParked(2));
}

TEST_F(ExtensionTest, NothingBeyondTheBlockIsReadOrWritten)
{
    const auto sendThrough = [&](uint64_t blockSize, uint32_t id, uint32_t size, std::string_view tag = "FUNC") {
        return Send(sim::ExtensionChannel(device, blockSize), id, size, tag);
    };
    EXPECT_EQ(sendThrough(31, 9, 48), sim::Unanswered);
    // The answer to this form ends at byte 68 and that to "FU02" at 128, so blocks of 67 and 127
    // bytes are each one byte too short.
    EXPECT_EQ(sendThrough(67, 0, 108), sim::Unanswered);
    EXPECT_EQ(sendThrough(68, 0, 108), S_OK);
    EXPECT_EQ(sendThrough(127, 0, 384, "FU02"), sim::Unanswered);
    EXPECT_EQ(sendThrough(311, 2, 312), E_OUTOFMEMORY);

    const sim::Resource shortest = sim::ExtensionChannel(device, 56);
    // The block holds the 56 bytes that this function needs, so the request is taken although it
    // claims 64. The 7 sent for mipLevels lies beyond the block and reads as 0.
    ASSERT_EQ(sim::SendExtension(shortest, ExtensionFunction{20002}, 64, ExtensionResourceMips{0, 1, 1, 7}), S_OK);
    const ExtensionRequest request = *ExtensionRequestSlot::Peek(ExtensionFunction{20002});
    EXPECT_EQ(request.Payload<ExtensionResourceMips>().noColorAux, 1u);
    EXPECT_EQ(request.Payload<ExtensionResourceMips>().mipLevels, 0);
    EXPECT_EQ(ThrownBy([&] { request.At(25); }), E_INVALIDARG);
}

TEST_F(ExtensionTest, ARequestStaysUntilItIsReplacedOrTheDeviceIsFirstQueried)
{
    const sim::Resource other = sim::ExtensionChannel(device);
    Send(channel, 4, 72);
    // The slot holds one request per thread, not per channel, so a send through another channel
    // replaces the first.
    Send(other, 10001, 72);
    EXPECT_EQ(std::pair(IsParked(4), IsParked(10001)), std::pair(false, true));

    // The first query of the device empties the slot. The second, after the request is sent again,
    // leaves it parked.
    Send(channel, 0, 108);
    EXPECT_FALSE(IsParked(10001));
    Send(other, 10001, 72);
    Send(channel, 0, 108);
    EXPECT_TRUE(IsParked(10001));
}

TEST_F(ExtensionTest, ARequestBelongsToItsThreadAndMayOutliveItsChannel)
{
    const sim::DescriptorHeap samplers(device, DescriptorHeapType::Sampler, 1);
    Send(channel, 4, 72);
    std::thread([&] {
        EXPECT_FALSE(IsParked(4));
        // The channel is destroyed while its request is parked; the sampler written after the join
        // must still show the request's effect.
        channel = {};
    }).join();
    EXPECT_EQ(Load<uint32_t>(samplers.Write(0, SamplerDesc{}) + 8), 1u);
    ExtensionRequestSlot::Clear();
}

TEST_F(ExtensionTest, AResourceRequestShapesTheResourceAndEndsWithItsFirstView)
{
    const sim::DescriptorHeap views(device, DescriptorHeapType::CbvSrvUav, 1);
    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 1);
    sim::SendExtension(channel, ExtensionFunction{10002}, 76, ExtensionResource{.surfaceBit = 1});
    const auto volume = sim::Resource::Reserved(device, TextureDesc{.depthOrArraySize = 8,
                                                                    .mipLevels = 2,
                                                                    .flags = ResourceFlags(0x10),
                                                                    .dimension = ResourceDimension::Texture3D});

    UnorderedAccessViewArgs writable = sim::TextureUav(volume, 1);
    writable.texture.slices.sliceCount = 1;
    const auto dwords = Load<SurfaceDwords>(views.Write(0, writable));
    // Mip 1 of a volume 8 deep has 8 / 2 = 4 slices, which the view holds as 3 << 7 although one
    // slice was asked for. The request's surface bit arrives in bit 18 of dword 1.
    EXPECT_EQ(std::pair(dwords[1] >> 18 & 1, dwords[4]), std::pair(1u, 3u << 7));
    EXPECT_TRUE(IsParked(10002));
    views.Write(0, sim::TextureSrv(volume));
    EXPECT_FALSE(IsParked(10002));

    for (const auto& [id, size] : {std::pair{10002u, 76u}, {10003, 48}}) {
        Send(channel, id, size);
        targets.Write(0, sim::TextureRtv(volume));
        // A render target view ends request 10002, as the shader resource view did, but leaves
        // 10003 parked.
        EXPECT_EQ(IsParked(id), id != 10002);
    }
}

TEST_F(ExtensionTest, AReservationIsMadeAtOnce)
{
    const auto reserve = [&] {
        return sim::SendExtension(channel, ExtensionFunction{10020}, 48,
                                  std::array<uint64_t, 2>{0xFFFF'9000'0000'0000, 0x20000});
    };
    log.Answer(Callback::ReserveGpuVirtualAddress, {E_PENDING});
    EXPECT_EQ(reserve(), S_OK);
    EXPECT_TRUE(IsParked(10020));
    ASSERT_THAT(log.Calls(), ElementsAre(Callback::ReserveGpuVirtualAddress, Callback::WaitFromCpu));
    const auto args = log.ArgsOf<ReserveGpuVirtualAddressArgs>(Callback::ReserveGpuVirtualAddress)[0];
    // The upper 16 bits of the address sent are dropped before the runtime sees it. The pending
    // answer makes the driver wait on the CPU for this reservation's own fence value, and the
    // request still succeeds.
    EXPECT_THAT(args, testing::FieldsAre(runtime.paging.queue, 0x9000'0000'0000, 0, 0, 0x20000, 1, 0, testing::_,
                                         log.ArgsOf<sim::CpuWait>(Callback::WaitFromCpu)[0].value));

    // The range is taken now.
    EXPECT_EQ(reserve(), E_OUTOFMEMORY);
    EXPECT_FALSE(IsParked(10020));
}

} // namespace
} // namespace NUVRA
