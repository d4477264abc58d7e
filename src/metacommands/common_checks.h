#pragma once

#include "metacommands/refusal.h"
#include "ml/tensor.h"

#include <velna/adapter_record.h>
#include <velna/metacommand_descs.h>

#include <limits>

// The rules that several kinds of metacommand share. A check returns, or throws a `Refusal`.

namespace NUVRA {

/// Whether the product has the kernels that read channel-last tensors.
bool HasChannelLastKernels(const AdapterRecord& adapter);

/// Whether the GPU is of a generation that runs the normalisation, LSTM and Winograd kernels.
bool HasAdvancedKernels(const AdapterRecord& adapter);

void CheckActivation(const MetaCommandActivationDesc& activation);
void CheckFloatPrecision(TensorDataType precision);

void CheckStrideAlignment(const MetaCommandTensorDesc& tensor);

/// Whether a size, stride or window attribute fits the 32-bit words in which the kernels take it.
constexpr bool FitsInWord(uint64_t value)
{
    return value <= std::numeric_limits<uint32_t>::max();
}

/// Whether kernels that count and index in 32 bits reach every element: its sizes, their product and the offset of
/// its last element fit.
bool IndexesIn32Bits(const MetaCommandTensorDesc& tensor);

/// The same for the matrix-product kernels, whose sizes, strides, offsets and indices are signed.
bool IndexesInSigned32Bits(const MetaCommandTensorDesc& tensor);

/// The elements that 32-bit indices reach: unsigned ones, and the signed ones of the matrix-product kernels, which
/// would turn negative beyond that and address memory in front of the buffer.
inline constexpr uint64_t UnsignedIndexReach = uint64_t{1} << 32;
inline constexpr uint64_t SignedIndexReach = uint64_t{1} << 31;

/// Whether `elements` from element `offset` of a resource lie below `reach`. A kernel takes a region's offset as a
/// 32-bit word and adds its own 32-bit index, so beyond that it would reach another region.
constexpr bool ReachesIn32Bits(uint64_t offset, uint64_t elements, uint64_t reach = UnsignedIndexReach)
{
    return offset <= reach && elements <= reach - offset;
}

/// The options and arguments are 32-bit words; a size or an offset that does not fit would wrap to another one.
template <class Desc>
void CheckIndexRange(const Desc& desc)
{
    RefuseIf(!AllTensors(desc, IndexesIn32Bits), "A tensor is too large for 32-bit sizes and offsets");
}

/// Of every tensor that is present.
template <class Desc>
void CheckStrideAlignments(const Desc& desc)
{
    for (const MetaCommandTensorDesc* tensor : desc.Tensors()) {
        if (tensor) {
            CheckStrideAlignment(*tensor);
        }
    }
}

/// Comes before every other check of a descriptor.
template <class Desc>
void CheckDimensionCounts(const Desc& desc)
{
    RefuseIf(AnyTensor(desc, [](const auto& tensor) { return tensor.dimensionCount > MaxTensorDimensions; }),
             "A tensor has more than five dimensions");
}

template <class Desc>
void CheckUniformTypes(const Desc& desc)
{
    RefuseIf(!AllTensorsHaveType(desc, desc.attributes.precision), "A data type differs from the precision");
}

/// The kernels read and write the application's buffers, in four dimensions.
template <class Desc>
void CheckUnmanagedFourDimensional(const Desc& desc)
{
    RefuseIf(!AllFourDimensional(desc), "A tensor is not four-dimensional");
    RefuseIf(IsManaged(desc.inputDesc) || IsManaged(desc.outputDesc), "The input or the output is managed");
}

/// For the kinds whose kernels know one data type and four dimensions, and read and write the application's buffers.
template <class Desc>
void CheckUniformTensors(const Desc& desc)
{
    CheckUniformTypes(desc);
    CheckUnmanagedFourDimensional(desc);
}

} // namespace NUVRA
