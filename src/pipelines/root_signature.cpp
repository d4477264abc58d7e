#include "pipelines/root_signature.h"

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
    return type < DescriptorRangeType::Sampler ? &ViewTableMapping : nullptr;
}

} // namespace

RootSignature::RootSignature(const ShaderCompiler& compiler, StaticSamplerTable& staticSamplers,
                             RootSignatureContents contents)
    : compiler_(compiler), contents_(std::move(contents)), parameterOffsets_(Parameters().size())
{
    for (const RootParameter& parameter : Parameters()) {
        tableMappings_.push_back(TableMappingOf(parameter));
    }
    for (const StaticSampler& sampler : contents_.StaticSamplers()) {
        const uint32_t address = Low32(staticSamplers.FindOrAdd(sampler));
        staticSamplerValues_.push_back(compiler.MapDescriptorTableValue(address, StaticSamplerMapping));
    }
    BuildLayout();
}

void RootSignature::BuildLayout()
{
    if (Parameters().empty()) {
        layout_ = compiler_.Adopt<Zxsc::ReleaseRootSignatureLayout>(RootSignatureLayout{});
        return;
    }
    const RootSignatureDesc desc = contents_.Desc();
    layout_ = compiler_.CreateRootSignatureLayout({
        .desc = &desc,
        .staticSamplerValues = HasStaticSamplers() ? staticSamplerValues_.data() : nullptr,
        .noStaticSamplers = !HasStaticSamplers(),
    });
    if (const uint64_t* offsets = layout_->offsets) {
        parameterOffsets_.assign(offsets, offsets + desc.parameterCount + layout_->extraOffsetCount);
    }
}

} // namespace NUVRA
