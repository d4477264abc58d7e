#pragma once

#include "data/antialias_arguments.hlsl.h"
#include "data/antialias_blend.hlsl.h"
#include "data/antialias_edges.hlsl.h"
#include "data/antialias_resolve.hlsl.h"
#include "data/sharpen.hlsl.h"
#include "data/sharpen_copy.hlsl.h"

#include <array>
#include <string_view>

namespace NUVRA {

/// A built-in shader as its defines and then its text.
struct ShaderSource {
    std::string_view defines;
    std::string_view text;
};

/// The anti-aliasing filter's shaders by number: the edge pass, the blends of the low and the high range, the
/// resolves of the four format classes, and the argument pass.
inline constexpr std::array<ShaderSource, 8> AntiAliasShaders{{
    {"", Embedded::AntialiasEdgesHlsl},
    {"", Embedded::AntialiasBlendHlsl},
    {"#define HIGH_RANGE 1\n", Embedded::AntialiasBlendHlsl},
    {"", Embedded::AntialiasResolveHlsl},
    {"#define RESOLVE_CLASS 1\n", Embedded::AntialiasResolveHlsl},
    {"#define RESOLVE_CLASS 2\n", Embedded::AntialiasResolveHlsl},
    {"#define RESOLVE_CLASS 3\n", Embedded::AntialiasResolveHlsl},
    {"", Embedded::AntialiasArgumentsHlsl},
}};

/// The sharpening filter's: the sharpen pass, the copy back, and the sharpen pass that encodes its result.
inline constexpr std::array<ShaderSource, 3> SharpenShaders{{
    {"", Embedded::SharpenHlsl},
    {"", Embedded::SharpenCopyHlsl},
    {"#define GAMMA_ENCODE 1\n", Embedded::SharpenHlsl},
}};

} // namespace NUVRA
