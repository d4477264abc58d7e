/*
 * Lays out a root signature's arguments and maps descriptor values. One pass over the parameters
 * gives each its offset, mixes it into a digest and lists the registers it binds. The offsets and
 * bindings then move into an output that lives until the layout is released, and the digest yields
 * a key for each stage.
 */
#include "sim/zxsc/root_layout.h"

#include "base/align.h"
#include "sim/common/violation.h"
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/outputs.h"

#include <velna/root_signature_desc.h>

#include <algorithm>

namespace NUVRA::sim::zxsc {
namespace {

void MixParameter(Digest& digest, const RootParameter& parameter)
{
    digest.Mix(parameter.type, parameter.visibility);
    switch (parameter.type) {
    case RootParameterType::DescriptorTable:
        // The ranges are mixed by content. Mixing the table itself would take in their address,
        // and equal signatures would get different keys.
        digest.Add(std::as_bytes(std::span(parameter.table.ranges, parameter.table.rangeCount)));
        break;
    case RootParameterType::Constants: digest.Mix(parameter.constants); break;
    default: digest.Mix(parameter.descriptor); break;
    }
}

constexpr uint32_t RegisterKind(DescriptorRangeType type)
{
    switch (type) {
    case DescriptorRangeType::ShaderResource: return 't';
    case DescriptorRangeType::UnorderedAccess: return 'u';
    case DescriptorRangeType::ConstantBuffer: return 'b';
    default: return 's';
    }
}

constexpr uint32_t RegisterKind(RootParameterType type)
{
    // Root constants share the 'b' registers with constant buffers. Descriptor tables do not get
    // here, as AddBindings() takes the kind from their ranges.
    switch (type) {
    case RootParameterType::ShaderResource: return 't';
    case RootParameterType::UnorderedAccess: return 'u';
    default: return 'b';
    }
}

/// The offset of a range that follows the one before it.
constexpr uint32_t AppendedRange = ~0u;

/// The registers that a parameter binds, for the built-in shaders, which find their resources by register.
void AddBindings(std::vector<RootBinding>& bindings, const RootParameter& parameter, uint64_t offset)
{
    using Kind = RootBinding::Kind;
    if (parameter.type != RootParameterType::DescriptorTable) {
        const bool constants = parameter.type == RootParameterType::Constants;
        const uint32_t slot = constants ? parameter.constants.shaderRegister : parameter.descriptor.shaderRegister;
        bindings.push_back({{RegisterKind(parameter.type), slot},
                            constants ? Kind::Constants : Kind::Descriptor,
                            static_cast<uint32_t>(offset)});
        return;
    }
    // Numbering runs on across tables: after a table with 3 descriptors, the next one starts at 3.
    // The entries are counted by kind because root constants and descriptors are in the same list.
    const auto entries = static_cast<uint32_t>(std::ranges::count(bindings, Kind::TableEntry, &RootBinding::kind));
    uint32_t next = entries;
    uint32_t inTable = 0;
    for (const DescriptorRange& range : std::span(parameter.table.ranges, parameter.table.rangeCount)) {
        // An appended range goes on from the last place used. Two descriptors at 0, one at offset
        // 5 and one appended get places 0, 1, 5 and 6, while `next` counts on without the gap.
        inTable = range.offsetInTable != AppendedRange ? range.offsetInTable : inTable;
        // A range with a count of ~0u binds nothing and advances neither counter.
        for (uint32_t i = 0; i < range.descriptorCount && range.descriptorCount != ~0u; ++i) {
            bindings.push_back({{RegisterKind(range.type), range.baseShaderRegister + i},
                                Kind::TableEntry,
                                next++,
                                static_cast<uint32_t>(offset),
                                inTable++});
        }
    }
}

void CreateLayout(Zxsc::Instance, const RootSignatureLayoutInput* input, RootSignatureLayout* layout)
{
    const RootSignatureDesc& desc = *input->desc;
    // With no static samplers the values may be null. The noted list is then empty, since both
    // ends of the copied span are the same null pointer.
    if (desc.staticSamplerCount != 0 && (input->noStaticSamplers || input->staticSamplerValues == nullptr)) {
        Violation("a root signature's static samplers came without their values");
        return;
    }

    Note([&](CompilerProbe& probe) {
        probe.staticSamplerValues.assign(input->staticSamplerValues,
                                         input->staticSamplerValues + desc.staticSamplerCount);
    });

    std::vector<uint64_t> offsets;
    std::vector<RootBinding> bindings;
    uint64_t size = 0;
    Digest digest;
    for (const RootParameter& parameter : std::span(desc.parameters, desc.parameterCount)) {
        const bool constants = parameter.type == RootParameterType::Constants;
        // Only constants may start off a multiple of eight. Three constant values, a descriptor
        // and one more value get offsets 0, 16 and 24, and the block's size is 28, not rounded up.
        offsets.push_back(constants ? size : AlignUp(size, sizeof(uint64_t)));
        size = offsets.back() + (constants ? parameter.constants.valueCount * sizeof(uint32_t) : sizeof(uint64_t));
        MixParameter(digest, parameter);
        AddBindings(bindings, parameter, offsets.back());
    }

    Output& output = Output::Create(Zxsc::ReleaseRootSignatureLayout::Index);
    output.rootBindings = std::move(bindings);
    layout->handle = output.Handle();
    layout->offsets = output.Keep(offsets).data;
    // This size is in bytes, so three parameters give 24. Without parameters it is zero and the
    // offsets are null.
    layout->offsetsSize = offsets.size() * sizeof(uint64_t);
    layout->rootArgumentSize = size;
    // Each stage is mixed on top of the ones before it, so a key depends on all parameters and on
    // the order of this loop.
    for (size_t stage = 0; stage < 5; ++stage) {
        layout->stageKeys[stage] = digest.Mix(stage).Value();
    }
}

void ReleaseLayout(RootSignatureLayout* layout, uint32_t entry)
{
    Output::Release(layout->handle.value, entry);
}

uint32_t MapValue(Zxsc::Instance, uint32_t value, const DescriptorMapping* mapping)
{
    // A value of 0x100 stays 0x100 for a mapping with `table` 1 and `samplers` 0, and becomes
    // 0x103 with `table` 0 and `samplers` 1.
    return MappedDescriptorValue(value, *mapping);
}

} // namespace

void FillRootLayoutEntries(Zxsc::Table& table)
{
    SetCreating<Zxsc::CreateRootSignatureLayout, CreateLayout>(table);
    SetReleasing<Zxsc::ReleaseRootSignatureLayout, ReleaseLayout>(table);
    SetCreating<Zxsc::MapDescriptorTableValue, MapValue>(table);
}

} // namespace NUVRA::sim::zxsc
