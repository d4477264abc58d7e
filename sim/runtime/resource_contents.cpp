/*
 * Reads and writes the contents of buffers and textures by translating GPU addresses to simulated
 * memory, without mapping a heap. The public functions check or compute the packed size and pass a
 * copying visitor to VisitBytes or VisitTexels. Those two walk the stored memory in runs and tell
 * the visitor where each run belongs in the packed data. One walk thus serves both directions, and
 * the visitor alone decides which way the bytes go.
 */
#include "sim/rla/subresource.h"
#include "sim/runtime/resource.h"

#include <algorithm>

namespace NUVRA::sim {
namespace {

constexpr uint64_t PageSize = 4096;
constexpr uint64_t GpuAddressMask = (uint64_t{1} << 48) - 1;

auto CopyingInto(std::vector<std::byte>& packed)
{
    // The visitor keeps a reference, so the vector must outlive the walk and have its full size
    // beforehand. Bytes that are not visited keep the zeros it was created with.
    return [&packed](std::span<std::byte> stored, size_t position) { std::ranges::copy(stored, &packed[position]); };
}

auto CopyingFrom(std::span<const std::byte> packed)
{
    return [packed](std::span<std::byte> stored, size_t position) {
        std::copy_n(&packed[position], stored.size(), stored.begin());
    };
}

} // namespace

std::vector<std::byte> Resource::Bytes() const
{
    std::vector<std::byte> bytes(desc_.width);
    VisitBytes(GpuAddress(), bytes.size(), 0, CopyingInto(bytes));
    return bytes;
}

void Resource::Write(std::span<const std::byte> bytes, uint64_t offset) const
{
    // Checked before anything is written. In a buffer of 4096 bytes, 96 bytes at offset 4000 just
    // fit and 97 throw.
    if (offset + bytes.size() > desc_.width) {
        throw std::out_of_range("the bytes do not fit the buffer");
    }
    VisitBytes(GpuAddress() + offset, bytes.size(), 0, CopyingFrom(bytes));
}

std::vector<std::byte> Resource::Texels(Subresource subresource) const
{
    std::vector<std::byte> texels(PackedSize(subresource));
    VisitTexels(subresource, CopyingInto(texels));
    return texels;
}

void Resource::WriteTexels(std::span<const std::byte> texels, Subresource subresource) const
{
    if (texels.size() != PackedSize(subresource)) {
        throw std::out_of_range("the texels are not those of one subresource");
    }
    VisitTexels(subresource, CopyingFrom(texels));
}

size_t Resource::PackedSize(Subresource subresource) const
{
    // The slice and the sample play no part in the size, as one call covers a single sample of one
    // slice, or all the depth of a volume.
    const SubresourceExtent extent = ExtentOf(desc_, reserved_, subresource.mip, subresource.plane);
    return size_t{extent.layout.elementBytes} * extent.columns * extent.rows * extent.depth;
}

void Resource::VisitBytes(uint64_t address, uint64_t size, size_t position, const Visitor& visit) const
{
    for (uint64_t done = 0; done < size;) {
        const uint64_t next = (address + done) & GpuAddressMask;
        const std::span<std::byte> mapped = parts_->device.runtime.memory.Translate(next);
        // An unmapped page is skipped only up to its end, since the next one may be mapped. At
        // offset 4000 in such a page the step is at most 96 bytes.
        const uint64_t step = std::min(size - done, mapped.empty() ? PageSize - next % PageSize : mapped.size());
        if (!mapped.empty()) {
            visit(mapped.first(step), position + done);
        }
        done += step;
    }
}

void Resource::VisitTexels(Subresource subresource, const Visitor& visit) const
{
    const SubresourceExtent extent = ExtentOf(desc_, reserved_, subresource.mip, subresource.plane);
    const SurfaceLayout& layout = extent.layout;
    // Elements are adjacent only within a row of a tile, so the offset is computed anew at each
    // tile. With tiles 64 wide, a row of 100 columns is visited as 64 and then 36.
    const uint32_t contiguous = layout.tile ? layout.tile->width : extent.columns;
    const uint64_t base = GpuAddress();
    std::span<std::byte> plane;
    if (extent.surfaceOffset != 0) {
        // Such a plane has a range of its own that only the driver knows, so it is found in the memory behind the
        // resource, where it follows the surfaces of the planes before it.
        VideoMemory& memory = parts_->device.runtime.memory;
        const std::span<std::byte> start = memory.Translate(base);
        const Allocation* allocation = memory.Find(AllocationHandle());
        if (start.empty() || !allocation) {
            throw std::out_of_range("the texture has no memory of its own");
        }
        // The resource may start inside the allocation, so its own start is added first. If it
        // starts at 65536 and the surface offset is 131072, the plane begins at byte 196608.
        plane = allocation->bytes.subspan(static_cast<size_t>(start.data() - allocation->bytes.data()) +
                                          extent.surfaceOffset);
    }

    size_t position = 0;
    for (uint32_t z = 0; z < extent.depth; ++z) {
        for (uint32_t y = 0; y < extent.rows; ++y) {
            for (uint32_t x = 0; x < extent.columns; x += contiguous) {
                const ElementPosition start{x, extent.firstRow + y, subresource.slice + z, subresource.mip,
                                            subresource.sample};
                const size_t size = size_t{std::min(contiguous, extent.columns - x)} * layout.elementBytes;
                if (plane.empty()) {
                    VisitBytes(base + layout.Offset(start), size, position, visit);
                } else if (const uint64_t offset = layout.Offset(start); offset + size <= plane.size()) {
                    visit(plane.subspan(offset, size), position);
                } else {
                    throw std::out_of_range("the plane does not fit the texture's memory");
                }
                // Advances by packed bytes only, so the packed order is x, then y, then z,
                // whatever the layout in memory.
                position += size;
            }
        }
    }
}

} // namespace NUVRA::sim
