#pragma once

#include "base/pinned.h"
#include "shaders/cache_values.h"
#include "shaders/compiler_output.h"
#include "shaders/graphics_compile_desc.h"
#include "shaders/shader_stage.h"

#include <optional>

namespace NUVRA {

struct ShaderContext;
enum class CacheLookup;

/// What a graphics pipeline's kernels need in GPU memory.
struct GraphicsKernelTotals {
    uint64_t codeBytes = 0;
    uint64_t dataBytes = 0;
    StageMask stagesWithCode;
    bool secondBuffer = false;
    bool usesLargeRegisterFile = false;
};

/// Obtains the kernels of one graphics pipeline, from the shader cache or from the compiler, and owns them.
/// The stages are visited last to first, so that each is compiled knowing what the later ones read.
class GraphicsCompileContext : Pinned {
public:
    explicit GraphicsCompileContext(ShaderContext& context) : context_(context) {}
    ~GraphicsCompileContext();

    /// Call it once. Returns the mode of the kernels: a provisional pipeline turns out complete when the cache has
    /// the complete kernels of all its stages. Shaders that a parked request supplies take the place of its own.
    CompileMode CompileAll(const GraphicsCompileDesc& desc);

    /// Takes the kernels of a stored pipeline instead, which hold everything that the compile would have added to
    /// them. Nothing is compiled. A stored provisional pipeline first asks the cache for the complete kernels of all
    /// its stages, which then serve in place of the stored ones. Call it once, in place of `CompileAll`. Returns the
    /// mode of the kernels, as `CompileAll` does.
    CompileMode LoadFromBlob(const GraphicsCompileDesc& desc, LoadedGraphicsKernels stored);

    /// The kernels are those of a stored pipeline, which already hold their share of the stage-output storage.
    bool UsesStoredKernels() const { return usesStoredKernels_; }

    /// The caller writes the partition of the stage-output storage into the records.
    GraphicsKernels& Kernels() { return kernels_; }
    const GraphicsKernels& Kernels() const { return kernels_; }

    const GraphicsKernelTotals& Totals() const { return totals_; }

    /// What the compiler was told. Its pointers into the description are stale after the compile.
    const GraphicsCompileInput& Input() const { return input_; }

    /// What replaces the pipeline's blend state, when blending changes nothing for some of its targets.
    const std::optional<BlendDesc>& ReducedBlend() const { return reducedBlend_; }

private:
    /// All stages or none: returns false, with every record cleared, when one is not in the cache.
    bool LoadStagesFromCache(const GraphicsCompileDesc& desc);
    void CompileStages(const GraphicsCompileDesc& desc);
    void CompileWholePipeline(const GraphicsCompileDesc& desc);
    void Finish(const GraphicsCompileDesc& desc);
    void TakeLibraryRecords(const GraphicsCompileDesc& desc);

    template <class Step>
    bool VisitStages(const GraphicsCompileDesc& desc, Step step);
    template <class Head>
    CacheLookup Load(const GraphicsCompileDesc& desc, uint64_t key, Head& head);
    CacheLookup Load(const GraphicsCompileDesc& desc, uint64_t key, GeometryLtoRecord& record);

    bool UsesCache(const GraphicsCompileDesc& desc) const;
    void DropLoadedStages() noexcept;

    ShaderContext& context_;
    GraphicsCompileInput input_{};
    GraphicsKernels kernels_{};
    GeometryLtoRecord geometryLto_{};
    StageMask loadedStages_;
    std::array<LoadedParts, GraphicsStages.size()> loadedParts_;
    bool compiled_ = false;
    bool bypassesCache_ = false;
    bool usesStoredKernels_ = false;
    std::optional<BlendDesc> reducedBlend_;
    GraphicsKernelTotals totals_;
};

} // namespace NUVRA
