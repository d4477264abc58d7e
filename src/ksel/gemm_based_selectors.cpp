#include "ksel/gemm_based_selectors.h"

#include "ksel/gemm_shaders.h"

namespace KSEL {
namespace {

bool Aligned(uint32_t k, uint32_t n)
{
    return k % 4 == 0 && n % 16 == 0;
}

/// The unaligned shapes that the two aligned tuned kernels leave out.
bool RuleH1(uint32_t m, uint32_t n, uint32_t k)
{
    if (Aligned(k, n)) {
        return false;
    }
    if (m > k) {
        return k > n ? m >= 720 && n >= 32 && k >= 256 : m >= 64 && n >= 196 && k >= 48;
    }
    if (k > n) {
        return (m >= 128 && n >= 289 && k >= 1024) || (n >= 196 && m >= 512 && m == k);
    }
    return m >= 64 && n >= 720 && k >= 64;
}

bool RuleH2(uint32_t m, uint32_t n, uint32_t k)
{
    if (!Aligned(k, n)) {
        return false;
    }
    if (m > k) {
        return k <= n && n <= 511 && k >= 64 && m >= 256 && m <= 1023 && (m == n || k == n);
    }
    if (k > n) {
        return m >= 384 && n >= 64 && k >= 1536;
    }
    return (m <= 63 && n >= 784 && k >= 64) || (m >= 64 && n >= 768 && n <= 1023 && k >= 64) ||
           (n >= 256 && n <= 511) || (n >= 512 && n <= 767 && m == k);
}

bool RuleH3(uint32_t m, uint32_t n, uint32_t k)
{
    if (!Aligned(k, n)) {
        return false;
    }
    if (m > k) {
        return k <= n && n <= 511 && k >= 64 && m >= 1024 && (m == n || k == n);
    }
    if (k <= n) {
        return m >= 64 && n >= 784 && k >= 64 && !(m == 64 && n == 784 && k == 192);
    }
    return m >= 512 && n >= 512 && k >= 1025;
}

bool WholeTiles(uint32_t m, uint32_t n, uint32_t k)
{
    return m % 32 == 0 && n % 32 == 0 && k % 16 == 0;
}

struct SelectorRow {
    uint32_t kernelId;
    bool managedFilter;
    uint32_t localSizeX;
    uint32_t localSizeY;
    uint32_t columnsPerItem;
    uint32_t rowsPerItem;
    bool (*shapeRule)(uint32_t m, uint32_t n, uint32_t k); ///< Null for none.
    bool tuned;                                            ///< The rule gives way to the context's switch.
};

const SelectorRow Rows[] = {
    {7, false, 8, 4, 4, 8, nullptr, false}, {8, false, 8, 4, 4, 8, WholeTiles, false},
    {13, true, 16, 1, 1, 16, RuleH1, true}, {14, true, 8, 1, 2, 16, RuleH2, true},
    {15, true, 8, 4, 2, 16, RuleH3, true},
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
               ShapeFits(gemm.m, gemm.n, gemm.k, context);
    }

    void AppendTensorRequirements(const ConvolutionGemmShape& shape, const CapabilityMasks& request,
                                  ConvolutionRequirementList& list, ServedFlags& served, const NUVRA::AdapterRecord*,
                                  const Context& context) const override
    {
        const bool managed = shape.query->desc.filterDesc.flags != NUVRA::TensorFlags::None;
        if (CoversRequest(capabilities, request, false) && FilterFits(managed) &&
            ShapeFits(shape.m, shape.n, shape.k, context)) {
            AppendRequirements(*shape.query, capabilities, list, served, context, GemmBasedAppendRules);
        }
    }

private:
    bool FilterFits(bool managed) const { return managed == row_.managedFilter; }

    bool ShapeFits(uint32_t m, uint32_t n, uint32_t k, const Context& context) const
    {
        if (row_.shapeRule == nullptr || (row_.tuned && context.ignoreShapeHeuristics != 0)) {
            return true;
        }
        return row_.shapeRule(m, n, k);
    }

    const SelectorRow& row_;
};

} // namespace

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
    for (const SelectorRow& row : Rows) {
        if (row.kernelId == kernelId) {
            return std::make_unique<TableGemmBasedSelector>(row, capabilities);
        }
    }
    return nullptr;
}

} // namespace KSEL
