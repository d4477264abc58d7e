#include "blit/copy_kernels.h"

#include "base/bytes.h"

#include <algorithm>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using Views = CopyKernelViews;
using Input = CopyKernelInput;

/// The widest elements that a row of a buffer copy holds.
constexpr uint32_t BufferRowElements = 16384;
constexpr uint32_t BufferGroupSize = 16;

/// A group of kernels that differ in their element format only.
struct KernelGroup {
    uint32_t viewDimension;
    Views views;
    Input input;
    std::initializer_list<DxgiFormat> formats;
};

/// The 96-bit formats are copied as three 32-bit elements to a texel, by the R32 kernel in the fifth place.
constexpr auto Sizes = {R8_UINT, R16_UINT, R32_UINT, R32G32_UINT, R32_UINT, R32G32B32A32_UINT};
constexpr auto SizesWithStencil = {R8_UINT, R8_UINT, R16_UINT, R32_UINT, R32G32_UINT, R32_UINT, R32G32B32A32_UINT};
constexpr auto SizesWithoutThree = {R8_UINT, R16_UINT, R32_UINT, R32G32_UINT, R32G32B32A32_UINT};

std::array<CopyKernelDesc, CopyKernelCount> BuildTable()
{
    const KernelGroup groups[] = {
        {2, Views::Array1d, Input::None, Sizes},
        {3, Views::Array2d, Input::None, SizesWithStencil},
        {3, Views::Array2d, Input::LookUp, SizesWithoutThree},
        {3, Views::Array2d, Input::None, {R8_UINT, R8_UINT, R16_UINT, R16_UINT}},
        {4, Views::Volume, Input::None, Sizes},
        {4, Views::Volume, Input::LookUp, SizesWithoutThree},
        {2, Views::Array1d, Input::Offsets, Sizes},
        {3, Views::Array2d, Input::Offsets, SizesWithStencil},
        {3, Views::Array2d, Input::LookUpOffsets, SizesWithoutThree},
        {3, Views::Array2d, Input::Offsets, {R8_UINT, R8_UINT, R16_UINT, R8G8_UINT}},
        {4, Views::Volume, Input::Offsets, Sizes},
        {4, Views::Volume, Input::LookUpOffsets, SizesWithoutThree},
        {4, Views::Volume, Input::LookUpOffsetsLong, SizesWithoutThree},
        {3, Views::Buffer, Input::None, Sizes},
    };
    std::array<CopyKernelDesc, CopyKernelCount> table{};
    uint32_t id = 0;
    for (const KernelGroup& group : groups) {
        for (const DxgiFormat format : group.formats) {
            const uint32_t groupSize = group.views == Views::Buffer ? BufferGroupSize : 1;
            table.at(id) = {id, format, group.viewDimension, group.views, group.input, groupSize};
            ++id;
        }
    }
    return table;
}

/// The position of an element size within a six-kernel group.
std::optional<uint32_t> SizeIndex(uint32_t bitsPerElement)
{
    switch (bitsPerElement) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    case 96: return 4;
    case 128: return 5;
    default: return std::nullopt;
    }
}

constexpr uint32_t FirstBufferKernel = 71;

/// The format table gives a format of 0 the size of the widest element; a copy counts its bytes one by one.
uint32_t CopyElementBytes(DxgiFormat format)
{
    return format == DxgiFormat::UNKNOWN ? 1 : std::max(FormatInfo(format).BytesPerElement(), 1u);
}

/// The first kernel of the group for each resource dimension (1 buffer, 2 one-, 3 two-, 4 three-dimensional), and
/// the element size's place in it.
std::optional<uint32_t> KernelOfSize(const std::array<std::optional<uint32_t>, 5>& firstKernel,
                                     uint32_t resourceDimension, uint32_t bitsPerElement)
{
    const std::optional<uint32_t> size = SizeIndex(bitsPerElement);
    if (!size || resourceDimension >= firstKernel.size() || !firstKernel[resourceDimension]) {
        return std::nullopt;
    }
    return *firstKernel[resourceDimension] + *size;
}

} // namespace

const std::array<CopyKernelDesc, CopyKernelCount>& CopyKernelTable()
{
    static const std::array<CopyKernelDesc, CopyKernelCount> table = BuildTable();
    return table;
}

std::optional<uint32_t> TextureCopyKernel(uint32_t resourceDimension, uint32_t bitsPerElement)
{
    // The two-dimensional group has a stencil kernel in front of its sizes.
    return KernelOfSize({std::nullopt, 40, 33, 40, 55}, resourceDimension, bitsPerElement);
}

std::optional<uint32_t> WholeTextureCopyKernel(uint32_t resourceDimension, uint32_t bitsPerElement)
{
    return KernelOfSize({std::nullopt, 7, 0, 7, 22}, resourceDimension, bitsPerElement);
}

std::array<uint32_t, 3> CopyDispatchSize(uint32_t kernel, uint32_t resourceDimension, uint32_t mipWidth,
                                         uint32_t mipHeight, uint32_t depthOrArraySize, uint32_t bitsPerElement)
{
    // Texels of 96 bits are three 32-bit elements.
    const uint32_t width = bitsPerElement == 96 ? mipWidth * 3 : mipWidth;
    constexpr uint32_t OneDimensional = 2;
    if (resourceDimension != OneDimensional) {
        return {width, mipHeight, depthOrArraySize};
    }
    const bool slicesAsDepth = kernel == 6 || kernel == 39;
    return slicesAsDepth ? std::array{width, 1u, depthOrArraySize} : std::array{width, depthOrArraySize, 1u};
}

uint64_t WholeBufferCopySize(uint64_t width, uint32_t height, DxgiFormat format)
{
    return width * height * CopyElementBytes(format);
}

BufferCopyPlan PlanBufferCopy(uint64_t destinationAddress, uint64_t sourceAddress, uint32_t size,
                              DxgiFormat destinationFormat)
{
    const auto allows = [&](uint32_t elementSize) {
        return destinationAddress % elementSize == 0 && sourceAddress % elementSize == 0 && size % elementSize == 0;
    };
    // An element of the destination's format is used only where it leaves no byte behind; a format without a size
    // copies single bytes.
    const uint32_t formatSize = CopyElementBytes(destinationFormat);
    const std::optional<uint32_t> formatIndex = SizeIndex(formatSize * 8);
    BufferCopyPlan plan;
    if (allows(16)) {
        plan.kernel = FirstBufferKernel + 5;
        plan.elementSize = 16;
    } else if (allows(4)) {
        plan.kernel = FirstBufferKernel + 2;
        plan.elementSize = 4;
    } else if (formatIndex && allows(formatSize)) {
        plan.kernel = FirstBufferKernel + *formatIndex;
        plan.elementSize = formatSize;
    } else {
        plan.kernel = FirstBufferKernel;
        plan.elementSize = 1;
    }

    const uint32_t count = size / plan.elementSize;
    const uint32_t rows = count > BufferRowElements ? count / BufferRowElements : 0;
    const uint32_t rest = rows != 0 ? count % BufferRowElements : count;
    if (rows != 0) {
        plan.regions[plan.regionCount++] = {BufferRowElements, rows, plan.elementSize * BufferRowElements, 0};
    }
    if (rest != 0) {
        plan.regions[plan.regionCount++] = {rest, 1, plan.elementSize * rest,
                                            uint64_t{count - rest} * plan.elementSize};
    }
    return plan;
}

} // namespace NUVRA
