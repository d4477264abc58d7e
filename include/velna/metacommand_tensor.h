#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// Also names the precision of a metacommand, for which only the first two values have a meaning.
enum class TensorDataType : uint64_t { Float32, Float16, UInt32, Int32, UInt16, Int16, UInt8, Int8 };

enum class TensorFlags : uint64_t {
    None,
    Static,  ///< The data is the same at every execution.
    Managed, ///< The data is handed over at initialisation, and the driver keeps it in the persistent resource.
};

inline constexpr size_t MaxTensorDimensions = 5;

/// One value for each dimension, outermost first.
using TensorExtents = std::array<uint64_t, MaxTensorDimensions>;

/// The dimensions of a four-dimensional tensor. A matrix has its rows along H and its columns along W.
namespace Axis {
inline constexpr size_t N = 0;
inline constexpr size_t C = 1;
inline constexpr size_t H = 2;
inline constexpr size_t W = 3;
} // namespace Axis

/// A tensor in a creation descriptor. Strides count elements.
struct MetaCommandTensorDesc {
    TensorDataType dataType;
    TensorFlags flags;
    uint64_t dimensionCount;
    TensorExtents size;
    TensorExtents stride;
    TensorExtents strideAlignment;
    uint64_t baseAlignmentInBytes;
    uint64_t physicalSizeInElements;

    friend bool operator==(const MetaCommandTensorDesc&, const MetaCommandTensorDesc&) = default;
};
static_assert(sizeof(MetaCommandTensorDesc) == 160 && offsetof(MetaCommandTensorDesc, strideAlignment) == 104);

/// A tensor in a query. Strides of 0 leave the layout to the driver.
struct MetaCommandQueryTensorDesc {
    TensorDataType dataType;
    TensorFlags flags;
    uint64_t dimensionCount;
    TensorExtents size;
    TensorExtents stride;
};
static_assert(sizeof(MetaCommandQueryTensorDesc) == 104);

/// A tensor in a creation descriptor of the first-generation metacommands.
struct MetaCommandLegacyTensorDesc {
    TensorDataType dataType;
    uint64_t layout; ///< Not read: the strides say the same.
    TensorFlags flags;
    uint64_t dimensionCount;
    TensorExtents size;
    TensorExtents stride;
};
static_assert(sizeof(MetaCommandLegacyTensorDesc) == 112 && offsetof(MetaCommandLegacyTensorDesc, size) == 32);

/// The record of an absent tensor may hold anything.
template <class Tensor>
struct OptionalTensor {
    Tensor tensor;
    uint64_t isNull;

    constexpr bool IsPresent() const { return isNull == 0; }
    constexpr const Tensor* IfPresent() const { return IsPresent() ? &tensor : nullptr; }
    constexpr Tensor* IfPresent() { return IsPresent() ? &tensor : nullptr; }
};

} // namespace NUVRA
