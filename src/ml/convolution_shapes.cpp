/*
 * Decides whether a convolution is one of those listed for the GEMM-like or the GEMM-based kernel.
 * A descriptor is reduced to a key, the key is hashed word by word, and the hash is looked up in a
 * ConvolutionShapeLists. The stored lists hold hashes, not shapes, so the choice and order of the
 * words in a key must match those that the lists were made with, or lookups miss.
 */
#include "ml/convolution_shapes.h"

#include "base/word_mixer.h"

#include <velna/adapter_record.h>

#include <algorithm>

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

template <size_t Count>
void AddAll(WordMixer& mixer, const std::array<uint64_t, Count>& values)
{
    for (const uint64_t value : values) {
        mixer.Add64(value);
    }
}

std::array<uint64_t, 4> SizesOf(const MetaCommandTensorDesc& tensor)
{
    return {tensor.size[N], tensor.size[C], tensor.size[H], tensor.size[W]};
}

} // namespace

uint64_t GemmLikeShapeKey::Hash() const
{
    // Each group of sizes has room for a fifth dimension, and each pair for a third axis.
    WordMixer mixer;
    AddAll(mixer, input);
    mixer.Add64(0);
    AddAll(mixer, output);
    mixer.Add64(0).Add64(dataType).Add64(withoutBias);
    AddAll(mixer, filter);
    mixer.Add64(0);
    AddAll(mixer, stride);
    mixer.Add64(0);
    AddAll(mixer, padding);
    return mixer.Add64(0).Value();
}

uint64_t GemmBasedShapeKey::Hash() const
{
    WordMixer mixer;
    mixer.Add64(product).Add64(revision).Add64(dimensionCount);
    AddAll(mixer, input);
    mixer.Add64(outputFeatures);
    AddAll(mixer, filter);
    AddAll(mixer, stride);
    AddAll(mixer, dilation);
    AddAll(mixer, startPadding);
    return mixer.Add64(dataType).Value();
}

// Product 1210 is looked up under 33, so it shares the entries of that product.
uint32_t TuningProduct(const PlatformBlock& platform)
{
    constexpr uint32_t Untuned = 1210;
    constexpr uint32_t Closest = 33;
    return platform.product == Untuned ? Closest : platform.product;
}

int32_t TuningRevision(const PlatformBlock& platform)
{
    constexpr uint32_t TunedByRevision = 12;
    return platform.displayGeneration == TunedByRevision ? platform.revision : 0;
}

uint64_t GemmLikeShapeHash(const ConvolutionDesc& desc)
{
    const ConvolutionAttributes& attributes = desc.attributes;
    // Start and end are summed, so padding of 1 and 1 hashes like 0 and 2. The GEMM-based key
    // below takes the start alone.
    const auto padding = [&](size_t axis) { return attributes.startPadding[axis] + attributes.endPadding[axis]; };
    return GemmLikeShapeKey{
        .input = SizesOf(desc.inputDesc),
        .output = SizesOf(desc.outputDesc),
        .dataType = static_cast<uint64_t>(desc.inputDesc.dataType),
        .withoutBias = desc.biasDesc.isNull,
        .filter = SizesOf(desc.filterDesc),
        .stride = {attributes.stride[Y], attributes.stride[X]},
        .padding = {padding(Y), padding(X)},
    }
        .Hash();
}

// The input's data type does not enter the key: a Float16 convolution gets the same hash as a
// Float32 one of its shape.
uint64_t GemmBasedShapeHash(const ConvolutionDesc& desc, const PlatformBlock& platform)
{
    const TensorExtents& input = desc.inputDesc.size;
    const ConvolutionAttributes& attributes = desc.attributes;
    // Only Float32 convolutions were measured.
    return GemmBasedShapeKey{
        .product = TuningProduct(platform),
        .revision = static_cast<uint64_t>(int64_t{TuningRevision(platform)}),
        .dimensionCount = desc.inputDesc.dimensionCount,
        .input = {input[C], input[H], input[W]},
        .outputFeatures = desc.outputDesc.size[C],
        .filter = {desc.filterDesc.size[H], desc.filterDesc.size[W]},
        .stride = {attributes.stride[Y], attributes.stride[X]},
        .dilation = {attributes.dilation[Y], attributes.dilation[X]},
        .startPadding = {attributes.startPadding[Y], attributes.startPadding[X]},
        .dataType = 0,
    }
        .Hash();
}

bool ConvolutionShapeLists::PrefersGemmLike(const ConvolutionDesc& desc) const
{
    // An entry may name another kernel, so finding the hash is not enough. With duplicate hashes
    // the first entry decides.
    const auto found = std::ranges::find(gemmLike, GemmLikeShapeHash(desc), &TunedShape::hash);
    return found != gemmLike.end() && found->kernel == TunedKernel::GemmLike;
}

bool ConvolutionShapeLists::PrefersGemmBased(const ConvolutionDesc& desc, const PlatformBlock& platform) const
{
    // Here being listed is the whole answer; an empty list gives false.
    return std::ranges::find(gemmBased, GemmBasedShapeHash(desc, platform)) != gemmBased.end();
}

} // namespace NUVRA
