#pragma once

#include "shaders/graphics_compile_desc.h"
#include "shaders/shader.h"

#include <memory>
#include <vector>

namespace NUVRA {

/// The shaders that a graphics-shader request, parked on the calling thread, supplies in place of a pipeline's own:
/// up to five DXBC containers in the application's extension block. Every read stays inside the block; a container
/// that leaves it or does not hold together, or a request too short for its last field, is E_INVALIDARG. The request
/// itself is never changed.
class SuppliedShaders {
public:
    /// None when no such request is parked.
    SuppliedShaders(ShaderContext& context, const RootSignatureLayout* layout);
    /// Gives the stages back to the compiler in the order of the graphics stages, vertex first.
    ~SuppliedShaders();
    SuppliedShaders(const SuppliedShaders&) = delete;
    SuppliedShaders& operator=(const SuppliedShaders&) = delete;

    /// A request is parked, whether or not it supplies a shader.
    bool Requested() const { return requested_; }
    bool Any() const { return any_; }

    /// The description with each supplied stage's shader in place of its own, and the request's extension option.
    /// It refers to `given`.
    GraphicsCompileDesc Apply(const GraphicsCompileDesc& given) const;

private:
    struct Stage {
        std::vector<uint32_t> program;
        std::unique_ptr<Shader> shader;
    };

    // By graphics stage.
    std::array<Stage, GraphicsStages.size()> stages_;
    bool requested_ = false;
    bool any_ = false;
    bool extensionOption_ = false;
};

} // namespace NUVRA
