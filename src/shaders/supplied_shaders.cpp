/*
 * Builds shaders from the containers in a parked extension request and swaps them into a
 * pipeline's compile description. The constructor only peeks at the request and creates one shader
 * for each container supplied; `Apply` then works on a copy of the description it is given.
 */
#include "shaders/supplied_shaders.h"

#include "platform/extension_request.h"
#include "shaders/dxbc_container.h"

namespace NUVRA {

SuppliedShaders::~SuppliedShaders()
{
    // Left to itself, the array would destroy its elements from last to first.
    for (Stage& stage : stages_) {
        stage.shader.reset();
    }
}

SuppliedShaders::SuppliedShaders(ShaderContext& context, const RootSignatureLayout* layout)
{
    const auto request =
        ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders);
    if (!request) {
        return;
    }
    requested_ = true;
    const auto payload = request->Payload<ExtensionGraphicsShaders>();
    // The payload ends at the flag.
    extensionOption_ = request->At(offsetof(ExtensionGraphicsShaders, compileFlag)).Read<uint8_t>() != 0;

    const std::pair<ExtensionBlob, GraphicsStage> containers[] = {
        {payload.vertexShader, GraphicsStage::Vertex},     {payload.pixelShader, GraphicsStage::Pixel},
        {payload.domainShader, GraphicsStage::Domain},     {payload.hullShader, GraphicsStage::Hull},
        {payload.geometryShader, GraphicsStage::Geometry},
    };
    for (const auto& [container, stage] : containers) {
        // A zero offset or size means that the request does not supply this stage.
        if (container.offset == 0 || container.size == 0) {
            continue;
        }
        Stage& supplied = stages_[IndexOf(stage)];
        // Stored in the member first, because the shader's source below points into this vector.
        supplied.program = DxbcProgram(request->At(container.offset).Take(container.size));
        supplied.shader = std::make_unique<Shader>(context, ShaderStageOf(stage),
                                                   ShaderSource{.bytecode = supplied.program.data(), .layout = layout});
        any_ = true;
    }
}

GraphicsCompileDesc SuppliedShaders::Apply(const GraphicsCompileDesc& given) const
{
    GraphicsCompileDesc desc = given;
    for (const GraphicsStage stage : GraphicsStages) {
        if (const Shader* shader = stages_[IndexOf(stage)].shader.get()) {
            desc.shaders.Of(stage) = shader;
            // Set only when a shader is replaced, and points at the caller's description, which
            // must outlive the result.
            desc.ownShaders = &given;
        }
    }
    // Overwrites the given value even if no shader was replaced; without a request it becomes
    // false.
    desc.extensionOption = extensionOption_;
    return desc;
}

} // namespace NUVRA
