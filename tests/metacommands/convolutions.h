#pragma once

#include "harness.h"

#include <optional>

// Convolution descriptors for the tests, and the plain sum that their results are held against.

namespace NUVRA {

using TensorMaker = MetaCommandTensorDesc (*)(TensorDataType, TensorExtents);

/// A convolution by what matters to a test. Pairs are height first.
struct Layer {
    TensorDataType type = Float32;
    TensorExtents input;
    uint64_t filters;
    SpatialExtents window{3, 3};
    SpatialExtents stride{1, 1};
    SpatialExtents dilation{1, 1};
    SpatialExtents padding{};
    std::optional<SpatialExtents> endPadding; ///< When it differs from the start.
    TensorMaker inputLayout = Packed;
    TensorMaker filterLayout = Packed;
    TensorMaker outputLayout = Packed;
    TensorFlags filterFlags = TensorFlags::None;
    std::optional<TensorFlags> bias = TensorFlags::None;
    uint64_t biasStride = 1;
    MetaCommandActivationDesc activation = NoActivation;

    ConvolutionDesc Desc() const;
};

LegacyConvolutionDesc AsLegacy(const ConvolutionDesc& desc);

Values Convolve(const ConvolutionDesc& desc, const Values& input, const Values& filter, const Values* bias);

/// A convolution metacommand with a random filter and bias.
class TestConvolution : public TestMetaCommand {
public:
    explicit TestConvolution(const ConvolutionDesc& desc, const Guid& id = MetaCommandId::Convolution);

    /// Executes on a new random input and checks the output. Returns the launches.
    std::vector<SeenLaunch> ExecuteAndCheck();

    /// Initialises and executes, twice if the filter is constant. A tensor is spoilt once the driver should have a
    /// copy. Returns the launches of the first execution.
    std::vector<SeenLaunch> RunAndCheck();

private:
    ConvolutionDesc desc_;
    bool legacy_;
    Values filter_;
    std::optional<Values> bias_;
};

/// The entry names, with a '|' before each one that waits for the launches before it.
std::string Sequence(const std::vector<SeenLaunch>& launches);

} // namespace NUVRA
