/*
 * Builds the parts of a kernel record that depend on a program's features and on a running digest.
 * A wanted constant is answered with an index into one table of locations, and that table goes
 * into the record along with the requests. Code and debug info advance the digest, so the order of
 * the calls decides the bytes they give. Arrays are copied into the writer's output, which the
 * record's pointers then depend on.
 */
#include "sim/zxsc/kernel_writer.h"

#include "base/bytes.h"

#include <algorithm>

namespace NUVRA::sim::zxsc {
namespace {

/// Not in the order of their offsets, so that an index taken for an offset shows.
const std::vector<ConstantLocation> Locations{
    {ConstantOffset::HeapAddress, 8},       {ConstantOffset::ViewCount, 4},       {ConstantOffset::ViewIndices, 4},
    {ConstantOffset::ViewPadding, 4},       {ConstantOffset::StaticSampler, 4},   {ConstantOffset::ScratchAddress, 8},
    {ConstantOffset::ShaderDataAddress, 8}, {ConstantOffset::ReservedAddress, 8},
};

KernelRequest Request(bool wanted, uint32_t offset)
{
    // The result is a position in the table: StaticSampler gives 4 and ScratchAddress gives 5. An
    // unlisted offset would give 8, one past the end, so a new kind of request needs its location
    // added first.
    const auto found = std::ranges::find_if(Locations, [&](ConstantLocation at) { return at.offset == offset; });
    return wanted ? KernelRequest{true, static_cast<uint32_t>(found - Locations.begin())} : KernelRequest{};
}

} // namespace

std::vector<std::byte> DataBytes(size_t size)
{
    std::vector<std::byte> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = DataByte(i);
    }
    return bytes;
}

KernelCode KernelWriter::Code(uint32_t size)
{
    const ByteSpan salt = BytesOf(Features().salt);
    std::vector<std::byte> code(size);
    // Only the bytes past the salt mix their index into the digest. With a salt of 4 bytes and a
    // size of 6, bytes 0 to 3 are the salt and bytes 4 and 5 come from the digest.
    for (uint32_t i = 0; i < size; ++i) {
        code[i] = i < salt.size() ? salt[i] : static_cast<std::byte>(High32(digest_.Mix(i).Value()));
    }
    return Keep(code);
}

KernelDebugInfo KernelWriter::DebugInfo()
{
    const uint64_t value = digest_.Mix(sizeof(KernelDebugInfo)).Value();
    return {.symbols = value, .sourceMap = ~value, .sourceMapSize = High32(value)};
}

KernelRequest KernelWriter::ViewConstants() const
{
    return Request(Features().wantsViewConstants, ConstantOffset::ViewCount);
}

KernelInfo KernelWriter::Info()
{
    // Initializers run in order, so the hash is read before DebugInfo() moves the digest on. A
    // scratch class of 3 gives 1024 << 3 = 8192.
    KernelInfo info{.scratchSize = HasScratch() ? 1024u << ScratchClass() : 0,
                    .usage = output_.Keep(program_.usage),
                    .hash = digest_.Value(),
                    .debug = DebugInfo(),
                    .registerCount = Features().registerCount};
    std::ranges::copy(Features().promotedViews, info.promotedViews);
    return info;
}

KernelConstants KernelWriter::Constants()
{
    const KernelFeatures& f = Features();
    const bool wantsAny = f.wantsShaderDataAddress || f.wantsReservedAddress || f.wantsScratchAddress ||
                          f.wantsStaticSampler || f.wantsHeapAddress || f.wantsViewConstants;
    // The table accounts for two entries however many constants are wanted: with 3 extra entries
    // the count is 5, or 3 when nothing is wanted.
    return {
        .locations = wantsAny ? output_.Keep(Locations) : KernelPart<ConstantLocation>{},
        .entryCount = (wantsAny ? 2 : 0) + f.extraConstantEntries,
        .heapAddress = Request(f.wantsHeapAddress, ConstantOffset::HeapAddress),
        .scratchAddress = Request(f.wantsScratchAddress, ConstantOffset::ScratchAddress),
        .staticSamplerValue = Request(f.wantsStaticSampler, ConstantOffset::StaticSampler),
        .addressListCount = static_cast<uint8_t>(f.addressListCount),
        .hasShaderData = f.shaderDataSize != 0,
        .shaderData = output_.Keep<std::byte, uint64_t>(DataBytes(f.shaderDataSize)),
        .shaderDataAddress = Request(f.wantsShaderDataAddress, ConstantOffset::ShaderDataAddress),
        .buffering = f.doubleBuffered ? ProgramBuffering::Double : ProgramBuffering::Single,
        .reservedAddress = Request(f.wantsReservedAddress, ConstantOffset::ReservedAddress),
    };
}

} // namespace NUVRA::sim::zxsc
