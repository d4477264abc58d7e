/*
 * Stores a kernel's head together with the arrays it points to, and restores both. ForEachPart()
 * fixes the order of the arrays for measuring, writing and reading alike. The payload size is
 * passed in separately, so a compute kernel must be read with the size it was written with.
 * ReadKernel() checks the kernel in itself; FitsLayout() then compares it with a root signature.
 */
#include "shaders/kernel_serialization.h"

#include "hw/stream_output_commands.h"
#include "shaders/kernel_sizes.h"
#include "shaders/stage_traits.h"

#include <limits>

namespace NUVRA {
namespace {

// Const is stripped because writing visits a const head and reading a mutable one.
template <class Head>
constexpr bool IsCompute = std::is_same_v<std::remove_const_t<Head>, ComputeKernelHead>;

template <class Head, class Visit>
void ForEachPart(Head& head, uint64_t payloadSize, Visit visit)
{
    for (auto& code : CodeOf(head)) {
        visit(code);
    }
    visit(head.constants.shaderData);
    if constexpr (IsCompute<Head>) {
        // The caller's size is used in place of the head's own count. When reading, the head then
        // takes over the loaded pointer and this size; a const head is left alone.
        KernelPart<std::byte, uint64_t> payload{head.payload.data, payloadSize};
        visit(payload);
        if constexpr (!std::is_const_v<Head>) {
            head.payload = {payload.data, Low32(payloadSize)};
        }
    }
    visit(head.constants.locations);
    visit(head.info.usage);
}

/// Whether `count` values of `size` bytes, from the request's location on, lie inside the driver constants.
bool IsPlaced(const KernelConstants& constants, KernelRequest request, uint64_t size, uint32_t count = 1)
{
    if (!request.enabled) {
        return true;
    }
    const uint64_t blockSize = constants.entryCount * DriverConstantEntrySize;
    // The index is widened so that adding the count cannot wrap. Index 3 with count 2 needs 5
    // locations. The size is compared with the block here so that the subtraction in the loop
    // cannot go below 0.
    if (uint64_t{request.index} + count > constants.locations.count || size > blockSize) {
        return false;
    }
    for (const ConstantLocation& location : std::span(constants.locations.data + request.index, count)) {
        // In a block of 64 bytes, a value of 8 bytes may start at 56 at the latest.
        if (location.offset > blockSize - size) {
            return false;
        }
    }
    return true;
}

/// Command recording trusts a kernel's indices and offsets, so those of a stored kernel are checked once, here.
template <class Head>
void CheckIndices(const Head& head)
{
    const KernelConstants& constants = head.constants;
    Require(constants.entryCount <= std::numeric_limits<uint16_t>::max());
    for (const KernelRequest address :
         {constants.heapAddress, constants.scratchAddress, constants.shaderDataAddress, constants.reservedAddress}) {
        Require(IsPlaced(constants, address, sizeof(uint64_t)));
    }
    Require(IsPlaced(constants, constants.staticSamplerValue, sizeof(uint32_t)));

    if constexpr (std::is_same_v<Head, VertexKernelHead>) {
        // View instancing uses several consecutive locations from one index, and each of them has
        // to hold a 4-byte value.
        Require(
            IsPlaced(constants, head.viewInstancing.constants, sizeof(uint32_t), KernelViewInstancing::ConstantCount));
    } else if constexpr (std::is_same_v<Head, GeometryKernelHead>) {
        Require(head.streamOutputEntryCount <= StreamOutputDeclCommand::MaxRows);
    }
}

} // namespace

template <class Head>
size_t StoredKernelSize(const Head& head, uint64_t payloadSize)
{
    size_t size = sizeof head;
    // The operand of sizeof is not evaluated, so a part with a null pointer is measured without
    // being read.
    ForEachPart(head, payloadSize, [&](const auto& part) { size += part.count * sizeof *part.data; });
    return size;
}

template <class Head>
void WriteKernel(StoredBytes& out, const Head& head, uint64_t payloadSize)
{
    out.reserve(out.size() + StoredKernelSize(head, payloadSize));
    Append(out, BytesOf(head));
    ForEachPart(head, payloadSize, [&](const auto& part) { Append(out, part); });
}

template <class Head>
LoadedParts ReadKernel(ByteReader& reader, Head& head, uint64_t payloadSize)
{
    auto stored = reader.Read<Head>();
    // The handle is written along with the rest of the head, but a loaded kernel must not carry
    // the one of the kernel that was stored.
    stored.handle = {};
    LoadedParts parts = ReadParts(reader, [&](auto visit) { ForEachPart(stored, payloadSize, visit); });
    // The parts have to be loaded by now, as the check goes through the constant locations. `head`
    // is assigned afterwards, so a failure leaves the caller's head as it was.
    CheckIndices(stored);
    head = stored;
    return parts;
}

template <class Head>
bool FitsLayout(const Head& head, const RootSignatureLayout* layout)
{
    // No layout counts as one without root arguments, so a kernel that needs some does not fit it.
    const uint64_t rootArgumentSize = layout != nullptr ? layout->rootArgumentSize : 0;
    if constexpr (IsCompute<Head>) {
        // For a loaded kernel the payload count is the one set while its parts were read, so this
        // belongs after ReadKernel().
        return MeasureCs(head, rootArgumentSize).dataBytes <= head.payload.count;
    } else {
        for (const PromotedRootView& view : head.info.promotedViews) {
            // A read length of 0 marks a view that needs no check. Otherwise its 8 bytes must end
            // within the root arguments: with 32 bytes, offset 24 fits and 28 does not.
            if (view.readLength != 0 && view.rootOffset + sizeof(uint64_t) > rootArgumentSize) {
                return false;
            }
        }
        if constexpr (std::is_same_v<Head, VertexKernelHead>) {
            // The layout gives the size in bytes: 40 bytes hold 5 offsets, so a draw index up to 4
            // fits.
            const uint64_t offsetCount = layout != nullptr ? layout->offsetsSize / sizeof(uint64_t) : 0;
            return !head.drawIndex.enabled || head.drawIndex.index < offsetCount;
        }
        return true;
    }
}

// The templates are defined in this source file, so a head type that other sources use needs its
// own line below, or the program will not link.
#define INSTANTIATE_FOR(Head)                                                                                          \
    template size_t StoredKernelSize(const Head&, uint64_t);                                                           \
    template void WriteKernel(StoredBytes&, const Head&, uint64_t);                                                    \
    template LoadedParts ReadKernel(ByteReader&, Head&, uint64_t);                                                     \
    template bool FitsLayout(const Head&, const RootSignatureLayout*)

INSTANTIATE_FOR(VertexKernelHead);
INSTANTIATE_FOR(HullKernelHead);
INSTANTIATE_FOR(DomainKernelHead);
INSTANTIATE_FOR(GeometryKernelHead);
INSTANTIATE_FOR(PixelKernelHead);
INSTANTIATE_FOR(ComputeKernelHead);

} // namespace NUVRA
