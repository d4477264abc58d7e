#pragma once

// What a built-in compute shader of src/data needs to compile as C++. The GPU includes each shader into the body of
// a class: its resources become members, which find what they are bound to when the class is made, and its entry
// becomes a member function, and its group-shared arrays become members too. A group's threads take turns: one runs
// until it reaches a group barrier or returns, then the next, so that atomics need no lock and a barrier lets a thread
// on only when every other thread of its group has come as far.

#include "sim/common/shader_image.h"
#include "sim/gpu/bound_surface.h"
#include "sim/gpu/gpu_bus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#define NUMTHREADS(x, y, z) static constexpr ::NUVRA::sim::hlsl::uint3 threadCounts{x, y, z};
#define SEMANTIC(name)
#define BINDING(slot) {#slot}
#define groupshared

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

    /// Keeps the first components, as a cast to a shorter vector does.
    template <size_t M>
        requires(M > N)
    explicit constexpr Vector(const Vector<T, M>& longer)
    {
        for (size_t i = 0; i < N; ++i) {
            (*this)[i] = longer[i];
        }
    }
    /// The first component, as a cast to a scalar gives.
    explicit constexpr operator T() const { return this->x; }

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
    }                                                                                                                  \
    template <class T, size_t N>                                                                                       \
    constexpr Vector<T, N> operator op(T a, const Vector<T, N>& b)                                                     \
    {                                                                                                                  \
        Vector<T, N> scalar;                                                                                           \
        for (size_t i = 0; i < N; ++i) {                                                                               \
            scalar[i] = a;                                                                                             \
        }                                                                                                              \
        return scalar op b;                                                                                            \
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
using float2 = Vector<float, 2>;
using float3 = Vector<float, 3>;
using float4 = Vector<float, 4>;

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

template <class T>
constexpr T saturate(T value)
{
    return std::clamp(value, T{0}, T{1});
}
inline float sqrt(float value)
{
    return std::sqrt(value);
}
inline float abs(float value)
{
    return std::fabs(value);
}
inline float floor(float value)
{
    return std::floor(value);
}
/// Halfway cases go to the even neighbour, as the GPU rounds.
inline float round(float value)
{
    return std::nearbyint(value);
}
inline float exp2(float value)
{
    return std::exp2(value);
}
inline float log2(float value)
{
    return std::log2(value);
}
inline float pow(float base, float exponent)
{
    return std::pow(base, exponent);
}
inline uint asuint(float value)
{
    return std::bit_cast<uint>(value);
}
inline float asfloat(uint value)
{
    return std::bit_cast<float>(value);
}
/// The half-precision bits of a value in the low 16 bits, rounded to the nearest.
uint f32tof16(float value);
float f16tof32(uint value);

template <class T, size_t N>
constexpr T dot(const Vector<T, N>& a, const Vector<T, N>& b)
{
    T sum{};
    for (size_t i = 0; i < N; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

/// Waits until every thread of the group has reached this barrier or returned.
void GroupMemoryBarrierWithGroupSync();
inline void GroupMemoryBarrier() {}
inline void DeviceMemoryBarrier() {}
inline void DeviceMemoryBarrierWithGroupSync()
{
    GroupMemoryBarrierWithGroupSync();
}
inline void AllMemoryBarrier() {}
inline void AllMemoryBarrierWithGroupSync()
{
    GroupMemoryBarrierWithGroupSync();
}

// One thread of a group runs at a time, so every operation is atomic as it stands.
inline void InterlockedAdd(uint& target, uint value, uint& original)
{
    original = target;
    target += value;
}
inline void InterlockedAdd(uint& target, uint value)
{
    target += value;
}
template <class Element>
void InterlockedAdd(const Element& target, uint value, uint& original)
{
    original = target;
    target = original + value;
}
template <class Element>
void InterlockedExchange(const Element& target, uint value, uint& original)
{
    original = target;
    target = value;
}

/// What the resources of the shader that is being made are bound to.
struct LaunchBindings {
    const GpuBus& bus;
    uint64_t dataAddress; ///< Of the launch's indirect data.
    std::vector<ShaderBinding> bindings;
    uint64_t viewHeap = 0; ///< Where the descriptors of the bound view heap lie.

    /// Where the resource of a register lies. Faults when nothing binds it. A resource of a descriptor table lies at
    /// the base address of its view.
    uint64_t AddressOf(const char* slot) const;

    /// The view that the descriptor-table entry of a register holds. Faults when no table entry binds it.
    SurfaceState ViewOf(const char* slot) const;

    /// The bytes that a raw view of a register covers, or the whole address space for a register bound by address.
    uint64_t SizeOf(const char* slot) const;

private:
    const ShaderBinding& BindingOf(const char* slot) const;
};

/// Set while a shader is made.
const LaunchBindings& CurrentBindings();

/// The element of a writable view that an index names, which takes a store.
template <class T, class Index, class View>
struct ViewElement {
    const View& view;
    Index at;

    operator T() const { return view.Load(at); }
    // By value, so that a shader's constants need no definition outside their class.
    const ViewElement& operator=(T value) const
    {
        view.Store(at, value);
        return *this;
    }
};

/// A buffer read as dwords at byte offsets, which must be multiples of four. Through a view, what lies beyond the
/// view's end reads as zero and drops what is written.
class ByteAddressBuffer {
public:
    ByteAddressBuffer(const char* slot)
        : bus_(CurrentBindings().bus), address_(CurrentBindings().AddressOf(slot)),
          size_(CurrentBindings().SizeOf(slot))
    {}

    uint Load(uint offset) const { return Read<uint>(offset); }
    uint2 Load2(uint offset) const { return Read<uint2>(offset); }
    uint3 Load3(uint offset) const { return Read<uint3>(offset); }
    uint4 Load4(uint offset) const { return Read<uint4>(offset); }

protected:
    template <class T>
    T Read(uint offset) const
    {
        return Inside(offset, sizeof(T)) ? bus_.Read<T>(address_ + offset) : T{};
    }
    template <class T>
    void Write(uint offset, T value) const
    {
        if (Inside(offset, sizeof(T))) {
            bus_.Write(address_ + offset, value);
        }
    }
    bool Inside(uint64_t offset, uint64_t bytes) const { return offset + bytes <= size_; }

    const GpuBus& bus_;
    uint64_t address_;
    uint64_t size_;
};

class RWByteAddressBuffer : public ByteAddressBuffer {
public:
    using ByteAddressBuffer::ByteAddressBuffer;

    void Store(uint offset, uint value) const { Write(offset, value); }
    void Store2(uint offset, uint2 value) const { Write(offset, value); }
    void Store3(uint offset, uint3 value) const { Write(offset, value); }
    void Store4(uint offset, uint4 value) const { Write(offset, value); }

    void InterlockedAdd(uint offset, uint value, uint& original) const
    {
        original = Load(offset);
        Store(offset, original + value);
    }
    void InterlockedExchange(uint offset, uint value, uint& original) const
    {
        original = Load(offset);
        Store(offset, value);
    }
};

/// A buffer of elements of `T`, found by their index.
template <class T>
class RWStructuredBuffer : public RWByteAddressBuffer {
public:
    using RWByteAddressBuffer::RWByteAddressBuffer;

    T Load(uint index) const { return Read<T>(index * uint{sizeof(T)}); }
    void Store(uint index, T value) const { Write(index * uint{sizeof(T)}, value); }
    ViewElement<T, uint, RWStructuredBuffer> operator[](uint index) const { return {*this, index}; }
    void GetDimensions(uint& count, uint& stride) const
    {
        count = static_cast<uint>(std::min<uint64_t>(size_ / sizeof(T), std::numeric_limits<uint>::max()));
        stride = sizeof(T);
    }
};

/// How many components a shader's element type has, and what they are.
template <class T>
struct ElementTraits {
    static constexpr size_t Count = 1;
    using Component = T;
};
template <class T, size_t N>
struct ElementTraits<Vector<T, N>> {
    static constexpr size_t Count = N;
    using Component = T;
};

template <class T>
T FromColor(const Color& color)
{
    using Traits = ElementTraits<T>;
    if constexpr (Traits::Count == 1) {
        return static_cast<T>(color[0]);
    } else {
        T value;
        for (size_t i = 0; i < Traits::Count; ++i) {
            value[i] = static_cast<typename Traits::Component>(color[i]);
        }
        return value;
    }
}

template <class T>
Color ToColor(const T& value)
{
    using Traits = ElementTraits<T>;
    Color color{};
    if constexpr (Traits::Count == 1) {
        color[0] = static_cast<double>(value);
    } else {
        for (size_t i = 0; i < Traits::Count; ++i) {
            color[i] = static_cast<double>(value[i]);
        }
    }
    return color;
}

/// A typed view of a descriptor-table entry, as its surface state describes it: a buffer's elements, or the texels
/// of one mip of a texture. Its texels are found by x, y and the slice counted from the view's first; what lies
/// outside the view reads as zero and drops what is written.
class TypedView {
public:
    explicit TypedView(const char* slot) : TypedView(CurrentBindings().ViewOf(slot)) {}

    /// The view's extent: elements, or texels across and down, and slices.
    void GetDimensions(uint& width) const { width = surface_.Whole().right; }
    void GetDimensions(uint& width, uint& height) const
    {
        width = surface_.Whole().right;
        height = surface_.Whole().bottom;
    }
    void GetDimensions(uint& width, uint& height, uint& slices) const
    {
        GetDimensions(width, height);
        slices = slices_;
    }

protected:
    explicit TypedView(const SurfaceState& state)
        : surface_(BoundSurface::Source(CurrentBindings().bus, state)),
          slices_(state.Get<SurfaceType>(SurfaceState::Type) == SurfaceType::Null
                      ? 0
                      : state.Get(SurfaceState::ViewExtentMinusOne) + 1),
          selects_{
              state.Get<ChannelSelect>(SurfaceState::RedSelect), state.Get<ChannelSelect>(SurfaceState::GreenSelect),
              state.Get<ChannelSelect>(SurfaceState::BlueSelect), state.Get<ChannelSelect>(SurfaceState::AlphaSelect)}
    {
        if (state.Get<SurfaceType>(SurfaceState::Type) == SurfaceType::Buffer) {
            slices_ = 1;
        }
    }

    bool Inside(uint x, uint y, uint slice) const
    {
        const PixelRect whole = surface_.Whole();
        return x < whole.right && y < whole.bottom && slice < slices_;
    }

    Color LoadAt(uint x, uint y, uint slice) const
    {
        if (!Inside(x, y, slice)) {
            return Color{};
        }
        // A select names the stored channel that a loaded channel comes from, or a constant.
        const Color stored = surface_.Format().Decode(surface_.ReadElement({x, y, slice}));
        Color color{};
        for (size_t i = 0; i < color.size(); ++i) {
            if (const int channel = StoredChannel(selects_[i]); channel >= 0) {
                color[i] = stored[channel];
            } else {
                color[i] = selects_[i] == ChannelSelect::One ? 1.0 : 0.0;
            }
        }
        return color;
    }

    void StoreAt(uint x, uint y, uint slice, const Color& color) const
    {
        if (!Inside(x, y, slice)) {
            return;
        }
        // ... and the stored channel that a channel goes to; a stored channel that none names is written as zero.
        Color stored{};
        for (size_t i = color.size(); i-- > 0;) {
            if (const int channel = StoredChannel(selects_[i]); channel >= 0) {
                stored[channel] = color[i];
            }
        }
        surface_.WriteElement({x, y, slice}, surface_.Format().Encode(stored));
    }

private:
    static int StoredChannel(ChannelSelect select)
    {
        const int channel = static_cast<int>(select) - static_cast<int>(ChannelSelect::Red);
        return channel >= 0 && channel < 4 ? channel : -1;
    }

    BoundSurface surface_;
    uint32_t slices_;
    std::array<ChannelSelect, 4> selects_;
};

/// Views of each dimension: the index is x, then y, then the slice (or the depth of a 3D view).
template <class T, size_t Dimensions>
class ReadOnlyView : public TypedView {
public:
    using Index = std::conditional_t<Dimensions == 1, uint, Vector<uint, Dimensions>>;
    using TypedView::TypedView;

    T Load(Index at) const
    {
        if constexpr (Dimensions == 1) {
            return FromColor<T>(LoadAt(at, 0, 0));
        } else if constexpr (Dimensions == 2) {
            return FromColor<T>(LoadAt(at.x, at.y, 0));
        } else {
            return FromColor<T>(LoadAt(at.x, at.y, at.z));
        }
    }
    T operator[](Index at) const { return Load(at); }
};

template <class T, size_t Dimensions>
class WritableView : public ReadOnlyView<T, Dimensions> {
public:
    using Index = typename ReadOnlyView<T, Dimensions>::Index;
    using ReadOnlyView<T, Dimensions>::ReadOnlyView;

    void Store(Index at, const T& value) const
    {
        if constexpr (Dimensions == 1) {
            this->StoreAt(at, 0, 0, ToColor(value));
        } else if constexpr (Dimensions == 2) {
            this->StoreAt(at.x, at.y, 0, ToColor(value));
        } else {
            this->StoreAt(at.x, at.y, at.z, ToColor(value));
        }
    }
    ViewElement<T, Index, WritableView> operator[](Index at) const { return {*this, at}; }
};

/// A 1D array view puts its slice second, where the storage has the rows.
template <class T>
class SliceSecond : public TypedView {
public:
    using TypedView::TypedView;

    T Load(uint2 at) const { return FromColor<T>(this->LoadAt(at.x, 0, at.y)); }
    T operator[](uint2 at) const { return Load(at); }
};

template <class T>
class RWSliceSecond : public SliceSecond<T> {
public:
    using SliceSecond<T>::SliceSecond;

    void Store(uint2 at, const T& value) const { this->StoreAt(at.x, 0, at.y, ToColor(value)); }
    ViewElement<T, uint2, RWSliceSecond> operator[](uint2 at) const { return {*this, at}; }
};

template <class T>
using Buffer = ReadOnlyView<T, 1>;
template <class T>
using RWBuffer = WritableView<T, 1>;
template <class T>
using Texture1D = ReadOnlyView<T, 1>;
template <class T>
using RWTexture1D = WritableView<T, 1>;
template <class T>
using Texture1DArray = SliceSecond<T>;
template <class T>
using RWTexture1DArray = RWSliceSecond<T>;
template <class T>
using Texture2D = ReadOnlyView<T, 2>;
template <class T>
using RWTexture2D = WritableView<T, 2>;
template <class T>
using Texture2DArray = ReadOnlyView<T, 3>;
template <class T>
using RWTexture2DArray = WritableView<T, 3>;
template <class T>
using Texture3D = ReadOnlyView<T, 3>;
template <class T>
using RWTexture3D = WritableView<T, 3>;

/// The constants as they were when the shader was made.
template <class T>
struct ConstantBuffer : T {
    ConstantBuffer(const char* slot) : T(CurrentBindings().bus.template Read<T>(CurrentBindings().AddressOf(slot))) {}
};

} // namespace NUVRA::sim::hlsl
