#include "ml/activation.h"

namespace NUVRA {

std::string_view ActivationFunctionName(ActivationFunction function)
{
    using enum ActivationFunction;
    switch (function) {
    case Elu: return "ACTIVATION_FUNCTION_ELU";
    case HardSigmoid: return "ACTIVATION_FUNCTION_HARD_SIGMOID";
    case LeakyRelu: return "ACTIVATION_FUNCTION_LEAKY_RELU";
    case Linear: return "ACTIVATION_FUNCTION_LINEAR";
    case ParameterizedRelu: return "ACTIVATION_FUNCTION_PARAMETERIZED_RELU";
    case ParametricSoftplus: return "ACTIVATION_FUNCTION_PARAMETRIC_SOFTPLUS";
    case Relu: return "ACTIVATION_FUNCTION_RELU";
    case ScaledElu: return "ACTIVATION_FUNCTION_SCALED_ELU";
    case ScaledTanh: return "ACTIVATION_FUNCTION_SCALED_TANH";
    case Sigmoid: return "ACTIVATION_FUNCTION_LOGISTIC";
    case Softplus: return "ACTIVATION_FUNCTION_SOFTPLUS";
    case Softsign: return "ACTIVATION_FUNCTION_SOFTSIGN";
    case Tanh: return "ACTIVATION_FUNCTION_HYPERBOLIC_TAN";
    case ThresholdedRelu: return "ACTIVATION_FUNCTION_THRESHOLDED_RELU";
    default: return "ACTIVATION_FUNCTION_NONE";
    }
}

ActivationTerm ActivationTermOf(const MetaCommandActivationDesc& activation)
{
    if (!activation.IsPresent()) {
        return {};
    }
    return {activation.function, activation.params.first, activation.params.second};
}

bool CanFuseActivation(const MetaCommandActivationDesc& activation)
{
    using enum ActivationFunction;
    switch (ActivationTermOf(activation).function) {
    // These need a whole row of results.
    case Hardmax:
    case LogSoftmax:
    case Softmax: return false;
    // Written so that a steepness of NaN passes.
    case Softplus: return !(activation.params.first < 1.0f);
    default: return true;
    }
}

} // namespace NUVRA
