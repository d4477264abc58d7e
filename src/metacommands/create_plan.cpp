/*
 * Turns the raw bytes of a creation descriptor into a plan: the kind selects the descriptor type
 * to read and the plan class to build from it. A legacy kind shares the plan class of its
 * successor and differs only in the descriptor type.
 */
#include "metacommands/create_plan.h"

#include "base/byte_reader.h"
#include "metacommands/convolution.h"
#include "metacommands/gemm.h"
#include "metacommands/lstm.h"
#include "metacommands/mvn.h"
#include "metacommands/pooling.h"

namespace NUVRA {
namespace {

// Copies the descriptor out of the bytes, so the plan's constructor gets a typed, aligned object
// however the caller's buffer is aligned. `Context` is whatever else that constructor takes: the
// adapter, or nothing for GEMM.
template <class Plan, class Desc, class... Context>
std::unique_ptr<MetaCommandPlan> Create(ByteSpan bytes, const Context&... context)
{
    alignas(8) const Desc desc = ByteReader(bytes).Read<Desc>();
    return std::make_unique<Plan>(desc, context...);
}

} // namespace

std::unique_ptr<MetaCommandPlan> CreateMetaCommandPlan(MetaCommandKind kind, ByteSpan desc,
                                                       const AdapterRecord& adapter)
{
    using enum MetaCommandKind;
    switch (kind) {
    case ConvolutionLegacy: return Create<ConvolutionMetaCommand, LegacyConvolutionDesc>(desc, adapter);
    case GemmLegacy: return Create<GemmMetaCommand, LegacyGemmDesc>(desc);
    case PoolingLegacy: return Create<PoolingMetaCommand, LegacyPoolingDesc>(desc, adapter);
    case Convolution: return Create<ConvolutionMetaCommand, ConvolutionDesc>(desc, adapter);
    case Gemm: return Create<GemmMetaCommand, GemmDesc>(desc);
    case Mvn: return Create<MvnMetaCommand, MvnDesc>(desc, adapter);
    case Pooling: return Create<PoolingMetaCommand, PoolingDesc>(desc, adapter);
    case Lstm: return Create<LstmMetaCommand, LstmDesc>(desc, adapter);
    // A kind without a case ends as a refusal, so callers never receive a null plan.
    default: throw Refusal("This kind of metacommand cannot be created");
    }
}

} // namespace NUVRA
