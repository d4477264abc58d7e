/*
 * Decides whether a matrix product can run, and throws at the first rule that the descriptor
 * breaks. CheckOperands holds the rules that both entry points share, on types, broadcasting,
 * dimensions and supported forms. CheckGemmSupport goes on to shapes, layouts and 32-bit reach,
 * which the query leaves out. Nothing is kept between calls, but the order of the checks decides
 * which refusal is thrown when several rules are broken.
 */
#include "metacommands/gemm_checks.h"

#include "metacommands/common_checks.h"
#include "ml/gemm_selection.h"

namespace NUVRA {
namespace {

using enum MatrixTransform;
using namespace Axis;

/// The text of the first rule that the combination of precision, transforms and shapes breaks, or null.
template <class Tensor>
const char* FindUnsupportedForm(const BasicGemmDesc<Tensor>& desc)
{
    const MatrixTransform a = desc.attributes.aTransform;
    const MatrixTransform b = desc.attributes.bTransform;
    const bool half = desc.attributes.precision == TensorDataType::Float16;
    const bool twoMatrices = IsMatrixA(desc) && IsMatrixB(desc);

    // With two float32 matrices just this pair of transforms is refused; neither transposed, A
    // alone and both go on to the rules below.
    if (desc.attributes.precision == TensorDataType::Float32 && twoMatrices && a == None && b == Transpose) {
        return "GEMM Fp32 does not supported NT since slm is not supported. Attributes.ATransform = %s, "
               "Attributes.BTransform = %s, isMatrixA = %d, isMatrixB = %d";
    }
    // Two float16 matrices have one accepted form, with neither transposed and C present. The two
    // float16 rules below can therefore match just when A or B is a vector.
    if (half && twoMatrices && !(a == None && b == None && desc.cDesc.IsPresent())) {
        return "GEMM just supports NN & C != null for fp16. Attributes.ATransform = %s, Attributes.BTransform = %s";
    }
    // A is a vector here, since two matrices with a transposed A were refused above.
    if (half && a == Transpose && b != Transpose && IsMatrixB(desc)) {
        return "BTransform is not a transpose. isMatrixB = %d, Attributes.BTransform = %s";
    }
    // B is a vector here, for the same reason.
    if (half && a == Transpose && IsMatrixA(desc)) {
        return "ATransform is transpose and precision is float32, so not supporting. isMatrixA = %d, "
               "Attributes.ATransform = %s, Attributes.Precision = %s";
    }
    // A vector B has to be a single column as the product reads it. Columns lie along W without a
    // transpose and along H with one, so 64 by 1 passes untransposed and 1 by 64 passes
    // transposed.
    if (!IsMatrixB(desc) && ((b == None && desc.bDesc.size[W] > 1) || (b == Transpose && desc.bDesc.size[H] > 1))) {
        return "B is a vector and it is not packed, so not supporting. Attributes.BTransform = %s, "
               "BDesc.Size[ META_COMMAND_TENSOR_4D_W ] = %d, BDesc.Size[ META_COMMAND_TENSOR_4D_H ] = %d";
    }
    return nullptr;
}

// The caller picks the broadcast test: creation asks for a broadcast dimension, while the query
// takes explicit strides as the sign of one.
template <class Tensor>
void CheckOperands(const BasicGemmDesc<Tensor>& desc, bool (*isBroadcast)(const Tensor&))
{
    const MatrixTransform a = desc.attributes.aTransform;
    const MatrixTransform b = desc.attributes.bTransform;

    CheckActivation(desc.attributes.activation);
    RefuseIf(!AllTensorsHaveType(desc, desc.attributes.precision),
             "DataType and precision mismatch, not supporting. Attributes.Precision = %s, ADesc.DataType = %s, "
             "BDesc.DataType = %s, CDesc.IsNull = %d, CDesc.DataType = %s, OutputDesc.DataType = %s");
    RefuseIf(isBroadcast(desc.aDesc) || isBroadcast(desc.bDesc) || isBroadcast(desc.outputDesc),
             "Broadcasting not supported. ADesc.IsBroadcasted() = %d, Desc.IsBroadcasted() = %d, "
             "OutputDesc.IsBroadcasted() = %d");
    // A broadcast C is accepted just beside an untransposed A and B.
    RefuseIf(desc.cDesc.IsPresent() && isBroadcast(desc.cDesc.tensor) && (a != None || b != None),
             "Not a NN case, so not supporting. CDesc.IsNull = %d, CDesc.IsBroadcasted() = %d, "
             "Attributes.ATransform = %s, Attributes.BTransform = %s");
    RefuseIf(!AllFourDimensional(desc),
             "Non-supported dimension count. ADesc.DimensionCount = %d, BDesc.DimensionCount = %d, "
             "OutputDesc.DimensionCount = %d, CDesc.IsNull = %d, CDesc.DimensionCount = %d");
    RefuseIf(IsManaged(desc.outputDesc),
             "Data managed for output, so not supporting. OutputDesc.Flags = TENSOR_FLAG_DATA_MANAGED");

    // An empty tensor has a code of its own, which goes before the refusals below.
    RefuseIf(AnyTensorIsEmpty(desc),
             "Number of elements is 0 for one or more arguments, so not supporting. ADesc.GetNumElements() = %d, "
             "BDesc.GetNumElements() = %d, CDesc.IsNull = %d, CDesc.GetNumElements() = %d, "
             "OutputDesc.GetNumElements() = %d",
             E_INVALIDARG);

    // The text is null when no rule is broken, and the condition is then false.
    const char* unsupportedForm = FindUnsupportedForm(desc);
    RefuseIf(unsupportedForm != nullptr, unsupportedForm);

    // One form may carry a batch: an untransposed vector A times a transposed matrix B. A batch of
    // 8 such products passes, while 8 pairs of matrices are refused.
    const bool rowTimesTransposedMatrix = !IsMatrixA(desc) && IsMatrixB(desc) && a == None && b == Transpose;
    RefuseIf(!rowTimesTransposedMatrix &&
                 AnyTensor(desc, [](const Tensor& t) { return t.size[N] != 1 || t.size[C] != 1; }),
             "Multiple batch not supported. ADesc.Size[ i ] = %d, BDesc.Size[ i ] = %d, CDesc.IsNull = %d, "
             "CDesc.Size[ i ] = %d, OutputDesc.Size[ i ] = %d");
}

/// C may be broadcast, which leaves it without a layout; only its dimensions of size 1 are looked at.
bool SingletonStridesAscend(const MetaCommandTensorDesc& c)
{
    // Goes from the innermost axis outwards and asks that the strides do not shrink. Equal strides
    // pass and a stride of 0 is skipped: with all sizes 1, strides 1, 16, 16, 16 along W, H, C, N
    // pass, while 1, 16, 16, 8 fail at N.
    uint64_t largest = 0;
    for (const size_t axis : {W, H, C, N}) {
        if (c.size[axis] == 1 && c.stride[axis] != 0) {
            if (c.stride[axis] < largest) {
                return false;
            }
            largest = c.stride[axis];
        }
    }
    return true;
}

/// This also settles that vectors are packed, because transposed ones have been folded.
void CheckLayouts(const GemmDesc& desc)
{
    const MetaCommandTensorDesc* c = desc.cDesc.IfPresent();
    RefuseIf(!IsChannelFirst(desc.aDesc) || !IsChannelFirst(desc.bDesc) || !IsChannelFirst(desc.outputDesc) ||
                 (c && !SingletonStridesAscend(*c)),
             "Not NCHW, so not supporting. Desc.ADesc.GetLayout() = %s, Desc.BDesc.GetLayout() = %s, "
             "Desc.CDesc.IsNull = %d, Desc.CDesc.IsNCHWLayout() = %d, Desc.OutputDesc.GetLayout() = %s");
    RefuseIf(desc.aDesc.stride[W] > 1 || desc.bDesc.stride[W] > 1 || desc.outputDesc.stride[W] > 1,
             "The case that Stride of W is greater than 1 is not supported. "
             "Desc.ADesc.Size[ Desc.ADesc.DimensionCount - 1 ]  = %d, "
             "Desc.ADesc.Stride[ Desc.ADesc.DimensionCount - 1 ] = %d, "
             "Desc.BDesc.Size[ Desc.BDesc.DimensionCount - 1 ] = %d, "
             "Desc.BDesc.Stride[ Desc.BDesc.DimensionCount - 1 ] = %d");
    // C may have a wider stride along W just where W is 1, so that the stride is not walked, and
    // some dimension of C is broadcast.
    RefuseIf(c && c->stride[W] > 1 && (c->size[W] > 1 || !HasBroadcastDimension(*c)),
             "Non-supported parameter. Desc.CDesc.IsNull = %d, Desc.CDesc.IsBroadcasted() = %d, "
             "Desc.CDesc.Size[ Desc.CDesc.DimensionCount - 1 ] = %d, "
             "Desc.CDesc.Stride[ Desc.CDesc.DimensionCount - 1 ] = %d");
}

/// The rows and columns of an operand as the product reads it.
std::pair<uint64_t, uint64_t> MatrixOf(const MetaCommandTensorDesc& operand, MatrixTransform transform)
{
    const TensorExtents& size = operand.size;
    // An operand of H = 2 and W = 3 gives {2, 3} as stored and {3, 2} transposed.
    return transform == Transpose ? std::pair{size[W], size[H]} : std::pair{size[H], size[W]};
}

/// The kernels take the rows and columns of the result from the output and the length of each sum from A, and walk
/// the other operands by them: an operand of other sizes would be read, or the output written, past its end.
void CheckShapes(const GemmDesc& desc)
{
    // An A that reads as 4 by 8 sums 8 terms for each result, so B must read as 8 rows. If B reads
    // as 8 by 16, stored as 16 by 8 when transposed, the output must be 4 by 16.
    const auto [rows, terms] = MatrixOf(desc.aDesc, desc.attributes.aTransform);
    const auto [bRows, columns] = MatrixOf(desc.bDesc, desc.attributes.bTransform);
    const TensorExtents& output = desc.outputDesc.size;
    const auto sameBatch = [&](const MetaCommandTensorDesc& tensor) {
        return tensor.size[N] == output[N] && tensor.size[C] == output[C];
    };
    const MetaCommandTensorDesc* c = desc.cDesc.IfPresent();
    // C needs the full sizes of the output even when it is broadcast.
    RefuseIf(bRows != terms || output[H] != rows || output[W] != columns ||
                 (c && (c->size[H] != rows || c->size[W] != columns)) || !AllTensors(desc, sameBatch),
             "The operands do not agree in their sizes");
}

/// The managed operands lie one behind the other in the persistent resource, C first. The kernels take their offsets
/// and index them as signed 32-bit values.
void CheckPersistentReach(const GemmDesc& desc)
{
    const GemmPersistentLayout layout = PersistentLayoutOf(desc);
    const auto reaches = [](const MetaCommandTensorDesc& operand, uint64_t offset) {
        return !IsManaged(operand) || ReachesIn32Bits(offset, SpanInElements(operand), SignedIndexReach);
    };
    // C has no test here because it lies at the front; CheckGemmSupport tests the range of each
    // tensor by itself afterwards.
    RefuseIf(!reaches(desc.aDesc, layout.aOffset) || !reaches(desc.bDesc, layout.bOffset),
             "A managed operand lies beyond what 32-bit offsets reach in the persistent resource");
}

} // namespace

void CheckGemmSupport(const GemmDesc& desc)
{
    CheckOperands(desc, HasBroadcastDimension);
    // This has to come before CheckShapes, because MatrixOf reads any value other than Transpose
    // as untransposed.
    RefuseIf(desc.attributes.aTransform > Transpose || desc.attributes.bTransform > Transpose,
             "A transform is not known");
    CheckShapes(desc);
    CheckLayouts(desc);
    CheckIndexRange(desc);
    CheckPersistentReach(desc);
    RefuseIf(!AllTensors(desc, IndexesInSigned32Bits),
             "A tensor is too large for the signed 32-bit sizes and offsets of the product's kernels");
}

void CheckGemmQuerySupport(const GemmQueryDesc& desc)
{
    // With HasExplicitStrides as the test, an A, B or output with strides of its own is refused,
    // and so is such a C beside a transpose.
    CheckOperands(desc, HasExplicitStrides);
}

} // namespace NUVRA
