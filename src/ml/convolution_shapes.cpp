#include "ml/convolution_shapes.h"

#include "base/word_mixer.h"

#include <velna/adapter_record.h>

#include <algorithm>

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

WordMixer& AddAll(WordMixer& mixer, std::initializer_list<uint64_t> values)
{
    for (const uint64_t value : values) {
        mixer.Add64(value);
    }
    return mixer;
}

/// The key has room for a fifth dimension.
void AddSizes(WordMixer& mixer, const MetaCommandTensorDesc& tensor)
{
    AddAll(mixer, {tensor.size[N], tensor.size[C], tensor.size[H], tensor.size[W], 0});
}

/// One product goes by the measurements of another.
uint64_t TuningProduct(const PlatformBlock& platform)
{
    constexpr uint32_t Untuned = 1210;
    constexpr uint32_t Closest = 33;
    return platform.product == Untuned ? Closest : platform.product;
}

/// The revisions of one generation were measured apart.
uint64_t TuningRevision(const PlatformBlock& platform)
{
    constexpr uint32_t TunedByRevision = 12;
    return platform.displayGeneration == TunedByRevision ? static_cast<uint64_t>(int64_t{platform.revision}) : 0;
}

} // namespace

uint64_t GemmLikeShapeHash(const ConvolutionDesc& desc)
{
    const ConvolutionAttributes& attributes = desc.attributes;
    const auto padding = [&](size_t axis) { return attributes.startPadding[axis] + attributes.endPadding[axis]; };
    WordMixer mixer;
    AddSizes(mixer, desc.inputDesc);
    AddSizes(mixer, desc.outputDesc);
    AddAll(mixer, {static_cast<uint64_t>(desc.inputDesc.dataType), desc.biasDesc.isNull});
    AddSizes(mixer, desc.filterDesc);
    return AddAll(mixer, {attributes.stride[Y], attributes.stride[X], 0, padding(Y), padding(X), 0}).Value();
}

uint64_t GemmBasedShapeHash(const ConvolutionDesc& desc, const PlatformBlock& platform)
{
    const TensorExtents& input = desc.inputDesc.size;
    WordMixer mixer;
    AddAll(mixer, {TuningProduct(platform), TuningRevision(platform), desc.inputDesc.dimensionCount});
    AddAll(mixer, {input[C], input[H], input[W], desc.outputDesc.size[C]});
    AddAll(mixer, {desc.filterDesc.size[H], desc.filterDesc.size[W]});
    for (const SpatialExtents& pair :
         {desc.attributes.stride, desc.attributes.dilation, desc.attributes.startPadding}) {
        AddAll(mixer, {pair[Y], pair[X]});
    }
    return mixer.Add64(0).Value();
}

bool ConvolutionShapeLists::PrefersGemmLike(const ConvolutionDesc& desc) const
{
    const auto found = std::ranges::find(gemmLike, GemmLikeShapeHash(desc), &TunedShape::hash);
    return found != gemmLike.end() && found->kernel == TunedKernel::GemmLike;
}

bool ConvolutionShapeLists::PrefersGemmBased(const ConvolutionDesc& desc, const PlatformBlock& platform) const
{
    return std::ranges::find(gemmBased, GemmBasedShapeHash(desc, platform)) != gemmBased.end();
}

} // namespace NUVRA
