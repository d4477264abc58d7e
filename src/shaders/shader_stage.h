#pragma once

#include "hw/graphics_stage.h"

#include <velna/flags.h>

#include <cstdint>

namespace NUVRA {

/// The values are the program types of the shader models.
enum class ShaderStage : uint32_t { Pixel, Vertex, Geometry, Hull, Domain, Compute, Mesh = 13, Amplification };

constexpr ShaderStage ShaderStageOf(GraphicsStage stage)
{
    using enum ShaderStage;
    return std::array{Vertex, Hull, Domain, Geometry, Pixel}[IndexOf(stage)];
}

/// Each stage has the bit that its program type numbers.
enum class StageBit : uint64_t {};
void IsFlagEnum(StageBit);
using StageMask = Flags<StageBit>;

constexpr StageMask MaskOf(ShaderStage stage)
{
    return StageMask(uint64_t{1} << static_cast<uint32_t>(stage));
}

constexpr StageMask MaskOf(GraphicsStage stage)
{
    return MaskOf(ShaderStageOf(stage));
}

} // namespace NUVRA
