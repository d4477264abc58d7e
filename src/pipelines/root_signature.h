#pragma once

#include "base/align.h"
#include "base/bytes.h"
#include "pipelines/root_signature_contents.h"
#include "shaders/shader_compiler.h"

#include <algorithm>

namespace NUVRA {

class StaticSamplerTable;

/// What shaders can reach, and where the compiler has put each parameter in the block of root arguments.
/// Only a kernel that an application supplies changes it, by moving the parameters where that kernel wants them.
class RootSignature : Pinned {
public:
    /// The largest block of root arguments that a command list can place: it keeps the size in 32 bits, in whole
    /// units. A signature whose block would be larger is refused.
    static constexpr uint64_t MostArgumentBytes = UINT32_MAX & ~uint64_t{31};

    RootSignature(const ShaderCompiler& compiler, StaticSamplerTable& staticSamplers, RootSignatureContents contents);

    std::span<const RootParameter> Parameters() const { return contents_.Parameters(); }
    const RootSignatureLayout& Layout() const { return *layout_; }

    /// Byte offsets in the root-argument block: one for each parameter, then any that the compiler added.
    std::span<const uint64_t> ParameterOffsets() const { return parameterOffsets_; }
    uint64_t RootArgumentSize() const { return rootArgumentSize_; }

    /// Whether `size` bytes at `offset` lie inside the argument of parameter `index`: the values of a constants
    /// parameter, the address of a root view, the value of a table. Every argument lies inside the block.
    bool ArgumentHolds(uint32_t index, uint64_t offset, uint64_t size) const
    {
        return index < argumentBytes_.size() && RangeWithin(offset, size, argumentBytes_[index]);
    }

    bool HasStaticSamplers() const { return !staticSamplerValues_.empty(); }
    std::span<const uint32_t> StaticSamplerValues() const { return staticSamplerValues_; }

    /// For every pipeline of this root signature from now on, as a kernel from an application lays out its arguments.
    /// A layout in which an argument would leave the block, or the block what a kernel can take, is E_INVALIDARG.
    /// The compiler's layout stays as the compiler made it, since later compiles are given it.
    void MoveArguments(std::span<const uint64_t> offsets, uint64_t rootArgumentSize) const;

    /// The driver constant by which kernels find the first static sampler; 0 without one.
    uint32_t StaticSamplerValue() const { return HasStaticSamplers() ? staticSamplerValues_.front() : 0; }

    uint64_t DescHash() const { return descHash_; }
    uint64_t BindingHash() const { return bindingHash_; }

    /// Writes the argument that stands for a table's GPU handle into a root-argument block. A parameter that is no
    /// table, or whose table has no range of a known type, takes nothing.
    /// The index has been checked with `ArgumentHolds`.
    void SetDescriptorTable(uint32_t parameterIndex, std::byte* rootArguments, uint32_t handleLow) const
    {
        if (const DescriptorMapping* mapping = tableMappings_[parameterIndex]) {
            Store(rootArguments + parameterOffsets_[parameterIndex],
                  compiler_.MapDescriptorTableValue(handleLow, *mapping));
        }
    }

private:
    void BuildLayout();

    const ShaderCompiler& compiler_;
    const RootSignatureContents contents_;
    const uint64_t descHash_ = contents_.HashDescription();
    const uint64_t bindingHash_ = contents_.HashBindings();
    std::vector<const DescriptorMapping*> tableMappings_;
    std::vector<uint32_t> argumentBytes_;
    std::vector<uint32_t> staticSamplerValues_;
    mutable std::vector<uint64_t> parameterOffsets_;
    mutable uint64_t rootArgumentSize_ = 0;
    CompilerOutput<RootSignatureLayout> layout_;
};

/// For the compiler entries that take a layout or null.
inline const RootSignatureLayout* LayoutOf(const RootSignature* rootSignature)
{
    return rootSignature ? &rootSignature->Layout() : nullptr;
}

} // namespace NUVRA
