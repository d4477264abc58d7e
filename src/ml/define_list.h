#pragma once

#include "ml/activation.h"
#include "ml/geometry.h"

#include <concepts>
#include <initializer_list>
#include <string>

namespace NUVRA {

/// Composes the build options of a kernel, " -DNAME=value" after " -DNAME=value", whatever the host's locale.
class DefineList {
public:
    /// Kernels index in 32 bits, so an integer gives its low half.
    struct Integer {
        template <std::integral T>
        Integer(std::string_view optionName, T optionValue)
            : name(optionName), value(static_cast<uint32_t>(optionValue))
        {}

        std::string_view name;
        uint32_t value;
    };

    DefineList& Define(std::string_view name);
    DefineList& Define(std::string_view name, std::string_view value);

    /// Six significant digits, in the shorter of fixed and scientific notation.
    DefineList& Define(std::string_view name, float value);

    template <std::integral T>
    DefineList& Define(std::string_view name, T value)
    {
        return DefineAll({{name, value}});
    }

    DefineList& DefineAll(std::initializer_list<Integer> options) { return DefineAll("", options); }
    DefineList& DefineAll(std::string_view prefix, std::initializer_list<Integer> options);

    /// Defines each name as the OpenCL type "float" or "half".
    DefineList& DefineTypes(std::initializer_list<std::string_view> names, TensorDataType type);

    /// UNIT_TYPE, preceded by FP16_UNIT_USED for half.
    DefineList& DefineUnitType(TensorDataType type);

    /// LWG_WIDTH, LWG_HEIGHT and LWG_DEPTH.
    DefineList& DefineLocalSize(LaunchSize local);

    /// The three OUTPUT_LAYOUT options, of which one is 1.
    DefineList& DefineOutputLayout(bool channelLast);

    /// SIZE_X, SIZE_Y, FEATURE_NUM and BATCH_NUM of a four-dimensional tensor.
    DefineList& DefineSizes(std::string_view prefix, const TensorExtents& size);

    /// The X, Y, FEATURE and BATCH pitches of a four-dimensional tensor.
    DefineList& DefinePitches(std::string_view prefix, const TensorExtents& stride);

    /// The function's name, NL_M and NL_N; nothing when there is no activation.
    DefineList& DefineActivation(const ActivationTerm& activation);

    DefineList& Append(std::string_view text);

    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

} // namespace NUVRA
