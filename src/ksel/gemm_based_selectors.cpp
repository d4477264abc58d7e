/*
 * Decides for five kernels whether each can run a convolution as one matrix product, and builds
 * the description of the launch. CreateGemmBasedSelector ties a row of a constant table to a
 * selector object, which keeps no changing state of its own. The selector puts the same kinds of
 * test, on filter, capabilities, dimensions and shape, to a concrete convolution in IsApplicable
 * and to a layout query in AppendTensorRequirements. For the query path, ConvolutionGemmShapeOf
 * first works out M, N and K.
 */
#include "ksel/gemm_based_selectors.h"

#include "ksel/gemm_shaders.h"
#include "ml/gemm_kernels.h"

namespace KSEL {
namespace {

// A product of 64 x 96 with k = 48 passes, while k = 40 fails because 40 % 16 is 8. A size of zero
// passes too.
bool WholeTiles(NUVRA::GemmShape shape)
{
    return shape.m % 32 == 0 && shape.n % 32 == 0 && shape.k % 16 == 0;
}

struct SelectorRow {
    uint32_t kernelId;
    // Must match exactly: a row with true refuses a filter without flags, just as a row with false
    // refuses one that has them.
    bool managedFilter;
    uint32_t localSizeX;
    uint32_t localSizeY;
    // A local size of 8 x 4 with 4 columns and 8 rows per item makes one group cover 32 x 32
    // values of the result.
    uint32_t columnsPerItem;
    uint32_t rowsPerItem;
    bool (*shapeRule)(NUVRA::GemmShape shape); ///< Null for none.
    bool tuned;                                ///< The rule gives way to the context's switch.
};

// The tuned rules are the ranges measured for the metacommands. The shape that those leave to the direct kernels
// falls to the medium tile here, as the widest declines it.
const SelectorRow Rows[] = {
    {7, false, 8, 4, 4, 8, nullptr, false},
    {8, false, 8, 4, 4, 8, WholeTiles, false},
    {13, true, 16, 1, 1, 16, NUVRA::SuitsTuned1x16, true},
    {14, true, 8, 1, 2, 16, NUVRA::SuitsTuned2x16, true},
    {15, true, 8, 4, 2, 16, NUVRA::SuitsTuned2x16x4, true},
};

constexpr AppendRules GemmBasedAppendRules{{true, true, true, true}, {false, false, false, false}};

class TableGemmBasedSelector final : public GemmbasedConvolutionSelector {
public:
    TableGemmBasedSelector(const SelectorRow& row, const CapabilityMasks* kernelCapabilities)
        : GemmbasedConvolutionSelector(kernelCapabilities), row_(row)
    {}

    HolderPtr CreateShader(const GemmDesc& gemm, const ConvolutionDesc& convolution, const Context&) const override
    {
        const GemmLaunchConfig config{.m = gemm.output.size[2],
                                      .n = gemm.output.size[3],
                                      .k = gemm.a.size[3],
                                      .nchwFlag = 0,
                                      .localSizeX = row_.localSizeX,
                                      .localSizeY = row_.localSizeY,
                                      .columnsPerItem = row_.columnsPerItem,
                                      .rowsPerItem = row_.rowsPerItem,
                                      .reserved = 0};
        // Each dispatch finds its matrix by dividing by the inner batch size.
        if (gemm.a.size[1] == 0) {
            return nullptr;
        }
        return std::make_unique<ShaderHolder>(
            std::make_unique<GemmGenericShader>(gemm, KernelRecordOf(row_.kernelId), config, convolution));
    }

    bool IsApplicable(const GemmDesc& gemm, const CapabilityMasks& request, const ConvolutionDesc& convolution,
                      const Context& context) const override
    {
        return FilterFits(convolution.filter.flags != 0) && CoversRequest(capabilities, request, true) &&
               HasFourDimensionalOperands(gemm) && ShapeFits(gemm.m, gemm.n, gemm.k, context);
    }

    void AppendTensorRequirements(const ConvolutionGemmShape& shape, const CapabilityMasks& request,
                                  ConvolutionRequirementList& list, ServedFlags& served, const NUVRA::AdapterRecord*,
                                  const Context& context) const override
    {
        // A query and a convolution mark a managed filter in different flag words, so both are
        // reduced to a bool before FilterFits.
        const bool managed = shape.query->desc.filterDesc.flags != NUVRA::TensorFlags::None;
        if (CoversRequest(capabilities, request, false) && FilterFits(managed) &&
            HasFourDimensionalTensors(shape.query->desc) && ShapeFits(shape.m, shape.n, shape.k, context)) {
            AppendRequirements(*shape.query, capabilities, list, served, context, GemmBasedAppendRules);
        }
    }

private:
    bool FilterFits(bool managed) const { return managed == row_.managedFilter; }

    // The context's switch lifts tuned rules alone. Kernel 8 is not tuned, so it keeps WholeTiles
    // whatever the switch says.
    bool ShapeFits(uint32_t m, uint32_t n, uint32_t k, const Context& context) const
    {
        if (row_.shapeRule == nullptr || (row_.tuned && context.ignoreShapeHeuristics != 0)) {
            return true;
        }
        return row_.shapeRule({.m = m, .n = n, .k = k});
    }

    // Refers into the static table Rows, which outlives the selector; a row built on the stack
    // would not do.
    const SelectorRow& row_;
};

} // namespace

// A filter of 64 x 32 x 3 x 3 with an output of 56 x 56 gives m = 64, n = 3136 and k = 32 * 3 * 3
// = 288. The sizes are read at fixed positions; the dimension count is tested later, in
// AppendTensorRequirements. The result points at the query, which must outlive it.
ConvolutionGemmShape ConvolutionGemmShapeOf(const ConvolutionLayoutQuery& query)
{
    const NUVRA::ConvolutionQueryDesc& desc = query.desc;
    const NUVRA::TensorExtents& filter = desc.filterDesc.size;
    return {.query = &query,
            .one0 = 1,
            .one1 = 1,
            .m = static_cast<uint32_t>(filter[0]),
            .n = static_cast<uint32_t>(desc.outputDesc.size[2] * desc.outputDesc.size[3]),
            .k = static_cast<uint32_t>(filter[1] * filter[2] * filter[3])};
}

std::unique_ptr<GemmbasedConvolutionSelector> CreateGemmBasedSelector(uint32_t kernelId,
                                                                      const CapabilityMasks* capabilities)
{
    // The first row with the id wins, so an id must not appear twice in Rows.
    for (const SelectorRow& row : Rows) {
        if (row.kernelId == kernelId) {
            return std::make_unique<TableGemmBasedSelector>(row, capabilities);
        }
    }
    return nullptr;
}

} // namespace KSEL
