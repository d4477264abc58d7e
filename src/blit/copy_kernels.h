#pragma once

#include "resources/format.h"

#include <array>
#include <optional>

namespace NUVRA {

/// The views that a copy kernel reads and writes.
enum class CopyKernelViews : uint8_t { Array1d, Array2d, Volume, Buffer };

/// What a copy kernel adds to reading element (x, y, z) of its source and storing it to its destination.
enum class CopyKernelInput : uint8_t {
    None,
    Offsets,       ///< Shifts the coordinate by the source box and the destination point.
    LookUp,        ///< Maps the coordinate through a standard-swizzle table.
    LookUpOffsets, ///< Both.
    LookUpOffsetsLong,
};

/// One compute copy kernel. Both views take `format`, in a resource dimension of `viewDimension`.
struct CopyKernelDesc {
    uint32_t id;
    DxgiFormat format;
    uint32_t viewDimension;
    CopyKernelViews views;
    CopyKernelInput input;
    uint32_t groupSizeX;
};

inline constexpr uint32_t CopyKernelCount = 77;

/// Indexed by kernel id.
const std::array<CopyKernelDesc, CopyKernelCount>& CopyKernelTable();

/// The kernel that copies texels of `bitsPerElement` between textures of a resource dimension, with the region's
/// offsets. None for an element size or dimension that has no kernel: such a copy takes the draw path.
std::optional<uint32_t> TextureCopyKernel(uint32_t resourceDimension, uint32_t bitsPerElement);

/// The kernel that copies a whole mip of a texture, without offsets. None where no kernel has the element size.
std::optional<uint32_t> WholeTextureCopyKernel(uint32_t resourceDimension, uint32_t bitsPerElement);

/// The groups of a copy kernel's launch over one mip, one thread to an element: the slices of a one-dimensional
/// array are rows, except for the stencil kernels, which take them as depth.
std::array<uint32_t, 3> CopyDispatchSize(uint32_t kernel, uint32_t resourceDimension, uint32_t mipWidth,
                                         uint32_t mipHeight, uint32_t depthOrArraySize, uint32_t bitsPerElement);

/// The bytes of a whole-buffer copy. A format without a size counts as one byte to an element.
uint64_t WholeBufferCopySize(uint64_t width, uint32_t height, DxgiFormat format);

/// One rectangle of elements of a buffer copy, laid out as a two-dimensional view.
struct BufferCopyRegion {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0; ///< Bytes.
    uint64_t offset = 0;   ///< Bytes from the start of the copy.
};

/// How a range of bytes is copied by the buffer kernels: whole rows of 16384 elements, then the rest.
struct BufferCopyPlan {
    uint32_t kernel = 0;
    uint32_t elementSize = 0;
    uint32_t regionCount = 0;
    std::array<BufferCopyRegion, 2> regions{};
};

/// The widest elements that the two addresses and the size allow. Every byte of the range is copied.
BufferCopyPlan PlanBufferCopy(uint64_t destinationAddress, uint64_t sourceAddress, uint32_t size,
                              DxgiFormat destinationFormat);

} // namespace NUVRA
