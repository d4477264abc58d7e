#include "ml/precompiled_kernels.h"

#include "ml/tensor.h"

namespace NUVRA {
namespace {

/// The driver ships no machine code: a binary is the signature of the format, and zeros up to its stored length.
template <size_t Length>
constexpr std::array<char, Length> Binary{'X', 'V', 'R', 'Z'};

struct Binaries {
    KernelSource float32;
    KernelSource float16;
};

template <size_t Float32Length, size_t Float16Length>
consteval Binaries BinariesOf(std::string_view entry)
{
    return {{entry, {Binary<Float32Length>.data(), Float32Length}},
            {entry, {Binary<Float16Length>.data(), Float16Length}}};
}

/// In the order of `PrecompiledKernel`.
constexpr Binaries AllBinaries[] = {
    BinariesOf<1984, 1976>("copy"),
    BinariesOf<2296, 2300>("vector_mask"),
    BinariesOf<3160, 3156>("winograd_params"),
    BinariesOf<3344, 3336>("Reorder_weights_qx_1x1"),
    BinariesOf<5112, 5104>("padding"),
    BinariesOf<8456, 8388>("reorder_weights_winograd"),
    BinariesOf<7436, 8388>("reorder_weights_winograd"),
};

} // namespace

const KernelSource* FindBinary(PrecompiledKernel kernel, TensorDataType type, KernelForm form)
{
    if (form == KernelForm::Text || !IsFloat(type)) {
        return nullptr;
    }
    const Binaries& binaries = AllBinaries[static_cast<size_t>(kernel)];
    return type == TensorDataType::Float32 ? &binaries.float32 : &binaries.float16;
}

} // namespace NUVRA
