/*
 * Prepares what command lists need to write root arguments: a descriptor mapping, a byte size and
 * an offset for each parameter, and the mapped values of the static samplers. The constructor
 * fills mappings, sizes and sampler values first, because BuildLayout passes the sampler values to
 * the compiler and checks the offsets it gets back against the sizes. MoveArguments can later
 * replace the offsets and the block size, while layout_ stays.
 */
#include "pipelines/root_signature.h"

#include "hw/compute_commands.h"
#include "pipelines/static_sampler_table.h"

namespace NUVRA {
namespace {

/// A table holds either views or samplers, so its first range speaks for all.
const DescriptorMapping* TableMappingOf(const RootParameter& parameter)
{
    if (parameter.type != RootParameterType::DescriptorTable || parameter.table.rangeCount == 0) {
        return nullptr;
    }
    const DescriptorRangeType type = parameter.table.ranges[0].type;
    if (type == DescriptorRangeType::Sampler) {
        return &SamplerTableMapping;
    }
    // Range types are compared by value: those below Sampler are views. One above it is unknown
    // and gets no mapping, so SetDescriptorTable writes nothing for such a table.
    return type < DescriptorRangeType::Sampler ? &ViewTableMapping : nullptr;
}

/// What the command list writes at a parameter's offset.
uint64_t ArgumentBytes(const RootParameter& parameter)
{
    switch (parameter.type) {
    case RootParameterType::Constants: return uint64_t{parameter.constants.valueCount} * sizeof(uint32_t);
    case RootParameterType::DescriptorTable: return sizeof(uint32_t);
    default: return sizeof(uint64_t);
    }
}

} // namespace

RootSignature::RootSignature(const ShaderCompiler& compiler, StaticSamplerTable& staticSamplers,
                             RootSignatureContents contents)
    : compiler_(compiler), contents_(std::move(contents)), parameterOffsets_(Parameters().size())
{
    for (const RootParameter& parameter : Parameters()) {
        tableMappings_.push_back(TableMappingOf(parameter));
        // Constants can claim 4 GiB, with 0x40000000 values for example. The size then stops at
        // UINT32_MAX instead of wrapping to 0, and BuildLayout refuses it, since MostArgumentBytes
        // is smaller.
        argumentBytes_.push_back(Low32(std::min<uint64_t>(ArgumentBytes(parameter), UINT32_MAX)));
    }
    for (const StaticSampler& sampler : contents_.StaticSamplers()) {
        const uint32_t address = Low32(staticSamplers.FindOrAdd(sampler));
        staticSamplerValues_.push_back(compiler.MapDescriptorTableValue(address, StaticSamplerMapping));
    }
    BuildLayout();
}

void RootSignature::MoveArguments(std::span<const uint64_t> offsets, uint64_t rootArgumentSize) const
{
    // The layout may have come out of the shader cache, and the command lists write every argument through it.
    Require(rootArgumentSize <= KernelDescriptorRecord::MostCrossThreadBytes);
    // Offsets beyond the number that this signature keeps are ignored.
    const std::span<const uint64_t> moved = offsets.first(std::min(offsets.size(), parameterOffsets_.size()));
    const std::span<const RootParameter> parameters = Parameters();
    for (size_t index = 0; index < std::min(moved.size(), parameters.size()); ++index) {
        // Comparing the offset first keeps the subtraction from wrapping. In a block of 64 bytes,
        // an 8-byte address may start at 56 but not at 60.
        Require(moved[index] <= rootArgumentSize &&
                ArgumentBytes(parameters[index]) <= rootArgumentSize - moved[index]);
    }
    // Nothing is written until every check has passed, so a refused layout leaves the earlier
    // offsets and size in force.
    std::ranges::copy(moved, parameterOffsets_.begin());
    rootArgumentSize_ = rootArgumentSize;
}

void RootSignature::BuildLayout()
{
    if (Parameters().empty()) {
        // There is nothing for the compiler to place, but Layout() dereferences layout_, so an
        // empty layout is adopted.
        layout_ = compiler_.Adopt<Zxsc::ReleaseRootSignatureLayout>(RootSignatureLayout{});
        return;
    }
    const RootSignatureDesc desc = contents_.Desc();
    layout_ = compiler_.CreateRootSignatureLayout({
        .desc = &desc,
        .staticSamplerValues = HasStaticSamplers() ? staticSamplerValues_.data() : nullptr,
        .noStaticSamplers = !HasStaticSamplers(),
    });
    rootArgumentSize_ = layout_->rootArgumentSize;
    // Without a list the zeros from construction stay. With one, the offsets that the compiler
    // added follow those of the parameters.
    if (const uint64_t* offsets = layout_->offsets) {
        parameterOffsets_.assign(offsets, offsets + desc.parameterCount + layout_->extraOffsetCount);
    }
    // Command lists place the block whole and write every argument where the layout says, without asking again.
    Require(rootArgumentSize_ <= MostArgumentBytes);
    for (size_t index = 0; index < argumentBytes_.size(); ++index) {
        Require(RangeWithin(parameterOffsets_[index], argumentBytes_[index], rootArgumentSize_));
    }
}

} // namespace NUVRA
