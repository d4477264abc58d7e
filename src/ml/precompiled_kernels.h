#pragma once

#include "ml/kernel_source.h"

#include <velna/metacommand_tensor.h>

// The kernels that move data also exist as binaries, which the compiler takes in place of a text.

namespace NUVRA {

enum class KernelForm { Text, Precompiled };

enum class PrecompiledKernel {
    Copy,
    VectorMask,
    WinogradParams,
    QxReorder,
    Padding,
    WinogradReorder,
    WinogradReorderToFloat,
};

/// The only option that a binary is built with.
inline constexpr char PrecompiledOptions[] = " -clbin";

/// Null when the text is to be compiled: because it is asked for, or because the type has no binary.
const KernelSource* FindBinary(PrecompiledKernel kernel, TensorDataType type, KernelForm form);

} // namespace NUVRA
