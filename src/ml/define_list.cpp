/*
 * Builds the option string of a kernel by appending to one text. Each call adds to the end and
 * returns the list itself, so calls chain, and a value has to follow its name before another
 * option begins. Take moves the text out and ends the chain.
 */
#include "ml/define_list.h"

#include <charconv>

namespace NUVRA {
namespace {

template <class... Format>
void AppendNumber(std::string& text, auto value, Format... format)
{
    // Room for the 10 digits of a 32-bit integer or a float such as -1.23457e-05. A 64-bit integer
    // can need 20, and the result of the conversion is not checked for overflow.
    char digits[16];
    text.append(digits, std::to_chars(std::begin(digits), std::end(digits), value, format...).ptr);
}

} // namespace

DefineList& DefineList::Define(std::string_view name)
{
    return Append(" -D").Append(name);
}

DefineList& DefineList::Define(std::string_view name, std::string_view value)
{
    return Define(name).Append("=").Append(value);
}

DefineList& DefineList::Define(std::string_view name, float value)
{
    // 1.0f is written as "1", without a decimal point, and 0.1f as "0.1".
    Define(name).Append("=");
    AppendNumber(text_, double{value}, std::chars_format::general, 6);
    return *this;
}

DefineList& DefineList::DefineAll(std::string_view prefix, std::initializer_list<Integer> options)
{
    // The option's name joins straight onto the prefix: "LWG_" and WIDTH with 8 give "
    // -DLWG_WIDTH=8".
    for (const Integer& option : options) {
        Define(prefix).Append(option.name).Append("=");
        AppendNumber(text_, option.value);
    }
    return *this;
}

DefineList& DefineList::DefineTypes(std::initializer_list<std::string_view> names, TensorDataType type)
{
    for (const std::string_view name : names) {
        // Any type other than Float32 counts as half.
        Define(name, type == TensorDataType::Float32 ? "float" : "half");
    }
    return *this;
}

DefineList& DefineList::DefineUnitType(TensorDataType type)
{
    if (type == TensorDataType::Float16) {
        Define("FP16_UNIT_USED", 1);
    }
    return DefineTypes({"UNIT_TYPE"}, type);
}

DefineList& DefineList::DefineLocalSize(LaunchSize local)
{
    return DefineAll("LWG_", {{"WIDTH", local.x}, {"HEIGHT", local.y}, {"DEPTH", local.z}});
}

DefineList& DefineList::DefineOutputLayout(bool channelLast)
{
    return DefineAll("OUTPUT_LAYOUT_", {{"BFYX", !channelLast}, {"BYXF", channelLast}, {"YXFB", false}});
}

DefineList& DefineList::DefineSizes(std::string_view prefix, const TensorExtents& size)
{
    return DefineAll(prefix, {{"SIZE_X", size[Axis::W]},
                              {"SIZE_Y", size[Axis::H]},
                              {"FEATURE_NUM", size[Axis::C]},
                              {"BATCH_NUM", size[Axis::N]}});
}

DefineList& DefineList::DefinePitches(std::string_view prefix, const TensorExtents& stride)
{
    return DefineAll(prefix, {{"X_PITCH", stride[Axis::W]},
                              {"Y_PITCH", stride[Axis::H]},
                              {"FEATURE_PITCH", stride[Axis::C]},
                              {"BATCH_PITCH", stride[Axis::N]}});
}

DefineList& DefineList::DefineActivation(const ActivationTerm& activation)
{
    // Without an activation NL_M and NL_N stay undefined; otherwise both are defined, even when
    // they are 0.
    if (activation.function == ActivationFunction::None) {
        return *this;
    }
    return Define(ActivationFunctionName(activation.function))
        .Define("NL_M", activation.m)
        .Define("NL_N", activation.n);
}

DefineList& DefineList::Append(std::string_view text)
{
    text_ += text;
    return *this;
}

} // namespace NUVRA
