#pragma once

#include <array>
#include <cstddef>

namespace NUVRA {

/// The shader stages of the 3D pipeline, in the order in which their commands are written.
enum class GraphicsStage { Vertex, Hull, Domain, Geometry, Pixel };

inline constexpr std::array GraphicsStages{GraphicsStage::Vertex, GraphicsStage::Hull, GraphicsStage::Domain,
                                           GraphicsStage::Geometry, GraphicsStage::Pixel};

constexpr size_t IndexOf(GraphicsStage stage)
{
    return static_cast<size_t>(stage);
}

} // namespace NUVRA
