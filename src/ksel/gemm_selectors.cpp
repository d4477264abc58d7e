/*
 * Chooses and configures the kernels that multiply two matrices, or a matrix by a vector. A
 * concrete description and a layout query are both reduced to a Problem, so that one rule for each
 * table row answers for both. CreateGemmSelector ties a row to a selector, which tests
 * capabilities, then dimensions, then the rule; CreateShader passes the description to the row's
 * factory, which fills in a launch configuration. Apart from this, MaskShaderSelector compares the
 * input and output extents of a convolution.
 */
#include "ksel/gemm_selectors.h"

#include "ksel/gemm_shaders.h"
#include "ksel/requests.h"

namespace KSEL {
namespace {

using NUVRA::MatrixTransform;

// The global width equals the local one, so a matrix-vector launch is one group wide and its work
// is spread along Y.
constexpr uint32_t GemvLocalSizeX = 16;
constexpr uint32_t GemvGlobalSizeX = 16;

/// What the rules read of a description or of a query. A query's transform words may hold any value.
struct Problem {
    uint32_t isMatrixA;
    uint32_t isMatrixB;
    bool aTransposed; ///< The transform word of A is not 0.
    // Not the same as aTransposed: a word of 2 sets aTransposed but leaves this false, so the
    // rules of kernels 16 and 17 can both accept such a problem.
    bool aTransformIsOne;
    bool bTransformIsOne;
    // Rows and columns of B as stored, before its transform is applied.
    uint64_t bRows;
    uint64_t bColumns;
    uint32_t m;
    uint32_t n;
    uint32_t k;
};

Problem ProblemOf(const GemmDesc& desc)
{
    return {desc.isMatrixA,
            desc.isMatrixB,
            desc.aTransform != 0,
            desc.aTransform == 1,
            desc.bTransform == 1,
            desc.b.size[2],
            desc.b.size[3],
            desc.m,
            desc.n,
            desc.k};
}

// The transform is compared as a number, because the word in a query may hold a value that the
// enumeration does not name.
Problem ProblemOf(const GemmQueryInfo& info)
{
    const NUVRA::GemmQueryDesc& desc = info.query->desc;
    const auto transform = [](MatrixTransform t) { return static_cast<uint64_t>(t); };
    return {info.isMatrixA,
            info.isMatrixB,
            transform(desc.attributes.aTransform) != 0,
            transform(desc.attributes.aTransform) == 1,
            transform(desc.attributes.bTransform) == 1,
            desc.bDesc.size[2],
            desc.bDesc.size[3],
            info.m,
            info.n,
            info.k};
}

// Rests on A alone; the stored width of B becomes the number of vectors in TransposedGemvConfig.
bool TransposedMatrixTimesVector(const Problem& p)
{
    return p.isMatrixA == 1 && p.aTransposed;
}

/// A plain matrix times a vector, or a row times a transposed matrix.
bool MatrixTimesVector(const Problem& p)
{
    // If A is a matrix it must not be transposed. Otherwise A is taken as the row, and a B that is
    // a matrix must be transposed, which turns the product into B times a column.
    const bool factors = p.isMatrixA == 1 ? !p.aTransformIsOne : !(p.isMatrixB == 1 && !p.bTransformIsOne);
    // Counts the columns of B after its transform: a stored 1 x 64 with transform 1 has one row
    // and so one effective column. The test matters just where B is not a matrix.
    const bool singleColumn = p.bTransformIsOne ? p.bRows <= 1 : p.bColumns <= 1;
    return factors && (p.isMatrixB != 0 || singleColumn);
}

// With a local width of 8, GemmConfig makes a group cover 32 columns and 32 rows, so a shape that
// passes fills its groups without a remainder.
bool WholeTiles(const Problem& p)
{
    return p.m % 32 == 0 && p.n % 32 == 0 && p.k % 16 == 0;
}

// The Y size is half of k, rounded up: k = 7 gives (6 >> 1) + 1 = 4, and k = 8 gives 4 as well. It
// needs k of at least 1, since the subtraction is unsigned.
GemvLaunchConfig TransposedGemvConfig(const GemmDesc& desc)
{
    return {.m = desc.a.size[2],
            .n = desc.b.size[3],
            .k = desc.a.size[3],
            .matrixIsB = 0,
            .localSizeX = GemvLocalSizeX,
            .localSizeY = 1,
            .globalSizeX = GemvGlobalSizeX,
            .globalSizeY = ((desc.a.size[3] - 1) >> 1) + 1};
}

GemvLaunchConfig GemvConfig(const GemmDesc& desc)
{
    // The fields not named here start at zero, so matrixIsB stays 0 unless the first branch sets
    // it.
    GemvLaunchConfig config{.localSizeX = GemvLocalSizeX, .localSizeY = 1, .globalSizeX = GemvGlobalSizeX};
    // A row times a transposed B equals B times that row as a column. With A of 1 x 64 and B
    // stored as 100 x 64, m is 100, k is 64 and n is 1, with 100 work items along Y. Setting
    // matrixIsB makes GemvGenericShader treat B as the first operand.
    if (desc.isMatrixA != 1 && desc.isMatrixB == 1) {
        config.m = desc.b.size[2];
        config.n = 1;
        config.k = desc.b.size[3];
        config.matrixIsB = 1;
        config.globalSizeY = desc.b.size[2];
    } else {
        config.m = desc.output.size[2];
        config.n = desc.output.size[3];
        config.k = desc.a.size[3];
        config.globalSizeY = desc.output.size[2];
    }
    return config;
}

// Each group covers 4 * localSizeX columns and 32 rows: 32 x 32 for a width of 8, and 64 x 32 for
// a width of 16.
GemmLaunchConfig GemmConfig(const GemmDesc& desc, uint32_t localSizeX)
{
    return {.m = desc.output.size[2],
            .n = desc.output.size[3],
            .k = desc.a.size[3],
            .nchwFlag = 0,
            .localSizeX = localSizeX,
            .localSizeY = 4,
            .columnsPerItem = 4,
            .rowsPerItem = 8,
            .reserved = 0};
}

/// One kernel: its rule on a description and on a query, and how its description is made.
struct SelectorRow {
    uint32_t kernelId;
    bool (*rule)(const Problem& problem);
    // May return null, as MakeGemm does for an inner batch size of zero, and CreateShader passes
    // that on.
    HolderPtr (*create)(const GemmDesc& desc, const KernelRecord& record);
};

template <class Shader, class Config>
HolderPtr Make(const GemmDesc& desc, const KernelRecord& record, const Config& config)
{
    return std::make_unique<ShaderHolder>(std::make_unique<Shader>(desc, record, config));
}

/// Each dispatch finds its matrix by dividing by the inner batch size.
HolderPtr MakeGemm(const GemmDesc& desc, const KernelRecord& record, uint32_t localSizeX)
{
    return desc.a.size[1] == 0 ? nullptr : Make<GemmGenericShader>(desc, record, GemmConfig(desc, localSizeX));
}

// For rows with this rule, the capability and dimension tests decide alone.
constexpr auto Always = [](const Problem&) { return true; };

// Rows are found by id, so their order does not affect the lookup. Kernels 17 and 18 share rule
// and configuration; what separates them is the record that belongs to the id, with its own
// capability masks.
const SelectorRow Rows[] = {
    {16, TransposedMatrixTimesVector,
     [](const GemmDesc& d, const KernelRecord& r) { return Make<GemvGenericShader>(d, r, TransposedGemvConfig(d)); }},
    {17, MatrixTimesVector,
     [](const GemmDesc& d, const KernelRecord& r) { return Make<GemvGenericShader>(d, r, GemvConfig(d)); }},
    {18, MatrixTimesVector,
     [](const GemmDesc& d, const KernelRecord& r) { return Make<GemvGenericShader>(d, r, GemvConfig(d)); }},
    {8, WholeTiles, [](const GemmDesc& d, const KernelRecord& r) { return MakeGemm(d, r, 8); }},
    {7, Always, [](const GemmDesc& d, const KernelRecord& r) { return MakeGemm(d, r, 8); }},
    {12, Always, [](const GemmDesc& d, const KernelRecord& r) { return MakeGemm(d, r, 16); }},
    {10, Always, [](const GemmDesc& d, const KernelRecord& r) { return MakeGemm(d, r, 8); }},
    {11, Always, [](const GemmDesc& d, const KernelRecord& r) { return MakeGemm(d, r, 8); }},
};

constexpr AppendRules GemmAppendRules{{true, true, true, true}, {true, true, true, true}};

class TableGemmSelector final : public GemmShaderSelector {
public:
    TableGemmSelector(const SelectorRow& row, const CapabilityMasks* kernelCapabilities)
        : GemmShaderSelector(kernelCapabilities), row_(row)
    {}

