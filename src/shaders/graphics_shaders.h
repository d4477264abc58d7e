#pragma once

#include "hw/graphics_stage.h"

namespace NUVRA {

class Shader;

/// The shaders that a graphics pipeline is made of, one a stage. They are borrowed, and any may be null.
struct GraphicsShaders {
    const Shader* vertex = nullptr;
    const Shader* hull = nullptr;
    const Shader* domain = nullptr;
    const Shader* geometry = nullptr;
    const Shader* pixel = nullptr;
    const Shader* amplification = nullptr;
    const Shader* mesh = nullptr;

    /// The shader of a stage of the 3D pipeline.
    const Shader*& Of(GraphicsStage stage);
    const Shader* Of(GraphicsStage stage) const;

    /// Whether any stage of the 3D pipeline has a shader; the mesh stages do not count.
    bool AnyGraphicsStage() const { return vertex || hull || domain || geometry || pixel; }
};

/// Where each stage of the 3D pipeline keeps its shader, by `GraphicsStage`.
inline constexpr std::array<const Shader * GraphicsShaders::*, GraphicsStages.size()> GraphicsStageShaders{
    &GraphicsShaders::vertex, &GraphicsShaders::hull, &GraphicsShaders::domain, &GraphicsShaders::geometry,
    &GraphicsShaders::pixel};

inline const Shader*& GraphicsShaders::Of(GraphicsStage stage)
{
    return this->*GraphicsStageShaders[IndexOf(stage)];
}

inline const Shader* GraphicsShaders::Of(GraphicsStage stage) const
{
    return this->*GraphicsStageShaders[IndexOf(stage)];
}

} // namespace NUVRA
