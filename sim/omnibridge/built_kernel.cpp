/*
 * Builds the memory behind one compile result and fills in the driver-facing records that point to
 * it. The constructor settles the argument layout, then joins header, program text and option text
 * into the code. Describe afterwards hands out pointers into the object itself, so the object must
 * stay alive and in place for as long as those records are used.
 */
#include "sim/omnibridge/built_kernel.h"

#include "base/align.h"
#include "base/dword_list.h"
#include "hw/compute_commands.h"

#include <bit>

namespace NUVRA::sim::omnibridge {
namespace {

constexpr uint32_t ArgumentBytes = KernelImageHeader::ArgumentCount * sizeof(uint32_t);

std::vector<uint32_t> LocalSizeTokens(uint32_t firstOffset)
{
    std::vector<uint32_t> tokens;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // The axes take consecutive dwords: from a first offset of 112 they land at 112, 116 and
        // 120.
        const DataParameterToken token{.token = {KernelTokenKind::DataParameter, sizeof token},
                                       .parameter = DataParameterKind::LocalSize,
                                       .offset = firstOffset + axis * uint32_t{sizeof(uint32_t)}};
        AppendBytesAsDwords(tokens, BytesOf(token));
    }
    return tokens;
}

/// OpenCL C kernels take their work sizes behind the arguments, and all others ahead of them.
bool IsOpenClSource(std::string_view options)
{
    return options.find("-qxc") == std::string_view::npos && options.find("-clbin") == std::string_view::npos;
}

template <class Range>
KernelPart<std::byte> PartOf(const Range& range)
{
    // This is a view and not a copy, and its count is in bytes whatever the element type. The
    // range must outlive the part.
    const ByteSpan bytes = std::as_bytes(std::span(range));
    return {bytes.data(), Low32(bytes.size())};
}

} // namespace

BuiltKernel::BuiltKernel(std::string_view program, std::string_view options, const OmniBridgeKernelTraits& traits)
    : traits_(traits), tokens_(traits.tokens.value_or(LocalSizeTokens(IsOpenClSource(options) ? ArgumentBytes : 0)))
{
    header_.programSize = Low32(program.size());
    header_.optionsSize = Low32(options.size());
    // The extra registers are added after rounding, so the payload still begins on a whole unit.
    header_.payloadOffset = AlignUp(ArgumentBytes, ComputeDataUnit) + traits.extraRegisters * ComputeDataUnit;
    for (size_t i = 0; i < header_.argumentOffsets.size(); ++i) {
        header_.argumentOffsets[i] = i * sizeof(uint32_t);
    }
    // The header is copied here, so its fields must be final by now. The program starts right
    // after it and the options follow after programSize bytes; explicit lengths keep any zero
    // bytes in either.
    code_.append(reinterpret_cast<const char*>(&header_), sizeof header_).append(program).append(options);
}

void BuiltKernel::Describe(ComputeKernelOutput& output, KernelArgumentLayout& layout) const
{
    ComputeKernelHead& head = output.head;
    // The handle is the object's own address, unique among live kernels.
    head.handle = {reinterpret_cast<uintptr_t>(this)};
    head.info.scratchSize = traits_.scratchSize;
    // The hash covers header, program and options, so equal inputs with an equal layout hash alike
    // across compiles.
    head.info.hash = std::hash<std::string>()(code_);
    head.info.debug = {.symbols = 0x5101, .sourceMap = 0x5102, .sourceMapSize = 0x5103};
    head.code = PartOf(code_);
    head.payload = PartOf(KernelImageHeader::Payload);
    // Uses the payload part set just above: the payload adds its 8 dwords, 32 bytes, to what
    // precedes it.
    head.indirectDataSize = header_.payloadOffset + head.payload.count;
    WriteCommands(head);
    output.tokens = PartOf(tokens_);

    layout.offsets = header_.argumentOffsets.data();
    layout.offsetsSize = sizeof header_.argumentOffsets;
    layout.rootArgumentSize = header_.payloadOffset;
}

void BuiltKernel::WriteCommands(ComputeKernelHead& head) const
{
    using FrontEnd = ComputeFrontEndCommand;
    using Descriptor = KernelDescriptorRecord;
    using Launch = ComputeLaunchCommand;

    // The size class is the base-2 logarithm of the kilobytes, rounded up. 5000 bytes make 5 KB,
    // then 8 KB, then class 3. Zero bytes also give class 0, since bit_ceil(0) is 1.
    const uint32_t scratchKilobytes = std::bit_ceil(DivideRoundingUp(traits_.scratchSize, 1024));
    Store(head.frontEndCommand, FrontEnd{}
                                    .Set(FrontEnd::ScratchSizeClass, std::countr_zero(scratchKilobytes))
                                    .Set(FrontEnd::MaxThreadsMinusOne, traits_.maxThreads - 1));
    Store(head.descriptorRecord, Descriptor{}
                                     .Set(Descriptor::ThreadsPerGroup, 1)
                                     .Set(Descriptor::CrossThreadDataLength, header_.payloadOffset / ComputeDataUnit));
    Store(head.launchCommand,
          Launch{}.Set(Launch::SimdCode, traits_.simdCode).Set(Launch::RightMask, ~0u).Set(Launch::BottomMask, ~0u));
}

} // namespace NUVRA::sim::omnibridge
