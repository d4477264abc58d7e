#pragma once

#include "ml/kernel_plan.h"
#include "ml/precompiled_kernels.h"

#include <algorithm>

namespace NUVRA {

/// A kernel that is always launched with the same scalars and groups.
struct KernelSetup {
    PlannedKernel kernel;
    std::vector<uint32_t> scalars;
    LaunchSize groups;
};

inline std::vector<uint32_t> ScalarWords(ByteSpan scalars)
{
    std::vector<uint32_t> words(scalars.size() / sizeof(uint32_t));
    std::ranges::copy(scalars, std::as_writable_bytes(std::span(words)).begin());
    return words;
}

/// A kernel that is keyed by its options, as the binary if there is one and else as the text.
inline PlannedKernel BinaryOrText(const KernelSource* binary, const KernelSource& text, std::string textOptions)
{
    return binary ? KeyedByOptions(*binary, PrecompiledOptions) : KeyedByOptions(text, std::move(textOptions));
}

} // namespace NUVRA
