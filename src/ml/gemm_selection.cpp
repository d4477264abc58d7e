#include "ml/gemm_selection.h"

#include "ml/tensor.h"

namespace NUVRA {
namespace {

using enum MatrixTransform;
using namespace Axis;

GemmEpilogue EpilogueOf(const GemmDesc& desc)
{
    const GemmAttributes& attributes = desc.attributes;
    return {ActivationTermOf(attributes.activation), desc.cDesc.IsPresent(), attributes.alpha, attributes.beta};
}

float BetaArgument(const GemmDesc& desc)
{
    return desc.cDesc.IsPresent() ? desc.attributes.beta : 0.0f;
}

PerOperand StridesAlong(size_t axis, const GemmDesc& desc)
{
    return {Low32(desc.aDesc.stride[axis]), Low32(desc.bDesc.stride[axis]),
            desc.cDesc.IsPresent() ? Low32(desc.cDesc.tensor.stride[axis]) : 0, Low32(desc.outputDesc.stride[axis])};
}

PerOperand SwappedIf(bool swap, PerOperand values)
{
    if (swap) {
        std::swap(values.first, values.second);
    }
    return values;
}

PerOperand ManagedOffsets(const GemmDesc& desc)
{
    const GemmPersistentLayout layout = PersistentLayoutOf(desc);
    return {Low32(layout.aOffset), Low32(layout.bOffset)};
}

std::optional<GemmKernel> ChooseGemmKernel(const GemmDesc& desc, GemmUse use)
{
    const bool plainA = desc.attributes.aTransform == None;
    const bool plainB = desc.attributes.bTransform == None;
    if (desc.attributes.precision == TensorDataType::Float16) {
        return plainA && plainB && desc.cDesc.IsPresent() ? std::optional(GemmKernel::HalfNN) : std::nullopt;
    }
    if (!plainA) {
        return plainB ? GemmKernel::TN : GemmKernel::TT;
    }
    if (!plainB) {
        return GemmKernel::NT;
    }
    const GemmShape shape = ShapeOf(desc);
    if (use == GemmUse::Convolution && desc.aDesc.flags != TensorFlags::None) {
        return TunedGemmKernel(shape);
    }
    return shape.m % 32 == 0 && shape.n % 32 == 0 && shape.k % 16 == 0 ? GemmKernel::WholeTilesNN : GemmKernel::NN;
}

std::optional<GemmKernelPlan> SelectGemmKernel(const GemmDesc& desc, GemmUse use)
{
    const std::optional<GemmKernel> chosen = ChooseGemmKernel(desc, use);
    if (!chosen) {
        return std::nullopt;
    }
    const GemmKernelInfo& kernel = InfoOf(*chosen);
    const MetaCommandTensorDesc* c = desc.cDesc.IfPresent();
    const GemmOptions options{
        .half = desc.attributes.precision == TensorDataType::Float16,
        .localWidth = kernel.local.x,
        .epilogue = EpilogueOf(desc),
        .cHasOneValuePerRow = c && c->stride[W] == 0 && c->size[W] != 1,
    };
    GemmScalars scalars = FillGemmArguments(desc);
    scalars.offsets = ManagedOffsets(desc);
    return GemmKernelPlan{&kernel.source, GemmBuildOptions(options), GemmGroups(kernel, scalars.shape), scalars};
}

/// The kernel walks along the stored rows of its matrix, so that is an untransposed A or a transposed B.
std::optional<GemmKernelPlan> SelectGemvKernel(const GemmDesc& desc)
{
    const bool matrixIsA = !IsMatrixB(desc) && !(IsMatrixA(desc) && desc.attributes.aTransform == Transpose);
    const bool matrixIsB = IsMatrixB(desc) && desc.attributes.bTransform == Transpose && !IsMatrixA(desc);
    if (!matrixIsA && !matrixIsB) {
        return std::nullopt;
    }
    GemvScalars scalars = FillGemvArguments(desc, matrixIsB);
    scalars.offsets = SwappedIf(matrixIsB, ManagedOffsets(desc));
    const LaunchSize groups{1, scalars.rows, Low32(desc.outputDesc.size[N] * desc.outputDesc.size[C])};
    return GemmKernelPlan{&GemvSource(desc.attributes.precision), GemvBuildOptions(EpilogueOf(desc)), groups, scalars,
                          matrixIsB};
}

} // namespace

void FoldTransposedVector(MetaCommandTensorDesc& operand, MatrixTransform& transform)
{
    if (transform == Transpose && operand.dimensionCount == 4 && FoldVector(operand.size, operand.stride, 4)) {
        transform = None;
    }
}

void FoldTransposedVectors(GemmDesc& desc)
{
    FoldTransposedVector(desc.aDesc, desc.attributes.aTransform);
    FoldTransposedVector(desc.bDesc, desc.attributes.bTransform);
}

GemmDesc PrepareGemmDesc(const GemmDesc& desc)
{
    GemmDesc prepared = desc;
    FillTensorDefaultStrides(prepared.aDesc);
    FillTensorDefaultStrides(prepared.bDesc);
    FillTensorDefaultStrides(prepared.cDesc);
    FillTensorDefaultStrides(prepared.outputDesc);
    FoldTransposedVectors(prepared);
    return prepared;
}

GemmShape ShapeOf(const GemmDesc& desc)
{
    return {Low32(desc.outputDesc.size[H]), Low32(desc.outputDesc.size[W]),
            Low32(desc.aDesc.size[desc.attributes.aTransform == Transpose ? H : W])};
}

GemmPersistentLayout PersistentLayoutOf(const GemmDesc& desc)
{
    GemmPersistentLayout layout{};
    uint64_t elements = 0;
    const auto place = [&](const MetaCommandTensorDesc* operand) -> uint64_t {
        if (!operand || !IsManaged(*operand)) {
            return 0;
        }
        const uint64_t offset = elements;
        elements += RegionInElements(operand->dataType, SpanInElements(*operand));
        layout.bytes += RegionInBytes(operand->dataType, SpanInElements(*operand));
        return offset;
    };
    place(desc.cDesc.IfPresent());
    layout.aOffset = place(&desc.aDesc);
    layout.bOffset = place(&desc.bDesc);
    return layout;
}

GemmScalars FillGemmArguments(const GemmDesc& desc)
{
    const GemmShape shape = ShapeOf(desc);
    return {
        .shape = shape,
        .alpha = desc.attributes.alpha,
        .beta = BetaArgument(desc),
        .rowPitches = StridesAlong(H, desc),
        .termCount = shape.k,
    };
}

GemvScalars FillGemvArguments(const GemmDesc& desc, bool matrixIsB)
{
    const MetaCommandTensorDesc& matrix = matrixIsB ? desc.bDesc : desc.aDesc;
    const GemmShape shape = ShapeOf(desc);
    // With B as the matrix, the vectors are rows.
    PerOperand pitches = SwappedIf(matrixIsB, StridesAlong(matrixIsB ? W : H, desc));
    pitches.first = Low32(matrix.stride[H]);
    return {
        .rows = matrixIsB ? Low32(matrix.size[H]) : shape.m,
        .vectorCount = matrixIsB ? 1 : shape.n,
        .rowLength = Low32(matrix.size[W]),
        .alpha = desc.attributes.alpha,
        .beta = BetaArgument(desc),
        .pitches = pitches,
        .channelCount = Low32(desc.outputDesc.size[C]),
        .channelPitches = SwappedIf(matrixIsB, StridesAlong(C, desc)),
        .batchPitches = SwappedIf(matrixIsB, StridesAlong(N, desc)),
        .termCount = Low32(matrix.size[W]),
    };
}

ByteSpan GemmKernelPlan::ScalarBytes() const
{
    return std::visit([](const auto& values) { return BytesOf(values); }, scalars);
}

std::optional<GemmKernelPlan> SetupGemmKernel(const GemmDesc& desc, GemmUse use)
{
    if (!IsFloat(desc.attributes.precision)) {
        return std::nullopt;
    }
    if (use == GemmUse::MetaCommand) {
        if (std::optional<GemmKernelPlan> plan = SelectGemvKernel(desc)) {
            return plan;
        }
    }
    return SelectGemmKernel(desc, use);
}

} // namespace NUVRA
