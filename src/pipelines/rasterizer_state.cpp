/*
 * Translates a rasterizer description once, at construction, into ready clipper, rasterizer and
 * triangle setup commands, and keeps the description beside them.
 */
#include "pipelines/rasterizer_state.h"

#include "base/code_table.h"

namespace NUVRA {
namespace {

RasterizerStateCommand EncodeRasterizer(const RasterizerDesc& desc)
{
    using Command = RasterizerStateCommand;
    // Looked up by the cull mode's value: 0 and 1 both cull nothing, 2 culls front faces and 3
    // back faces.
    static constexpr std::array CullCodes{FaceCulling::None, FaceCulling::None, FaceCulling::Front, FaceCulling::Back};
    static constexpr std::array ForcedSampleCodes{0u, 1u, 2u, 1u};

    // Every mode other than Wireframe fills solid.
    const FaceFill fill = desc.fillMode == FillMode::Wireframe ? FaceFill::Wireframe : FaceFill::Solid;
    // Only the value 1 makes counter-clockwise faces the front; another nonzero value does not.
    // The one depth clip flag governs both the near and the far plane. Bias is switched on for
    // points, wireframe and solid alike, so the three bias values alone decide whether depth
    // moves.
    return Command{}
        .Set(Command::Rules, RasterRules::Current)
        .Set(Command::FrontFill, fill)
        .Set(Command::BackFill, fill)
        .Set(Command::Culling, Translate(CullCodes, desc.cullMode))
        .Set(Command::FrontCounterClockwise, desc.frontCounterClockwise == 1)
        .Set(Command::ClipNear, desc.depthClipEnable)
        .Set(Command::ClipFar, desc.depthClipEnable)
        .Set(Command::ScissorTest, desc.scissorEnable)
        .Set(Command::Multisample, desc.multisampleEnable)
        .Set(Command::SmoothLines, desc.antialiasedLineEnable)
        .Set(Command::ForcedSampleCount, Translate(ForcedSampleCodes, desc.forcedSampleCount))
        .Set(Command::Conservative, desc.conservativeRasterization)
        .Set(Command::BiasPoints, true)
        .Set(Command::BiasWireframe, true)
        .Set(Command::BiasSolid, true)
        .Set(Command::DepthBias, static_cast<float>(desc.depthBias))
        .Set(Command::SlopeScaledDepthBias, desc.slopeScaledDepthBias)
        .Set(Command::DepthBiasClamp, desc.depthBiasClamp);
}

/// In 128ths of a pixel; 0 draws the thinnest line.
uint32_t LineWidthOf(const RasterizerDesc& desc)
{
    // 179 / 128 is about 1.4 pixels, and 512 / 128 below is 4 pixels.
    constexpr uint32_t QuadrilateralLine = 179;
    constexpr uint32_t AntialiasedLine = 512;
    // Multisampling wins when both flags are set, so the width is then 179.
    return desc.multisampleEnable ? QuadrilateralLine : desc.antialiasedLineEnable ? AntialiasedLine : 0;
}

} // namespace

RasterizerState::RasterizerState(const RasterizerDesc& desc)
    : desc_(desc), commands_{.clipper = ClipperStateCommand::Enabled(), .rasterizer = EncodeRasterizer(desc)}
{
    using Setup = TriangleSetupStateCommand;
    // The initialiser above leaves triangleSetup out, so these fields are set on top of its
    // Default command.
    commands_.triangleSetup.Set(Setup::ViewportTransform, true)
        .Set(Setup::CountStatistics, true)
        .Set(Setup::LineWidth, LineWidthOf(desc));
}

} // namespace NUVRA
