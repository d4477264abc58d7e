#include "ml/winograd_params.h"

#include "data/winograd_params.cl.h"
#include "ml/convolution_kernels.h"
#include "ml/define_list.h"

namespace NUVRA {

using namespace Axis;

constinit const KernelSource WinogradParamsSource = BuiltInKernel<Embedded::WinogradParamsCl>("winograd_params");

WinogradActivation WinogradActivationOf(const MetaCommandActivationDesc& activation)
{
    using enum ActivationFunction;
    switch (ActivationTermOf(activation).function) {
    case Elu: return WinogradActivation::Elu;
    case HardSigmoid: return WinogradActivation::HardSigmoid;
    case Linear: return WinogradActivation::Linear;
    case ParameterizedRelu: return WinogradActivation::ParameterizedRelu;
    case Relu: return WinogradActivation::Relu;
    case ScaledTanh: return WinogradActivation::ScaledTanh;
    case Sigmoid: return WinogradActivation::Sigmoid;
    case Softsign: return WinogradActivation::Softsign;
    default: return WinogradActivation::None;
    }
}

WinogradParamsScalars FillWinogradParamsArguments(const ConvolutionDesc& desc, uint32_t outputOffset)
{
    const uint64_t groups = desc.attributes.groupCount;
    const TensorExtents& input = desc.inputDesc.size;
    const TensorExtents& output = desc.outputDesc.size;
    const WinogradActivation activation = WinogradActivationOf(desc.attributes.activation);
    const ActivationTerm term = activation == WinogradActivation::None
                                    ? ActivationTerm{}
                                    : WithoutUnusedParameters(ActivationTermOf(desc.attributes.activation));
    return {
        .inputDepth = Low32(groups == 1 ? AlignUp(input[C], 4) : input[C] / groups),
        .outputDepth = Low32(output[C] / groups),
        .outputWidth = Low32(output[W]),
        .inputFeatureSliceOffset = Low32(input[C]),
        .outputFeatureSliceOffset = Low32(output[N]),
        .outputOffset = outputOffset,
        .activation = activation,
        .activationA = term.m,
        .activationB = term.n,
    };
}

KernelSetup SetupWinogradParamsKernel(const ConvolutionDesc& desc, uint32_t outputOffset, KernelForm form)
{
    const TensorDataType type = desc.inputDesc.dataType;
    return {BinaryOrText(FindBinary(PrecompiledKernel::WinogradParams, type, form), WinogradParamsSource,
                         DefineList().DefineTypes({"OUTPUT_TYPE"}, type).Take()),
            ScalarWords(BytesOf(FillWinogradParamsArguments(desc, outputOffset)))};
}

} // namespace NUVRA
