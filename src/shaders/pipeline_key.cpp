#include "shaders/pipeline_key.h"

#include "base/bytes.h"
#include "base/city_hash.h"
#include "platform/adapter_context.h"
#include "shaders/shader.h"
#include "shaders/stream_output.h"

#include <vector>

namespace NUVRA {
namespace {

/// The hashes are taken over 32-bit words; a 64-bit value is two of them, the low one first.
class Words {
public:
    void Add(uint32_t word) { words_.push_back(word); }
    void Add64(uint64_t value)
    {
        Add(Low32(value));
        Add(High32(value));
    }
    template <class T>
    void AddEach(const T& values)
    {
        for (const auto value : values) {
            Add(static_cast<uint32_t>(value));
        }
    }

    ByteSpan Bytes() const { return std::as_bytes(std::span(words_)); }
    size_t Count() const { return words_.size(); }

private:
    std::vector<uint32_t> words_;
};

/// The stored size of the five stage records, which the key has always begun with.
constexpr uint32_t StageRecordsSize = 3903;

/// The lists of a pipeline variant, in the order in which they are hashed.
constexpr std::array ListOrder{4, 0, 3, 1, 2};

} // namespace

uint32_t HashStreamOutput(const StreamOutput& streamOutput)
{
    Words words;
    words.Add(Low32(streamOutput.entries.size()));
    for (const StreamOutputEntry& entry : streamOutput.entries) {
        words.AddEach(std::array{entry.stream, entry.outputSlot, entry.registerIndex, uint32_t{entry.registerMask}});
    }
    words.Add(Low32(streamOutput.strides.size()));
    words.AddEach(streamOutput.strides);
    words.Add(streamOutput.rasterizedStream);
    return CityHash32(words.Bytes());
}

uint64_t HashElementLists(const GraphicsCompileInput& input)
{
    std::vector<std::byte> bytes;
    for (const int stage : ListOrder) {
        const SpecializationList& list = input.stageLists[stage][0];
        if (list.count != 0) {
            const ByteSpan elements = std::as_bytes(std::span(list.data, list.count));
            bytes.insert(bytes.end(), elements.begin(), elements.end());
        }
    }
    return bytes.empty() ? 0 : CityHash64(bytes);
}

uint32_t HashCompileState(const WholePipelineCompileInput& input)
{
    const GraphicsCompileInput& common = input.common;
    Words words;
    words.AddEach(common.renderTargetComponents);
    words.AddEach(common.outputMasks);
    words.AddEach(common.reservedOutputMasks);
    words.Add(input.stencilReadMask);
    words.Add(input.stencilWriteMask);
    words.AddEach(input.blendClasses);
    words.Add(common.viewCount);
    words.Add(Low32(common.viewFlags));
    if ((common.viewFlags & 1) != 0 && common.viewCount != 0) {
        for (const ViewInstanceLocation& location : std::span(common.viewLocations, common.viewCount)) {
            words.Add(location.viewportArrayIndex);
            words.Add(location.renderTargetArrayIndex);
        }
    }
    words.Add(input.rasterizerWord);
    words.Add(input.sampleCount);
    words.Add(common.outputStorageScale);
    words.Add(Low32(Load<uint64_t>(&common.flags)));
    if (const uint64_t lists = HashElementLists(common); lists != 0) {
        words.Add64(lists);
    }
    return CityHash32(words.Bytes());
}

uint64_t ComputePipelineKey(const GraphicsCompileDesc& desc, const WholePipelineCompileInput& input,
                            const AdapterContext& adapter, std::optional<uint64_t> rootSignatureHash)
{
    Words words;
    words.Add(StageRecordsSize);
    words.Add64(adapter.cacheKeyWords[0]);
    words.Add64(adapter.cacheKeyWords[1]);
    const auto addShader = [&](const Shader* shader) {
        if (shader != nullptr && shader->HasBytecode()) {
            words.Add64(shader->BytecodeHash());
        }
    };
    addShader(desc.shaders.vertex);
    addShader(desc.shaders.hull);
    addShader(desc.shaders.domain);
    addShader(desc.shaders.geometry);
    if (const StreamOutput* streamOutput = desc.shaders.geometry ? desc.shaders.geometry->StreamOutputs() : nullptr;
        streamOutput && (!streamOutput->entries.empty() || !streamOutput->strides.empty())) {
        words.Add(HashStreamOutput(*streamOutput));
    }
    addShader(desc.shaders.pixel);
    addShader(desc.shaders.amplification);
    addShader(desc.shaders.mesh);
    words.Add(HashCompileState(input));
    if (rootSignatureHash) {
        words.Add64(*rootSignatureHash);
    }
    return CityHash64(words.Bytes());
}

} // namespace NUVRA
