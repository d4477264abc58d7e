/*
 * Turns compiled kernels into flat bytes for the shader cache and back. Each writer appends raw
 * records and the data they point to, and its reader takes them in the same order. The bytes don't
 * name their fields, so a change of order or record size has to be made on both sides, and values
 * written earlier no longer fit. Pointers inside loaded records refer to memory held by
 * `LoadedParts`, which has to live as long as they are used.
 */
#include "shaders/cache_values.h"

#include "shaders/stage_traits.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// Opens a graphics value. A stage whose words are all zero is absent.
struct StageSizes {
    uint32_t vertex[1];
    uint32_t hull[1];
    uint32_t domain[2];
    uint32_t geometry[2]; ///< The second word counts the stream-output entries, which need no kernel.
    uint32_t pixel[3];
    uint32_t amplification;
    uint32_t mesh;

    explicit StageSizes() = default;
    explicit StageSizes(const GraphicsKernels& k)
        : vertex{k.vertex.code.count}, hull{k.hull.code.count}, domain{k.domain.code[0].count, k.domain.code[1].count},
          geometry{k.geometry.code.count, k.geometry.streamOutputEntryCount},
          pixel{k.pixel.code[0].count, k.pixel.code[1].count, k.pixel.code[2].count},
          amplification(k.amplification.code.count), mesh(k.mesh.code.count)
    {}

    bool Has(GraphicsStage stage) const
    {
        // Indexed by `IndexOf`, so the order has to match it. Amplification and mesh have no row
        // here.
        const std::span<const uint32_t> words[] = {vertex, hull, domain, geometry, pixel};
        return std::ranges::any_of(words[IndexOf(stage)], [](uint32_t word) { return word != 0; });
    }
};
// Eleven words: 1 + 1 + 2 + 2 + 3 + 1 + 1. The struct is stored as raw bytes, so another size
// would shift all that follows it.
static_assert(sizeof(StageSizes) == 44);

/// An absent stage still has its share of the output storage, which is the start of its record.
size_t AbsentStageSize(GraphicsStage stage)
{
    // Relies on `outputSpaceCommand` being the first field of each head but the pixel one.
    return stage == GraphicsStage::Pixel ? 0 : sizeof VertexKernelHead::outputSpaceCommand;
}

// Shared by writer and reader so that their order can't drift apart.
template <class Head, class Visit>
void ForEachBuildPart(Head& head, Visit visit)
{
    visit(head.code);
    visit(head.constants.shaderData);
    visit(head.payload);
    visit(head.constants.locations);
}

KernelPart<std::byte, uint64_t> OffsetBytes(const RootSignatureLayout& layout)
{
    // `offsetsSize` is used as a count of bytes, not of 64-bit offsets.
    return {reinterpret_cast<const std::byte*>(layout.offsets), layout.offsetsSize};
}

} // namespace

StoredBytes WriteComputeValue(const ComputeKernelHead& head, uint64_t payloadSize)
{
    StoredBytes value;
    value.reserve(sizeof payloadSize + StoredKernelSize(head, payloadSize));
    // Goes first because `ReadKernel` has to be given it.
    Append(value, BytesOf(payloadSize));
    WriteKernel(value, head, payloadSize);
    return value;
}

CompiledKernel<ComputeKernelOutput> ReadComputeValue(ByteReader reader)
{
    const auto payloadSize = reader.Read<uint64_t>();
    // Only the head is filled; the tokens stay empty, as this value doesn't store them.
    ComputeKernelOutput output{};
    LoadedParts parts = ReadKernel(reader, output.head, payloadSize);
    return {output, std::move(parts)};
}

StoredBytes WriteGraphicsValue(const GraphicsKernels& kernels)
{
    const StageSizes sizes(kernels);
    size_t size = sizeof sizes;
    ForEachStage(kernels, [&](GraphicsStage stage, const auto& head) {
        size += sizes.Has(stage) ? StoredKernelSize(head) : AbsentStageSize(stage);
    });

    StoredBytes value;
    value.reserve(size);
    Append(value, BytesOf(sizes));
    ForEachStage(kernels, [&](GraphicsStage stage, const auto& head) {
        if (sizes.Has(stage)) {
            WriteKernel(value, head);
        } else {
            Append(value, BytesOf(head).first(AbsentStageSize(stage)));
        }
    });
    return value;
}

LoadedGraphicsKernels ReadGraphicsValue(ByteReader reader)
{
    const auto sizes = reader.Read<StageSizes>();
    LoadedGraphicsKernels loaded;
    ForEachStage(loaded.kernels, [&](GraphicsStage stage, auto& head) {
        if (sizes.Has(stage)) {
            loaded.parts[IndexOf(stage)] = ReadKernel(reader, head);
        } else {
            // The rest of the head stays zero, and the stage's entry in `parts` stays null.
            std::ranges::copy(reader.Take(AbsentStageSize(stage)), reinterpret_cast<std::byte*>(&head));
        }
    });
    return loaded;
}

StoredBytes WriteKernelBuildValue(const ComputeKernelOutput& output, const RootSignatureLayout& argumentLayout,
                                  KernelBuildTail tail)
{
    StoredBytes value;
    Append(value, BytesOf(output.head));
    // Stored separately, since the reader needs the count before it can take the tokens.
    Append(value, BytesOf(uint32_t{output.tokens.count}));
    Append(value, output.tokens);
    Append(value, BytesOf(argumentLayout));
    ForEachBuildPart(output.head, [&](const auto& part) { Append(value, part); });
    Append(value, OffsetBytes(argumentLayout));
    Append(value, BytesOf(tail));
    return value;
}

LoadedKernelBuild ReadKernelBuildValue(ByteReader reader)
{
    ComputeKernelOutput output{.head = reader.Read<ComputeKernelHead>()};
    // The raw head brings along the writer's handle and usage, which no stored part backs.
    output.head.handle = {};
    output.head.info.usage = {};
    output.tokens.count = reader.Read<uint32_t>();

    // The layout lies among the kernel's parts, so it is copied with them and then read from the copy.
    KernelPart<RootSignatureLayout> storedLayout{.count = 1};
    LoadedParts kernelParts = ReadParts(reader, [&](auto visit) {
        visit(output.tokens);
        visit(storedLayout);
        ForEachBuildPart(output.head, visit);
    });

    // Copied out because `kernelParts` goes away with the kernel, while the layout is returned as
    // a record with its own memory.
    RootSignatureLayout layout = *storedLayout.data;
    // The size of the offsets is known only once the layout has been read, hence the second
    // `ReadParts`. Until that call, `offsets.data` is still the writer's address.
    auto offsets = OffsetBytes(layout);
    LoadedParts layoutParts = ReadParts(reader, [&](auto visit) { visit(offsets); });
    layout.handle = {};
    layout.offsets = reinterpret_cast<const uint64_t*>(offsets.data);
    return {{output, std::move(kernelParts)}, {layout, std::move(layoutParts)}, reader.Read<KernelBuildTail>()};
}

} // namespace NUVRA
