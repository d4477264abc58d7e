/*
 * Works out the size and alignment reported for a resource description. ComputeAllocationInfo
 * takes them from a trial layout, AdjustAllocationInfo may then change the data size under the
 * packed-size setting, and ToLegacyForm rearranges the result for the older structure. The changes
 * are made to copies or to the caller's info, not to the layout.
 */
#include "resources/allocation_info.h"

#include "base/align.h"
#include "base/bytes.h"
#include "platform/adapter_settings.h"
#include "resources/format.h"
#include "resources/resource_layout.h"

#include <algorithm>
#include <utility>

namespace NUVRA {
namespace {

// Only width, height and format count. A 10 x 10 texture with 4 x 4 blocks of 64 bits has 3 x 3
// blocks and so 72 bytes; a plain one of 32 bits has 400.
uint64_t PackedSize(const ResourceDesc& desc)
{
    const DxgiFormatInfo& format = FormatInfo(desc.format);
    uint64_t columns = desc.width;
    uint64_t rows = desc.height;
    // A pair format is a block format too: two texels to an element.
    if (format.blockKind != BlockKind::Plain) {
        columns = std::max(DivideRoundingUp(Low32(desc.width), format.blockWidth), 1u);
        rows = std::max(DivideRoundingUp(desc.height, format.blockHeight), 1u);
    }
    return columns * rows * format.bitsPerElement / 8;
}

} // namespace

std::optional<ResourceAllocationInfo> ComputeAllocationInfo(const MemoryContext& memory, const ResourceDesc& desc,
                                                            const AllocationQuery& query)
{
    const auto layout = BuildResourceLayout(memory, desc,
                                            {.isSizeQuery = true,
                                             .isPresentable = query.isPrimary,
                                             .auxAllowed = true,
                                             .noColorAux = query.noColorAux,
                                             .extensionSurfaceBit = query.extensionSurfaceBit});
    if (!layout) {
        return std::nullopt;
    }
    ResourceAllocationInfo info = layout->allocationInfo;
    // A limit of 4096 turns an alignment of 65536 into 4096 and leaves one of 256 alone.
    if (query.alignmentRestriction != 0) {
        info.alignment = Low32(std::min<uint64_t>(info.alignment, query.alignmentRestriction));
        info.auxAlignment = Low32(std::min<uint64_t>(info.auxAlignment, query.alignmentRestriction));
    }
    return info;
}

uint64_t AdjustAllocationInfo(const AdapterSettings& settings, const ResourceDesc& desc, ResourceAllocationInfo& info,
                              bool notPlacedInBuffer)
{
    if (!settings.packedSizes) {
        return 0;
    }
    if (desc.resourceType == ResourceDimension::Texture2D && desc.layout == TextureLayout::UndefinedSwizzle64K) {
        // The exchange stores the packed size and yields the old one. A 100 x 100 texture of 32
        // bits that takes 65536 bytes is reported with 40000, and 25536 is returned.
        const uint64_t realSize = std::exchange(info.dataSize, PackedSize(desc));
        return realSize - info.dataSize;
    }
    const bool plainBuffer = desc.resourceType == ResourceDimension::Buffer && desc.format == DxgiFormat::UNKNOWN &&
                             desc.layout == TextureLayout::RowMajor;
    // The flags must be exactly these two, and the size must still equal the width. A buffer of
    // 65536 bytes aligned to 65536 is then reported with 131072; the result stays 0, as nothing
    // was made smaller.
    if (plainBuffer && desc.flags == (ResourceFlag::AllowCrossAdapter | ResourceFlag::ShaderWritable) &&
        notPlacedInBuffer && info.dataSize == desc.width) {
        info.dataSize += info.alignment;
    }
    return 0;
}

LegacyResourceAllocationInfo ToLegacyForm(const ResourceAllocationInfo& info)
{
    const auto& flags = info.layoutFlags;
    // The first flag has a field of its own in the older structure, so the mip flags start at
    // index 1.
    return {.dataSize = info.dataSize,
            .additionalSize = info.additionalSize,
            .alignment = info.alignment,
            .headerAlignment = info.headerAlignment,
            .mipLayoutFlags = {flags[1], flags[2], flags[3], flags[4]},
            .auxAlignment = info.auxAlignment,
            .layoutCode = info.layoutCode,
            .layoutFlag = flags[0]};
}

} // namespace NUVRA
