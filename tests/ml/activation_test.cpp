/*
 * Checks two answers about activations by table: whether a function can be fused, and which name
 * it has in kernel options. Both tables also hold a code outside the named functions, 99.
 */
#include "ml/activation.h"

#include <gtest/gtest.h>

#include <limits>

namespace NUVRA {
namespace {

using enum ActivationFunction;

// Softplus depends on its first parameter: 0.5 and -1 are refused, 1 and NaN are accepted. A test
// for "below 1" gives this, whereas one for "at least 1" would refuse NaN. An absent activation
// can be fused whatever function its record names.
TEST(ActivationTest, OnlyWholeRowFunctionsAndFlatSoftplusCannotBeFused)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        MetaCommandActivationDesc activation;
        bool fused;
    } cases[] = {
        {{Hardmax}, false},
        {{LogSoftmax}, false},
        {{Softmax}, false},
        {{Softmax, {}, 1}, true}, // absent
        {{Softplus, {0.5f}}, false},
        {{Softplus, {-1}}, false},
        {{Softplus, {1}}, true},
        {{Softplus, {NaN}}, true},
        {{Softplus, {0.5f}, 1}, true},
        {{Elu}, true},
        {{ThresholdedRelu}, true},
        {{ActivationFunction{99}}, true},
    };
    for (const auto& [activation, fused] : cases) {
        // Rows that share a function, such as Softplus, print the same code on failure.
        SCOPED_TRACE(static_cast<uint64_t>(activation.function));
        EXPECT_EQ(CanFuseActivation(activation), fused);
    }
}

TEST(ActivationTest, FunctionsWithoutAKernelFormAreNamedNone)
{
    const std::pair<uint64_t, std::string_view> cases[] = {
        {0, "ACTIVATION_FUNCTION_ELU"},
        {1, "ACTIVATION_FUNCTION_NONE"},
        {3, "ACTIVATION_FUNCTION_NONE"},
        {6, "ACTIVATION_FUNCTION_NONE"},
        {8, "ACTIVATION_FUNCTION_PARAMETRIC_SOFTPLUS"},
        {12, "ACTIVATION_FUNCTION_LOGISTIC"},
        {13, "ACTIVATION_FUNCTION_NONE"},
        {16, "ACTIVATION_FUNCTION_HYPERBOLIC_TAN"},
        {17, "ACTIVATION_FUNCTION_THRESHOLDED_RELU"},
        {18, "ACTIVATION_FUNCTION_NONE"},
        {99, "ACTIVATION_FUNCTION_NONE"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(ActivationFunctionName(ActivationFunction{code}), name) << code;
    }
}

} // namespace
} // namespace NUVRA
