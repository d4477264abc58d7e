#include "ml/tensor.h"

#include "base/align.h"

namespace NUVRA {
namespace {

using Layout = MetaCommandTensorLayout;

/// Dimensions, outermost first.
using Order = std::array<uint8_t, MaxTensorDimensions>;

struct LayoutOrders {
    Layout layout;
    Order fourDimensional;
    Order fiveDimensional;
    Order fiveDimensionalDefaults; ///< The order in which default strides are filled in.
};

/// In the order of precedence: dimensions of size 1 let a tensor match several layouts.
constexpr LayoutOrders Layouts[] = {
    {Layout::NCHW, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
    {Layout::NHWC, {0, 2, 3, 1}, {0, 2, 3, 4, 1}, {0, 2, 3, 4, 1}},
    {Layout::NHCW, {0, 2, 1, 3}, {0, 2, 3, 1, 4}, {0, 3, 2, 1, 4}},
};

bool LacksStride(const MetaCommandTensorDesc& tensor, size_t dimension)
{
    return tensor.stride[dimension] == 0 && tensor.size[dimension] == 1;
}

/// Whether the strides never grow along `order`. Four dimensions look past a missing stride. Five only do so at the
/// outer end: further in, a missing stride is the bound for all that follow.
bool StridesDescend(const MetaCommandTensorDesc& tensor, const Order& order)
{
    const size_t count = tensor.dimensionCount;
    size_t position = 0;
    while (position + 1 < count && LacksStride(tensor, order[position])) {
        ++position;
    }
    uint64_t bound = tensor.stride[order[position]];
    for (; position + 1 < count; ++position) {
        const uint64_t inner = tensor.stride[order[position + 1]];
        if (count == 5 && LacksStride(tensor, order[position])) {
            continue;
        }
        if (bound < inner) {
            return false;
        }
        if (count == 5 || inner != 0) {
            bound = inner;
        }
    }
    return true;
}

const LayoutOrders* FindLayout(const MetaCommandTensorDesc& tensor)
{
    const uint64_t count = tensor.dimensionCount;
    if ((count != 4 && count != 5) || HasBroadcastDimension(tensor)) {
        return nullptr;
    }
    for (const LayoutOrders& candidate : Layouts) {
        if (StridesDescend(tensor, count == 4 ? candidate.fourDimensional : candidate.fiveDimensional)) {
            return &candidate;
        }
    }
    return nullptr;
}

} // namespace

uint32_t ElementSizeInBytes(TensorDataType type)
{
    static constexpr uint32_t Sizes[] = {4, 2, 4, 4, 2, 2, 1, 1};
    return type <= TensorDataType::Int8 ? Sizes[static_cast<size_t>(type)] : 0;
}

uint64_t SpanInElements(const MetaCommandTensorDesc& tensor)
{
    uint64_t span = UsedDimensions(tensor) != 0;
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        span += (tensor.size[i] - 1) * tensor.stride[i];
    }
    return span;
}

uint64_t SpanInBytes(const MetaCommandTensorDesc& tensor)
{
    return SpanInElements(tensor) * ElementSizeInBytes(tensor.dataType);
}

uint64_t FootprintInElements(const MetaCommandTensorDesc& tensor)
{
    uint64_t footprint = UsedDimensions(tensor) != 0;
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        footprint = std::max(footprint, tensor.size[i] * tensor.stride[i]);
    }
    return footprint;
}

bool HasBroadcastDimension(const MetaCommandTensorDesc& tensor)
{
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        if (tensor.stride[i] == 0 && tensor.size[i] != 1) {
            return true;
        }
    }
    return false;
}

bool HasExplicitStrides(const MetaCommandQueryTensorDesc& tensor)
{
    const auto strides = std::span(tensor.stride).first(UsedDimensions(tensor));
    return std::ranges::any_of(strides, [](uint64_t stride) { return stride != 0; });
}

MetaCommandTensorLayout ClassifyLayout(const MetaCommandTensorDesc& tensor)
{
    const LayoutOrders* found = FindLayout(tensor);
    return found ? found->layout : Layout::Other;
}

void FillTensorDefaultStrides(MetaCommandTensorDesc& tensor)
{
    const LayoutOrders* found = FindLayout(tensor);
    if (!found) {
        return;
    }
    const Order& order = tensor.dimensionCount == 4 ? found->fourDimensional : found->fiveDimensionalDefaults;
    uint64_t packed = 1;
    for (size_t position = tensor.dimensionCount; position-- != 0;) {
        const size_t dimension = order[position];
        if (LacksStride(tensor, dimension)) {
            tensor.stride[dimension] = packed;
        }
        packed = tensor.size[dimension] * tensor.stride[dimension];
    }
}

void FillTensorDefaultStrides(OptionalTensor<MetaCommandTensorDesc>& optional)
{
    if (optional.IsPresent()) {
        FillTensorDefaultStrides(optional.tensor);
    }
}

void PackStrides(MetaCommandTensorDesc& tensor)
{
    uint64_t packed = 1;
    for (size_t i = UsedDimensions(tensor); i-- != 0;) {
        tensor.stride[i] = packed;
        packed *= tensor.size[i];
    }
}

uint64_t RegionInBytes(TensorDataType type, uint64_t elements)
{
    return AlignUp(elements * ElementSizeInBytes(type), RegionAlignment);
}

uint64_t RegionInElements(TensorDataType type, uint64_t elements)
{
    const uint32_t elementSize = ElementSizeInBytes(type);
    return elementSize != 0 ? RegionInBytes(type, elements) / elementSize : 0;
}

} // namespace NUVRA
