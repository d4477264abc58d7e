/*
 * Makes an owned copy of a root signature description, bringing either version to the newer form,
 * and hashes it in two ways. Both constructors go through Copy, which gathers the ranges of all
 * tables in one vector, points each table at its own part and checks the table once its ranges are
 * there. HashDescription covers visibility, and data flags if the source version had them, but not
 * the signature's own flags. HashBindings does the reverse: it mixes in the signature's flags and
 * leaves out visibility and data flags.
 */
#include "pipelines/root_signature_contents.h"

#include "base/align.h"
#include "base/city_hash.h"
#include "base/exception.h"
#include "base/word_mixer.h"
#include "resources/descriptor_heap.h"

namespace NUVRA {
namespace {

using enum RootParameterType;

template <class Table>
auto RangesOf(const Table& table)
{
    return RequiredArray(table.ranges, table.rangeCount);
}

DescriptorRange Newest(const DescriptorRangeV1& range)
{
    // The older form has no data flags, so 0 fills the field. hasDataFlags_ keeps that 0 out of
    // the description's hash.
    return {range.type, range.descriptorCount, range.baseShaderRegister, range.registerSpace, 0, range.offsetInTable};
}

RootDescriptor Newest(const RootDescriptorV1& descriptor)
{
    return {descriptor.shaderRegister, descriptor.registerSpace, 0};
}

// Takes values that need no conversion. For the older types the overloads above are preferred to
// this template, so Copy can call Newest without knowing which version it reads.
template <class T>
const T& Newest(const T& value)
{
    return value;
}

/// Collects the words that a description's hash is taken over.
struct DescriptionWords {
    template <class... Values>
    void Add(Values... values)
    {
        (words.push_back(static_cast<uint32_t>(values)), ...);
    }

    void AddDataFlags(uint32_t flags)
    {
        // Without data flags the word is left out, not added as 0, so the two versions of one
        // description give word lists of different lengths.
        if (hasDataFlags) {
            Add(flags);
        }
    }

    void AddTable(const RootDescriptorTable& table)
    {
        // An empty table adds no words of its own, so only its type and visibility count.
        if (table.rangeCount != 0) {
            Add(table.rangeCount);
        }
        for (const DescriptorRange& range : RangesOf(table)) {
            Add(range.type, range.descriptorCount, range.baseShaderRegister, range.registerSpace);
            AddDataFlags(range.flags);
            Add(range.offsetInTable);
        }
    }

    void AddParameter(const RootParameter& parameter)
    {
        Add(parameter.type, parameter.visibility);
        if (parameter.type == DescriptorTable) {
            AddTable(parameter.table);
        } else if (parameter.type == Constants) {
            Add(parameter.constants.shaderRegister, parameter.constants.registerSpace, parameter.constants.valueCount);
        } else {
            Add(parameter.descriptor.shaderRegister, parameter.descriptor.registerSpace);
            AddDataFlags(parameter.descriptor.flags);
        }
    }

    void AddSampler(const StaticSampler& sampler)
    {
        // Taken as raw words, so members count by their bits: 0.0 and -0.0 would give different
        // hashes.
        const auto members = Load<std::array<uint32_t, sizeof sampler / sizeof(uint32_t)>>(&sampler);
        words.insert(words.end(), members.begin(), members.end());
    }

