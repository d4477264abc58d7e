#pragma once

#include <velna/metacommand_descs.h>

#include <string_view>

namespace NUVRA {

/// The option that selects the function in a kernel. Functions that no kernel has are "ACTIVATION_FUNCTION_NONE".
std::string_view ActivationFunctionName(ActivationFunction function);

/// An activation as a kernel is built with it.
struct ActivationTerm {
    ActivationFunction function = ActivationFunction::None;
    float m = 0;
    float n = 0;
};

/// The function with both its parameters, or the default term for an absent activation.
ActivationTerm ActivationTermOf(const MetaCommandActivationDesc& activation);

/// Whether a kernel can apply the activation to each result as it stores it.
bool CanFuseActivation(const MetaCommandActivationDesc& activation);

} // namespace NUVRA