    HolderPtr CreateShader(const GemmDesc& desc, const Context&) const override
    {
        return row_.create(desc, KernelRecordOf(row_.kernelId));
    }

    bool IsApplicable(const GemmDesc& desc, const CapabilityMasks& request, const Context& context) const override
    {
        // The dimension test must stand before the rule, because ProblemOf reads the third and
        // fourth sizes of B.
        return PassesCapabilityTest(capabilities, request, context, true) && HasFourDimensionalOperands(desc) &&
               row_.rule(ProblemOf(desc));
    }

    void AppendTensorRequirements(const GemmQueryInfo& info, const CapabilityMasks& request, GemmRequirementList& list,
                                  ServedFlags& served, const NUVRA::AdapterRecord*,
                                  const Context& context) const override
    {
        if (PassesCapabilityTest(capabilities, request, context, false) &&
            HasFourDimensionalTensors(info.query->desc) && row_.rule(ProblemOf(info))) {
            AppendRequirements(*info.query, capabilities, list, served, context, GemmAppendRules);
        }
    }

private:
    const SelectorRow& row_;
};

} // namespace

// M and N come from the output, and K from the side of A that meets B: an A stored as 128 x 64
// gives k = 128 when transposed and 64 otherwise. A transform word other than Transpose reads as
// plain here. The result points at the query, which must outlive it.
GemmQueryInfo GemmQueryInfoOf(const GemmLayoutQuery& query)
{
    const NUVRA::GemmQueryDesc& desc = query.desc;
    const QueryMatrices matrices = MatricesOfQuery(desc);
    const bool aTransposed = desc.attributes.aTransform == MatrixTransform::Transpose;
    return {.query = &query,
            .isMatrixA = matrices.isMatrixA,
            .isMatrixB = matrices.isMatrixB,
            .m = static_cast<uint32_t>(desc.outputDesc.size[2]),
            .n = static_cast<uint32_t>(desc.outputDesc.size[3]),
            .k = static_cast<uint32_t>(aTransposed ? desc.aDesc.size[2] : desc.aDesc.size[3])};
}

std::unique_ptr<GemmShaderSelector> CreateGemmSelector(uint32_t kernelId, const CapabilityMasks* capabilities)
{
    for (const SelectorRow& row : Rows) {
        if (row.kernelId == kernelId) {
            return std::make_unique<TableGemmSelector>(row, capabilities);
        }
    }
    return nullptr;
}

bool MaskShaderSelector::IsApplicable(const ConvolutionDesc& desc) const
{
    const Extents& in = desc.input.size;
    const Extents& out = desc.output.size;
    // Height and width must both be unchanged and above 32: 33 x 33 in and out passes, 32 x 64
    // does not.
    return in[3] == out[3] && in[2] >= 33 && in[2] == out[2] && in[3] > 32;
}

} // namespace KSEL