    bool hasDataFlags;
    std::vector<uint32_t> words;
};

/// The offset of a range that follows the one before it, and the count of a range that runs to the end of the heap.
constexpr uint32_t AppendedRange = UINT32_MAX;
constexpr uint32_t UnboundedRange = UINT32_MAX;

/// A sampler heap keeps its storage size, and binds it, in 32 bits, header included.
constexpr uint64_t MaxSamplerDescriptors = (UINT32_MAX - sizeof(SamplerState)) / sizeof(SamplerState);

/// Fails with E_INVALIDARG for a table that no heap can hold, or a range whose registers run past the last one. The
/// compiler would otherwise be asked to lay out every descriptor of it.
void CheckTable(const RootDescriptorTable& table)
{
    // Where the range before ended, in 64 bits so that the sums below cannot wrap. It starts at 0
    // for a first range that is appended.
    uint64_t end = 0;
    for (const DescriptorRange& range : RangesOf(table)) {
        const uint64_t limit = range.type == DescriptorRangeType::Sampler ? MaxSamplerDescriptors : MaxViewDescriptors;
        // With 4 descriptors appended, then 2 at offset 10, then 3 appended, the ranges start at
        // 0, 10 and 12.
        const uint64_t start = range.offsetInTable == AppendedRange ? end : range.offsetInTable;
        if (range.descriptorCount == UnboundedRange) {
            // A range without a bound needs room for at least one descriptor. It moves the end to
            // the limit, so a later appended range with descriptors in it is refused.
            Require(start < limit);
            end = limit;
            continue;
        }
        Require(RangeWithin(start, range.descriptorCount, limit));
        // The sum may reach 2^32, because UINT32_MAX is itself a register: base 0xFFFFFFFF passes
        // with a count of 1 and fails with 2.
        Require(uint64_t{range.baseShaderRegister} + range.descriptorCount <= uint64_t{UINT32_MAX} + 1);
        end = start + range.descriptorCount;
    }
}

template <class Binding>
void MixWithoutFlags(WordMixer& mixer, Binding binding)
{
    // The binding was passed by value, so the stored parameter keeps its flags.
    binding.flags = 0;
    mixer.HashBytes(BytesOf(binding));
}

} // namespace

RootSignatureContents::RootSignatureContents(const RootSignatureDescV1& desc) : flags_(desc.flags), hasDataFlags_(false)
{
    Copy(desc);
}

RootSignatureContents::RootSignatureContents(const RootSignatureDesc& desc) : flags_(desc.flags), hasDataFlags_(true)
{
    Copy(desc);
}

template <class SourceDesc>
void RootSignatureContents::Copy(const SourceDesc& desc)
{
    const auto sources = RequiredArray(desc.parameters, desc.parameterCount);
    size_t rangeCount = 0;
    for (const auto& source : sources) {
        rangeCount += source.type == DescriptorTable ? source.table.rangeCount : 0;
    }
    // Tables point into ranges_, so it must not reallocate while it fills. That is why the ranges
    // are counted first: growth on the way would leave the tables already copied with dangling
    // pointers.
    ranges_.reserve(rangeCount);
    parameters_.reserve(sources.size());

    for (const auto& source : sources) {
        RootParameter& parameter = parameters_.emplace_back();
        parameter.type = source.type;
        parameter.visibility = source.visibility;
        if (source.type == DescriptorTable) {
            // Taken before the ranges are pushed, this is where the table's first one will lie.
            // After a table of 3 ranges, the next table points at element 3.
            parameter.table = {source.table.rangeCount, ranges_.data() + ranges_.size()};
            for (const auto& range : RangesOf(source.table)) {
                ranges_.push_back(Newest(range));
            }
            // Has to follow the loop, since it reads the ranges through the pointer set above.
            CheckTable(parameter.table);
        } else if (source.type == Constants) {
            parameter.constants = source.constants;
        } else {
            parameter.descriptor = Newest(source.descriptor);
        }
    }

    const auto samplers = RequiredArray(desc.staticSamplers, desc.staticSamplerCount);
    staticSamplers_.assign(samplers.begin(), samplers.end());
}

// The result points into this object's vectors, so it must not outlive the object.
RootSignatureDesc RootSignatureContents::Desc() const
{
    return {Low32(parameters_.size()), parameters_.data(), Low32(staticSamplers_.size()), staticSamplers_.data(),
            flags_};
}

uint64_t RootSignatureContents::HashDescription() const
{
    DescriptionWords description{.hasDataFlags = hasDataFlags_};
    for (const RootParameter& parameter : parameters_) {
        description.AddParameter(parameter);
    }
    for (const StaticSampler& sampler : staticSamplers_) {
        description.AddSampler(sampler);
    }
    // A signature with neither parameters nor static samplers hashes to 0, whatever its flags are.
    return description.words.empty() ? 0 : CityHash64(std::as_bytes(std::span(description.words)));
}

uint64_t RootSignatureContents::HashBindings() const
{
    WordMixer mixer;
    for (const RootParameter& parameter : parameters_) {
        switch (parameter.type) {
        case DescriptorTable:
            for (const DescriptorRange& range : RangesOf(parameter.table)) {
                MixWithoutFlags(mixer, range);
            }
            break;
        case Constants: mixer.HashBytes(BytesOf(parameter.constants)); break;
        case ConstantBuffer:
        case ShaderResource:
        case UnorderedAccess: MixWithoutFlags(mixer, parameter.descriptor); break;
        }
    }
    // The samplers are mixed as raw bytes after all parameters, and the signature's flags come
    // last.
    return mixer.HashBytes(std::as_bytes(StaticSamplers())).Add(flags_).Value();
}

} // namespace NUVRA
