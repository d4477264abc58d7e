#include "convolutions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace NUVRA {
namespace {

/// Adds one weight's share to a whole output plane. The listed shapes are too large to go element by element.
void AddTap(const ConvolutionDesc& desc, const double* input, double weight, uint64_t tapY, uint64_t tapX, double* sums)
{
    const ConvolutionAttributes& a = desc.attributes;
    const uint64_t height = desc.inputDesc.size[2], width = desc.inputDesc.size[3];
    const uint64_t rows = desc.outputDesc.size[2], columns = desc.outputDesc.size[3];
    const uint64_t left = tapX * a.dilation[1] - a.startPadding[1], step = a.stride[1];
    for (uint64_t row = 0; row < rows; ++row) {
        const uint64_t y = row * a.stride[0] + tapY * a.dilation[0] - a.startPadding[0];
        for (uint64_t column = 0, x = left; y < height && column < columns; ++column, x += step) {
            sums[row * columns + column] += x < width ? weight * input[y * width + x] : 0;
        }
    }
}

/// The Winograd kernel rounds its weights to half, which costs up to 1% of the largest output.
void ExpectWinogradResult(const Values& actual, const Values& expected)
{
    const double largest = std::abs(std::ranges::max(expected.All(), {}, [](double x) { return std::abs(x); }));
    for (size_t i = 0; i < expected.All().size(); ++i) {
        ASSERT_NEAR(actual.All()[i], expected.All()[i], largest / 100) << "element " << i;
    }
}

} // namespace

ConvolutionDesc Layer::Desc() const
{
    const SpatialExtents end = endPadding.value_or(padding);
    const auto extent = [&](size_t axis) {
        return (padding[axis] + input[2 + axis] + end[axis] - (window[axis] - 1) * dilation[axis] - 1) / stride[axis] +
               1;
    };
    ConvolutionDesc desc{
        inputLayout(type, input),
        WithFlags(filterLayout(type, {filters, input[1], window[0], window[1]}), filterFlags),
        Absent<>,
        outputLayout(type, {input[0], filters, extent(0), extent(1)}),
        {ConvolutionMode::CrossCorrelation,
         ConvolutionDirection::Forward,
         type,
         stride,
         dilation,
         padding,
         end,
         2,
         {},
         1,
         activation},
    };
    if (bias) {
        desc.biasDesc = {WithFlags(Strided(type, {1, filters, 1, 1}, {0, biasStride, 0, 0}), *bias)};
    }
    return desc;
}

LegacyConvolutionDesc AsLegacy(const ConvolutionDesc& desc)
{
    return {AsLegacy(desc.inputDesc),
            AsLegacy(desc.filterDesc),
            {AsLegacy(desc.biasDesc.tensor), desc.biasDesc.isNull},
            AsLegacy(desc.outputDesc),
            desc.attributes};
}

Values Convolve(const ConvolutionDesc& desc, const Values& input, const Values& filter, const Values* bias)
{
    const TensorExtents& in = input.Size();
    Values output(desc.outputDesc.size);
    for (uint64_t n = 0; n < in[0]; ++n) {
        ForEachElement(filter.Size(), [&](uint64_t o, uint64_t c, uint64_t y, uint64_t x) {
            AddTap(desc, &input.All()[(n * in[1] + c) * in[2] * in[3]], filter(o, c, y, x), y, x, &output(n, o, 0, 0));
        });
    }
    ForEachElement(output.Size(), [&](auto... at) {
        output(at...) = Activate(desc.attributes.activation, output(at...) + (bias ? (*bias)(at...) : 0));
    });
    return output;
}

TestConvolution::TestConvolution(const ConvolutionDesc& desc, const Guid& id)
    : TestMetaCommand(id, id == MetaCommandId::Convolution ? BytesOf(desc) : BytesOf(AsLegacy(desc)), MlAdapter()),
      desc_(desc), legacy_(id != MetaCommandId::Convolution), filter_(UploadRandom("Filter", desc.filterDesc))
{
    if (desc.biasDesc.IsPresent()) {
        bias_ = UploadRandom("Bias", desc.biasDesc.tensor);
    }
}

std::vector<SeenLaunch> TestConvolution::ExecuteAndCheck()
{
    const Values expected = Convolve(desc_, UploadRandom("Input", desc_.inputDesc), filter_, bias_ ? &*bias_ : nullptr);
    Discard("Temporary");
    const std::vector<SeenLaunch> launches = Execute();
    const Values actual = Download("Output", desc_.outputDesc);
    if (launches.back().entry == "fused_winograd_conv_6x3") {
        ExpectWinogradResult(actual, expected);
    } else {
        ExpectNear(actual, expected, ToleranceOf(desc_.outputDesc.dataType));
    }
    return launches;
}

std::vector<SeenLaunch> TestConvolution::RunAndCheck()
{
    Initialize();
    if (bias_ && desc_.biasDesc.tensor.flags == TensorFlags::Managed) {
        Discard("Bias");
    }
    if (desc_.filterDesc.flags == TensorFlags::Managed && !legacy_) {
        Discard("Filter");
    }
    const std::vector<SeenLaunch> first = ExecuteAndCheck();
    if (desc_.filterDesc.flags != TensorFlags::None) {
        Discard("Filter");
        ExecuteAndCheck();
    }
    return first;
}

std::string Sequence(const std::vector<SeenLaunch>& launches)
{
    std::string text;
    for (const SeenLaunch& launch : launches) {
        text += (text.empty() ? "" : " ") + std::string(launch.synced ? "|" : "") + launch.entry;
    }
    return text;
}

} // namespace NUVRA
