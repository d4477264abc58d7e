#pragma once

#include <velna/metacommand_tensor.h>

#include <algorithm>
#include <span>

// Arithmetic on tensor records. It is unsigned and wraps. A record that claims more dimensions than it has room for
// counts as having none, so nothing here can leave its arrays.

namespace NUVRA {

/// Memory order, outermost first. With five dimensions, D lies just outside H.
enum class MetaCommandTensorLayout { NCHW, NHCW, NHWC, Other };

/// 0 for a type that is not known.
uint32_t ElementSizeInBytes(TensorDataType type);

constexpr bool IsFloat(TensorDataType type)
{
    return type == TensorDataType::Float32 || type == TensorDataType::Float16;
}

template <class Tensor>
constexpr size_t UsedDimensions(const Tensor& tensor)
{
    return tensor.dimensionCount <= MaxTensorDimensions ? tensor.dimensionCount : 0;
}

template <class Tensor>
constexpr bool IsManaged(const Tensor& tensor)
{
    return tensor.flags == TensorFlags::Managed;
}

template <class Tensor>
constexpr bool IsManaged(const OptionalTensor<Tensor>& optional)
{
    return optional.IsPresent() && IsManaged(optional.tensor);
}

/// 0 for a tensor without dimensions.
template <class Tensor>
constexpr uint64_t ElementCount(const Tensor& tensor)
{
    uint64_t count = UsedDimensions(tensor) != 0;
    for (const uint64_t size : std::span(tensor.size).first(UsedDimensions(tensor))) {
        count *= size;
    }
    return count;
}

/// The elements from the first to the last, with the gaps between them.
uint64_t SpanInElements(const MetaCommandTensorDesc& tensor);
uint64_t SpanInBytes(const MetaCommandTensorDesc& tensor);

/// The largest size times stride: the span, and the gap that follows the last element.
uint64_t FootprintInElements(const MetaCommandTensorDesc& tensor);

/// Whether the elements along some dimension all lie at one address.
bool HasBroadcastDimension(const MetaCommandTensorDesc& tensor);

/// Whether the application has fixed a stride itself instead of asking for the layout.
bool HasExplicitStrides(const MetaCommandQueryTensorDesc& tensor);

MetaCommandTensorLayout ClassifyLayout(const MetaCommandTensorDesc& tensor);

inline bool IsChannelFirst(const MetaCommandTensorDesc& tensor)
{
    return ClassifyLayout(tensor) == MetaCommandTensorLayout::NCHW;
}

/// Gives each dimension of size 1 and stride 0 the stride that it would have in a packed tensor of that layout.
void FillTensorDefaultStrides(MetaCommandTensorDesc& tensor);
void FillTensorDefaultStrides(OptionalTensor<MetaCommandTensorDesc>& optional);

/// Makes the tensor dense, with its last dimension innermost.
void PackStrides(MetaCommandTensorDesc& tensor);

/// Tensors that the driver keeps in a persistent resource start at multiples of this many bytes.
inline constexpr uint64_t RegionAlignment = 64;

/// The room that `elements` of a type take in a persistent resource. 0 for a type that is not known.
uint64_t RegionInBytes(TensorDataType type, uint64_t elements);
uint64_t RegionInElements(TensorDataType type, uint64_t elements);

/// Whether `predicate` holds for every tensor of a descriptor that is present.
template <class Desc>
bool AllTensors(const Desc& desc, auto predicate)
{
    return std::ranges::all_of(desc.Tensors(), [&](const auto* tensor) { return !tensor || predicate(*tensor); });
}

template <class Desc>
bool AnyTensor(const Desc& desc, auto predicate)
{
    return !AllTensors(desc, [&](const auto& tensor) { return !predicate(tensor); });
}

template <class Desc>
bool AllTensorsHaveType(const Desc& desc, TensorDataType type)
{
    return AllTensors(desc, [type](const auto& tensor) { return tensor.dataType == type; });
}

template <class Desc>
bool AllFourDimensional(const Desc& desc)
{
    return AllTensors(desc, [](const auto& tensor) { return tensor.dimensionCount == 4; });
}

template <class Desc>
bool AnyTensorIsEmpty(const Desc& desc)
{
    return AnyTensor(desc, [](const auto& tensor) { return ElementCount(tensor) == 0; });
}

} // namespace NUVRA
