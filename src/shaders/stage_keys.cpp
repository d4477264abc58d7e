/*
 * Hashes what the compile of a graphics stage depends on into 64-bit keys. `ComputeStageKey`
 * starts from the bytecode hash and adds up to four parts, for state, specialization list, linkage
 * and root signature, each hashed by a mixer of its own and kept in the stage's key block. The
 * linkage part reads the records of later stages, so these must be filled in before an earlier
 * stage's key is computed. Both key functions write into the input they are given, and the
 * bytecode hashes must already be there.
 */
#include "shaders/stage_keys.h"

#include "base/word_mixer.h"

namespace NUVRA {
namespace {

using Input = GraphicsCompileInput;

// Narrows each value to 32 bits and adds it. The fold over the comma operator runs left to right,
// so the order of the arguments is the order of the hash.
template <class... Words>
void AddWords(WordMixer& mixer, Words... words)
{
    (mixer.Add(static_cast<uint32_t>(words)), ...);
}

/// The bytes of an array in a packed record, which no typed pointer may refer to.
ByteSpan PackedBytes(const void* array, size_t size)
{
    return {static_cast<const std::byte*>(array), size};
}

bool HasHandle(const Input& input, GraphicsStage stage)
{
    return input.stageHandles[IndexOf(stage)].value != 0;
}

void AddViews(WordMixer& mixer, const Input& input)
{
    AddWords(mixer, input.outputStorageScale, input.viewCount, input.viewFlags);
    // Covers just the views in use. Their count has been added already, ahead of their contents.
    for (const ViewInstanceLocation& view : std::span(input.viewLocations, input.viewCount)) {
        AddWords(mixer, view.renderTargetArrayIndex, view.viewportArrayIndex);
    }
}

void AddPixelState(WordMixer& mixer, const Input& input)
{
    // The loop below takes references to the targets, which it can do in this local copy but not
    // in a packed record.
    const BlendDesc blend = input.blend;
    AddWords(mixer, input.rasterizer.forcedSampleCount, input.rasterizer.antialiasedLineEnable,
             blend.alphaToCoverageEnable, blend.independentBlendEnable);
    // Slots past `renderTargetCount` stay out of the key, so leftovers in them cannot split
    // pipelines that are otherwise equal. The count must not exceed the length of the array.
    for (const RenderTargetBlendDesc& target : std::span(blend.targets).first(input.renderTargetCount)) {
        AddWords(mixer, target.blendEnable, target.logicOpEnable, target.srcBlend, target.destBlend, target.blendOp,
                 target.srcBlendAlpha, target.destBlendAlpha, target.blendOpAlpha, target.logicOp, target.writeMask);
    }
    AddWords(mixer, input.renderTargetCount, input.sampleDesc.count, input.outputStorageScale);
    for (uint32_t i = 0; i < input.renderTargetCount; ++i) {
        AddWords(mixer, input.renderTargetComponents[i], input.blendClasses[i], input.outputMasks[i],
                 input.reservedOutputMasks[i]);
    }
    const GraphicsCompileFlags flags = input.flags;
    AddWords(mixer, input.forcedPixelSimdWidth, input.reservedPixelWidth, flags.reservedPixelOption,
             flags.alphaToCoverage, flags.singleSource, flags.plainTargets, flags.extensionOption,
             flags.allSamplesEnabled, flags.stencilOnly, flags.pixelMode, flags.reservedPixelTuning,
             flags.reservedPixelLimits, flags.reservedPixelHint, flags.linkStages);
}

uint64_t StatePart(const Input& input, GraphicsStage stage)
{
    WordMixer mixer;
    switch (stage) {
    case GraphicsStage::Vertex:
        AddWords(mixer, input.flags.alternativePartition, input.flags.reservedVertexOption, input.flags.vertexMode);
        AddViews(mixer, input);
        break;
    // The cast through a signed type gives a negative scale a defined word: -1 is hashed as
    // 0xFFFFFFFF.
    case GraphicsStage::Hull: AddWords(mixer, input.outputStorageScale, static_cast<int64_t>(input.hullScale)); break;
    case GraphicsStage::Domain:
    case GraphicsStage::Geometry: AddViews(mixer, input); break;
    case GraphicsStage::Pixel: AddPixelState(mixer, input); break;
    }
    return mixer.Value();
}

/// Calls `visit(linkage, present)` for the stages after `stage`, nearest first. The linkage may be null.
template <class Visit>
void ForEachLaterStage(const Input& input, GraphicsStage stage, Visit visit)
{
    // Relies on the enumerators standing in pipeline order: for the domain stage, only geometry
    // and pixel pass the test. A stage counts as present if it has a handle or the input says to
    // assume it.
    const auto later = [&](GraphicsStage other, const auto* linkage, bool assumed) {
        if (other > stage) {
            visit(linkage, assumed || HasHandle(input, other));
        }
    };
    later(GraphicsStage::Hull, input.hullLinkage, input.assumedStages.hull);
    later(GraphicsStage::Domain, input.domainLinkage, input.assumedStages.domain);
    // The geometry record wraps the common stage record, so it is tested for null before the
    // address of its member is taken.
    later(GraphicsStage::Geometry, input.geometryLinkage ? &input.geometryLinkage->stage : nullptr,
          input.assumedStages.geometry);
    later(GraphicsStage::Pixel, input.pixelLinkage, false);
}

/// The output words of all later stages, then the input maps of those up to the first one that is present.
void AddLaterStages(WordMixer& mixer, const Input& input, GraphicsStage stage)
{
    // The 1 in front marks that a word follows, so an output word of zero still differs from
    // having none.
    ForEachLaterStage(input, stage, [&](const auto* linkage, bool) {
        if (linkage != nullptr && linkage->hasOutputWord) {
            AddWords(mixer, 1, linkage->outputWord);
        }
    });
    // The flag is updated after the map is hashed, so the first present stage still contributes
    // its own. For a vertex shader followed directly by a geometry shader, the geometry map counts
    // and the pixel map does not.
    bool reachedConsumer = false;
    ForEachLaterStage(input, stage, [&](const auto* linkage, bool present) {
        if (!reachedConsumer && linkage != nullptr && linkage->hasInputMap) {
            mixer.HashBytes(PackedBytes(linkage->inputMap, sizeof linkage->inputMap));
        }
        reachedConsumer |= present;
    });
}

void AddGeometryLto(WordMixer& mixer, const GeometryLtoRecord* record)
{
    if (record != nullptr && record->hasConstantOutputs) {
        mixer.HashBytes(PackedBytes(record->constantOutputs, sizeof record->constantOutputs));
    }
    if (record != nullptr && record->hasOutputMap) {
        mixer.HashBytes(PackedBytes(record->outputMap, sizeof record->outputMap));
    }
}

uint64_t LinkagePart(const Input& input, GraphicsStage stage)
{
    WordMixer mixer;
    AddLaterStages(mixer, input, stage);
    const uint8_t geometryReplicates = input.geometryLinkage != nullptr ? input.geometryLinkage->replicatesViews : 0;
    switch (stage) {
    // The word is 1 only if there is no domain handle and no geometry stage that replicates views.
    // A missing geometry linkage counts as not replicating.
    case GraphicsStage::Vertex: AddWords(mixer, !geometryReplicates && !HasHandle(input, GraphicsStage::Domain)); break;
    case GraphicsStage::Hull: break;
    case GraphicsStage::Domain: AddWords(mixer, geometryReplicates ^ 1); break;
    case GraphicsStage::Geometry: AddGeometryLto(mixer, input.geometryLto); break;
    case GraphicsStage::Pixel:
        // The pixel stage takes the record into account only when there is a geometry handle,
        // while the geometry stage above uses it without that test.
        AddGeometryLto(mixer, HasHandle(input, GraphicsStage::Geometry) ? input.geometryLto : nullptr);
        break;
    }
    return mixer.Value();
}

uint64_t ListPart(const Input& input, GraphicsStage stage)
{
    WordMixer mixer;
    // Only the first of the stage's lists is hashed. A null list adds nothing, but a list with a
    // pointer and no elements still adds its count of zero.
    if (const SpecializationList list = input.stageLists[IndexOf(stage)][0]; list.data != nullptr) {
        mixer.Add(list.count).HashBytes(std::as_bytes(std::span(list.data, list.count)));
    }
    return mixer.Value();
}

/// A mixer that has absorbed the value, unless that is zero.
WordMixer StartWith(uint64_t value)
{
    return value != 0 ? WordMixer().Add64(value) : WordMixer();
}

uint64_t RootSignaturePart(const Input& input, GraphicsStage stage)
{
    const RootSignatureLayout* layout = input.rootSignatureLayout;
    // A missing layout and a layout whose key for this stage is zero give the same, empty part.
    return StartWith(layout != nullptr ? layout->stageKeys[IndexOf(stage)] : 0).Value();
}

} // namespace

// Returns a reference into the input, so writes through it land there. The order of the array has
// to match `IndexOf`.
StageKeyBlock& KeyBlockOf(Input& input, GraphicsStage stage)
{
    return *std::array{&input.vertexKey, &input.hullKey, &input.domainKey, &input.geometryKey,
                       &input.pixelKey}[IndexOf(stage)];
}

uint64_t ComputeStageKey(Input& input, GraphicsStage stage)
{
    StageKeyBlock& block = KeyBlockOf(input, stage);
    // Unlike the three parts below, the state part is stored and added to the key even if its
    // mixer has absorbed nothing.
    block.statePart = StatePart(input, stage);
    WordMixer key = StartWith(block.bytecodeHash).Add64(block.statePart);

    // An empty part is left out of the key, and its place in the block keeps what it held.
    const auto fold = [&](uint64_t part, uint64_t previous) {
        if (part == WordMixer::Empty) {
            return previous;
        }
        key.Add64(part);
        return part;
    };
    // Each call passes the field's current value as the fallback and extends `key` as a side
    // effect, so these three statements cannot be reordered without changing the result.
    block.listPart = fold(ListPart(input, stage), block.listPart);
    block.linkagePart = fold(LinkagePart(input, stage), block.linkagePart);
    block.rootSignaturePart = fold(RootSignaturePart(input, stage), block.rootSignaturePart);
    block.key = key.Value();
    return key.Value();
}

uint64_t ComputeGsLtoKey(Input& input)
{
    // Covers the geometry bytecode hash and the stream-output flag alone, not the state or linkage
    // of the stage.
    input.geometryLtoKey = StartWith(input.geometryKey.bytecodeHash).Add64(input.flags.streamOutput).Value();
    return input.geometryLtoKey;
}

} // namespace NUVRA
