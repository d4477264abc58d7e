#pragma once

#include "base/pinned.h"
#include "pipelines/async_meta.h"

#include <velna/zxsc.h>

namespace NUVRA {

enum class PipelineKind : uint32_t { Graphics, Compute };

/// What graphics and compute pipelines have in common. Once built, a pipeline state is only read, by any thread.
class PipelineState : Pinned {
public:
    virtual ~PipelineState() = default;

    PipelineKind Kind() const { return kind_; }

    /// Never repeats within a process. The first is 2.
    uint64_t Id() const { return id_; }

    /// Tells a provisional build or a variant from the ordinary pipeline. It says nothing of the pipeline's contents.
    uint64_t Hash() const { return hash_; }

    /// The build of a provisional pipeline's complete replacement. A pipeline that is not provisional has none.
    const BackgroundBuildHandle& Background() const { return background_; }

    /// What a command list binds for this pipeline; it asks for the complete replacement until that is built.
    const PipelineState& Resolved() const { return background_.Resolve(*this); }

protected:
    /// `background` is the concrete pipeline's own handle, which it constructs last; only its address is taken here.
    PipelineState(PipelineKind kind, CompileMode requestedMode, bool isVariant,
                  const BackgroundBuildHandle& background);

private:
    const PipelineKind kind_;
    const uint64_t id_;
    const uint64_t hash_;
    const BackgroundBuildHandle& background_;
};

/// Null when there is no pipeline, or when it is of the other kind.
template <class Concrete>
const Concrete* PipelineAs(const PipelineState* pipeline)
{
    return pipeline && pipeline->Kind() == Concrete::OwnKind ? static_cast<const Concrete*>(pipeline) : nullptr;
}

} // namespace NUVRA
