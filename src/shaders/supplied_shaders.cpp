#include "shaders/supplied_shaders.h"

#include "platform/extension_request.h"
#include "shaders/dxbc_container.h"

namespace NUVRA {
namespace {

/// Where the request keeps its containers, from the start of its payload. Each is an offset from there and a size.
struct [[gnu::packed]] GraphicsShaderRequest {
    std::byte reserved[24];
    struct Container {
        uint64_t offset;
        uint64_t size;
    };
    Container vertex;
    Container pixel;
    Container domain;
    Container hull;
    Container geometry;
    uint8_t extensionOption;
};
static_assert(offsetof(GraphicsShaderRequest, vertex) == 56 - 32 &&
              offsetof(GraphicsShaderRequest, extensionOption) == 136 - 32);

} // namespace

SuppliedShaders::SuppliedShaders(ShaderContext& context, const RootSignatureLayout* layout)
{
    const auto request =
        ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders);
    if (!request) {
        return;
    }
    const auto payload = request->Payload<GraphicsShaderRequest>();
    extensionOption_ = payload.extensionOption != 0;

    const std::pair<GraphicsShaderRequest::Container, GraphicsStage> containers[] = {
        {payload.vertex, GraphicsStage::Vertex},     {payload.pixel, GraphicsStage::Pixel},
        {payload.domain, GraphicsStage::Domain},     {payload.hull, GraphicsStage::Hull},
        {payload.geometry, GraphicsStage::Geometry},
    };
    for (const auto& [container, stage] : containers) {
        if (container.offset == 0 || container.size == 0) {
            continue;
        }
        Stage& supplied = stages_[IndexOf(stage)];
        supplied.program = DxbcProgram(request->At(container.offset).Take(container.size));
        supplied.shader = std::make_unique<Shader>(context, ShaderStageOf(stage),
                                                   ShaderSource{.bytecode = supplied.program.data(), .layout = layout});
        any_ = true;
    }
}

GraphicsCompileDesc SuppliedShaders::Apply(GraphicsCompileDesc desc) const
{
    const std::array<const Shader**, GraphicsStages.size()> slots{&desc.vertex, &desc.hull, &desc.domain,
                                                                  &desc.geometry, &desc.pixel};
    for (const GraphicsStage stage : GraphicsStages) {
        if (const Shader* shader = stages_[IndexOf(stage)].shader.get()) {
            *slots[IndexOf(stage)] = shader;
        }
    }
    return desc;
}

} // namespace NUVRA
