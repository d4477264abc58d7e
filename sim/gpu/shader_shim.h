#pragma once

// What a built-in compute shader of src/data needs to compile as C++. The GPU includes each shader into the body of
// a class: its resources become members, which find what they are bound to when the class is made, and its entry
// becomes a member function. A group's threads run one after the other, so a barrier has nothing to wait for, and
// the shaders keep no group-shared memory.

#include "sim/common/shader_image.h"
#include "sim/gpu/gpu_bus.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#define NUMTHREADS(x, y, z) static constexpr ::NUVRA::sim::hlsl::uint3 threadCounts{x, y, z};
#define SEMANTIC(name)
#define BINDING(slot) {#slot}

namespace NUVRA::sim::hlsl {

using uint = uint32_t;

template <class T, size_t N>
struct VectorStorage;
template <class T>
struct VectorStorage<T, 2> {
    T x{}, y{};
};
template <class T>
struct VectorStorage<T, 3> {
    T x{}, y{}, z{};
};
template <class T>
struct VectorStorage<T, 4> {
    T x{}, y{}, z{}, w{};
};

/// An HLSL vector: its components by name, and arithmetic on each of them.
template <class T, size_t N>
struct Vector : VectorStorage<T, N> {
    constexpr Vector() = default;
    template <class... Components>
        requires(sizeof...(Components) == N)
    constexpr Vector(Components... components) : VectorStorage<T, N>{static_cast<T>(components)...}
    {}

    constexpr T& operator[](size_t i)
    {
        if constexpr (N == 2) {
            return i == 0 ? this->x : this->y;
        } else if constexpr (N == 3) {
            return i == 0 ? this->x : i == 1 ? this->y : this->z;
        } else {
            return i == 0 ? this->x : i == 1 ? this->y : i == 2 ? this->z : this->w;
        }
    }
    constexpr T operator[](size_t i) const { return (*const_cast<Vector*>(this))[i]; }
};

template <class T, size_t N, class Op>
constexpr Vector<T, N> EachOf(const Vector<T, N>& a, const Vector<T, N>& b, Op op)
{
    Vector<T, N> result;
    for (size_t i = 0; i < N; ++i) {
        result[i] = op(a[i], b[i]);
    }
    return result;
}

#define VELNA_HLSL_VECTOR_OPERATOR(op)                                                                                 \
    template <class T, size_t N>                                                                                       \
    constexpr Vector<T, N> operator op(const Vector<T, N>& a, const Vector<T, N>& b)                                   \
    {                                                                                                                  \
        return EachOf(a, b, [](T l, T r) { return static_cast<T>(l op r); });                                          \
    }                                                                                                                  \
    template <class T, size_t N>                                                                                       \
    constexpr Vector<T, N> operator op(const Vector<T, N>& a, T b)                                                     \
    {                                                                                                                  \
        Vector<T, N> scalar;                                                                                           \
        for (size_t i = 0; i < N; ++i) {                                                                               \
            scalar[i] = b;                                                                                             \
        }                                                                                                              \
        return a op scalar;                                                                                            \
    }
VELNA_HLSL_VECTOR_OPERATOR(+)
VELNA_HLSL_VECTOR_OPERATOR(-)
VELNA_HLSL_VECTOR_OPERATOR(*)
VELNA_HLSL_VECTOR_OPERATOR(/)
VELNA_HLSL_VECTOR_OPERATOR(&)
VELNA_HLSL_VECTOR_OPERATOR(|)
VELNA_HLSL_VECTOR_OPERATOR(^)
VELNA_HLSL_VECTOR_OPERATOR(<<)
VELNA_HLSL_VECTOR_OPERATOR(>>)
#undef VELNA_HLSL_VECTOR_OPERATOR

using uint2 = Vector<uint, 2>;
using uint3 = Vector<uint, 3>;
using uint4 = Vector<uint, 4>;
using int2 = Vector<int32_t, 2>;
using int3 = Vector<int32_t, 3>;
using int4 = Vector<int32_t, 4>;

template <class T>
constexpr T min(T a, T b)
{
    return std::min(a, b);
}
template <class T>
constexpr T max(T a, T b)
{
    return std::max(a, b);
}
template <class T>
constexpr T clamp(T value, T low, T high)
{
    return std::clamp(value, low, high);
}

inline void GroupMemoryBarrierWithGroupSync() {}
inline void GroupMemoryBarrier() {}
inline void DeviceMemoryBarrier() {}
inline void DeviceMemoryBarrierWithGroupSync() {}
inline void AllMemoryBarrier() {}
inline void AllMemoryBarrierWithGroupSync() {}

/// What the resources of the shader that is being made are bound to.
struct LaunchBindings {
    const GpuBus& bus;
    uint64_t dataAddress; ///< Of the launch's indirect data.
    std::vector<ShaderBinding> bindings;

    /// Where the resource of a register lies. Faults when nothing binds it.
    uint64_t AddressOf(const char* slot) const;
};

/// Set while a shader is made.
const LaunchBindings& CurrentBindings();

/// A buffer read as dwords at byte offsets, which must be multiples of four.
class ByteAddressBuffer {
public:
    ByteAddressBuffer(const char* slot) : bus_(CurrentBindings().bus), address_(CurrentBindings().AddressOf(slot)) {}

    uint Load(uint offset) const { return bus_.Read<uint>(address_ + offset); }
    uint2 Load2(uint offset) const { return bus_.Read<uint2>(address_ + offset); }
    uint3 Load3(uint offset) const { return bus_.Read<uint3>(address_ + offset); }
    uint4 Load4(uint offset) const { return bus_.Read<uint4>(address_ + offset); }

protected:
    const GpuBus& bus_;
    uint64_t address_;
};

class RWByteAddressBuffer : public ByteAddressBuffer {
public:
    using ByteAddressBuffer::ByteAddressBuffer;

    void Store(uint offset, uint value) const { bus_.Write(address_ + offset, value); }
    void Store2(uint offset, uint2 value) const { bus_.Write(address_ + offset, value); }
    void Store3(uint offset, uint3 value) const { bus_.Write(address_ + offset, value); }
    void Store4(uint offset, uint4 value) const { bus_.Write(address_ + offset, value); }

    void InterlockedAdd(uint offset, uint value, uint& original) const
    {
        original = Load(offset);
        Store(offset, original + value);
    }
};

/// The constants as they were when the shader was made.
template <class T>
struct ConstantBuffer : T {
    ConstantBuffer(const char* slot) : T(CurrentBindings().bus.template Read<T>(CurrentBindings().AddressOf(slot))) {}
};

} // namespace NUVRA::sim::hlsl
