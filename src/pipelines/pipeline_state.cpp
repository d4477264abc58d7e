/*
 * Gives each pipeline state its process-wide id and a hash made from nothing but its compile mode
 * and whether it is a variant.
 */
#include "pipelines/pipeline_state.h"

#include "base/word_mixer.h"

#include <atomic>

namespace NUVRA {
namespace {

uint64_t NextId()
{
    static constinit std::atomic<uint64_t> lastId = 1;
    // fetch_add returns the old value, hence the + 1. Relaxed order is enough, because ids only
    // have to differ.
    return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t FinalHash(CompileMode mode, bool isVariant)
{
    const uint64_t ofMode = WordMixer().Add(static_cast<uint32_t>(mode)).Value();
    return WordMixer(ofMode != 0 ? ofMode : WordMixer::Empty).Add(isVariant).Value();
}

} // namespace

PipelineState::PipelineState(PipelineKind kind, CompileMode requestedMode, bool isVariant,
                             const BackgroundBuildHandle& background)
    : kind_(kind), id_(NextId()), hash_(FinalHash(requestedMode, isVariant)), background_(background)
{}

} // namespace NUVRA
