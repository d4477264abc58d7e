/*
 * Runs a matrix multiplication of A and B with an optional C, as one kernel launch or as one for
 * each batch. The constructor settles what does not depend on the buffers: the checked descriptor,
 * the kernel plan, and which handle goes to which binding. `Initialize` copies managed operands
 * into the persistent resource, so it has to come before `Execute`, which binds that resource in
 * their place. Legacy descriptors are converted and then take the same path.
 */
#include "metacommands/gemm.h"

#include "metacommands/gemm_checks.h"
#include "metacommands/legacy_descs.h"
#include "ml/copy_kernel.h"

namespace NUVRA {
namespace {

using namespace Axis;

bool HasManagedOperand(const GemmDesc& desc)
{
    return IsManaged(desc.aDesc) || IsManaged(desc.bDesc) || IsManaged(desc.cDesc);
}

GemmDesc CheckAndConvert(const LegacyGemmDesc& legacy)
{
    RefuseIf(legacy.attributes.precision == TensorDataType::Float16, "The first-generation GEMM has no FLOAT16");
    const GemmDesc desc = ReadLegacyCreateDesc(legacy);
    // Its initialisation is not given the operands, so it could not keep them.
    RefuseIf(HasManagedOperand(desc), "The first-generation GEMM cannot manage an operand");
    return desc;
}

uint32_t MatrixElements(const MetaCommandTensorDesc& tensor)
{
    return Low32(tensor.size[H] * tensor.size[W]);
}

bool IsVector(const MetaCommandTensorDesc& tensor)
{
    return tensor.size[H] < 2 || tensor.size[W] < 2;
}

// Counted on A alone: N = 2 and C = 3 make 6 batches.
uint64_t BatchCount(const GemmDesc& desc)
{
    return desc.aDesc.size[N] * desc.aDesc.size[C];
}

// A vector as A or B means one launch, whatever the batch count. The constructor and `LaunchGemm`
// both ask here, so they cannot disagree.
bool TakesOneLaunch(const GemmDesc& desc)
{
    return BatchCount(desc) < 2 || IsVector(desc.aDesc) || IsVector(desc.bDesc);
}

/// The execution's handles by their place in its array.
enum ExecuteHandle : uint8_t { HandleA, HandleB, HandleC, HandleOutput, HandlePersistent };
// `Execute` reads the arguments as a plain array, so a reordered struct has to fail here at
// compile time instead of binding the wrong buffer.
static_assert(offsetof(GemmExecuteArgs, a) == HandleA * sizeof(uint64_t) &&
              offsetof(GemmExecuteArgs, b) == HandleB * sizeof(uint64_t) &&
              offsetof(GemmExecuteArgs, c) == HandleC * sizeof(uint64_t) &&
              offsetof(GemmExecuteArgs, output) == HandleOutput * sizeof(uint64_t) &&
              offsetof(GemmExecuteArgs, persistent) == HandlePersistent * sizeof(uint64_t));
using ExecuteHandles = std::array<uint64_t, sizeof(GemmExecuteArgs) / sizeof(uint64_t)>;

/// Which handle each buffer is, in the order of the kernel's arguments.
FixedLaunch FixedLaunchOf(const GemmDesc& desc, const GemmKernelPlan& plan, uint32_t kernel, ByteSpan scalars)
{
    FixedLaunch launch{.kernel = kernel, .scalars = scalars, .groups = plan.groups};
    // `at` guards the fixed array against too many bindings. With swapped operands, none managed
    // and no C, the result is `HandleB`, `HandleA`, `HandleOutput`.
    const auto bind = [&](ExecuteHandle handle) { launch.handles.at(launch.bindingCount++) = handle; };
    const ExecuteHandle a = IsManaged(desc.aDesc) ? HandlePersistent : HandleA;
    const ExecuteHandle b = IsManaged(desc.bDesc) ? HandlePersistent : HandleB;
    bind(plan.swapOperands ? b : a);
    bind(plan.swapOperands ? a : b);
    if (desc.cDesc.IsPresent()) {
        bind(IsManaged(desc.cDesc) ? HandlePersistent : HandleC);
    }
    bind(HandleOutput);
    return launch;
}

} // namespace

GemmMetaCommand::GemmMetaCommand(const GemmDesc& desc) : desc_(PrepareGemmDesc(desc))
{
    // These two checks look at the descriptor as it was given; the support check and all later
    // steps use the prepared one in `desc_`.
    CheckDimensionCounts(desc);
    CheckStrideAlignments(desc);
    CheckGemmSupport(desc_);

    std::optional<GemmKernelPlan> plan = SetupGemmKernel(desc_, GemmUse::MetaCommand);
    RefuseIf(!plan, "No Shader code available");
    plan_ = std::move(*plan);
    kernel_ = AddKernel({plan_.source, plan_.options, MakeKey(desc_)});
    oneLaunch_ = TakesOneLaunch(desc_);
    // Taken only after the plan has moved into its member, since a view into the local `plan`
    // would dangle once the constructor returns.
    scalars_ = plan_.ScalarBytes();
    fixed_ = FixedLaunchOf(desc_, plan_, kernel_, scalars_);
    if (HasManagedOperand(desc_)) {
        copyKernel_ = AddKernel(SetupCopyKernel(desc_.aDesc.dataType));
    }
}

GemmMetaCommand::GemmMetaCommand(const LegacyGemmDesc& desc) : GemmMetaCommand(CheckAndConvert(desc))
{
    legacy_ = true;
}

void GemmMetaCommand::QueryTensorRequirements(TensorRequirements<GemmQueryDesc>& requirements)
{
    CheckGemmQuerySupport(requirements.Descriptor());
    requirements.AcceptRequestsWithoutFlags();
}

std::optional<uint64_t> GemmMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const
{
    const uint64_t a = SpanInBytes(desc_.aDesc);
    const uint64_t b = SpanInBytes(desc_.bDesc);
    const uint64_t c = desc_.cDesc.IsPresent() ? SpanInBytes(desc_.cDesc.tensor) : 0;
    const uint64_t persistent = PersistentLayoutOf(desc_).bytes;
    // Sizes are picked by position, so both lists follow the order of the handles. An absent C
    // reports 0 bytes.
    const uint64_t initialization[] = {a, b, c, persistent, 0};
    const uint64_t execution[] = {a, b, c, SpanInBytes(desc_.outputDesc), persistent, 0};
    // The legacy initialisation is given only the persistent resource, so its index 0 means that
    // resource, where the current one means A.
    return legacy_ ? PickSize(stage, index, {&persistent, 1}, execution)
                   : PickSize(stage, index, initialization, execution);
}

void GemmMetaCommand::Initialize(ByteSpan parameters, LaunchSink& sink) const
{
    // The copy kernel exists only when an operand is managed; without one there is nothing to keep
    // and no launch is begun.
    if (parameters.empty() || !copyKernel_) {
        return;
    }
    const auto args = ReadParameters<GemmInitializeArgs>(parameters);
    const GemmPersistentLayout layout = PersistentLayoutOf(desc_);
    sink.BeginLaunches();
    // C goes to the start of the persistent resource, and the layout gives the offsets of A and B.
    // `GetRequiredParameterInfo` takes the size from the same `PersistentLayoutOf`, which keeps
    // the copies and the reported size in step.
    if (IsManaged(desc_.cDesc)) {
        LaunchCopy(sink, *copyKernel_, desc_.cDesc.tensor, args.c, args.persistent, 0);
    }
    if (IsManaged(desc_.aDesc)) {
        LaunchCopy(sink, *copyKernel_, desc_.aDesc, args.a, args.persistent, layout.aOffset);
    }
    if (IsManaged(desc_.bDesc)) {
        LaunchCopy(sink, *copyKernel_, desc_.bDesc, args.b, args.persistent, layout.bOffset);
    }
}

void GemmMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto handles = ReadParameters<ExecuteHandles>(parameters);
    KernelBindings bindings;
    // `fixed_` stores positions, not addresses, because the handles are known only now and may
    // differ between executions.
    for (const uint8_t handle : std::span(fixed_.handles).first(fixed_.bindingCount)) {
        bindings.Add(handles[handle]);
    }
    sink.BeginLaunches();
    if (oneLaunch_) {
        sink.Launch({kernel_, bindings, scalars_, plan_.groups});
    } else {
        LaunchGemm(sink, kernel_, bindings, desc_, plan_);
    }
}

void LaunchGemm(LaunchSink& sink, uint32_t kernel, const KernelBindings& bindings, const GemmDesc& desc,
                const GemmKernelPlan& plan)
{
    if (TakesOneLaunch(desc)) {
        sink.Launch({kernel, bindings, plan.ScalarBytes(), plan.groups});
        return;
    }
    const uint64_t batches = BatchCount(desc);
    // A copy, because the offsets advance below while the plan has to start the next execution
    // from its original values.
    GemmScalars scalars = std::get<GemmScalars>(plan.scalars);
    for (uint64_t batch = 0; batch < batches; ++batch) {
        sink.Launch({kernel, bindings, BytesOf(scalars), plan.groups});
        // The step is height times width, so batches lie packed one behind the other: with a 3 by
        // 4 matrix A, three batches start 0, 12 and 24 elements beyond the plan's first offset.
        scalars.offsets.first += MatrixElements(desc.aDesc);
        scalars.offsets.second += MatrixElements(desc.bDesc);
        scalars.offsets.output += MatrixElements(desc.outputDesc);
    }
}

} // namespace NUVRA
