/*
 * Builds an application's kernel with one of two compilers and fits it to the caller's root
 * arguments. BuildKernel() sorts out kinds and empty programs, then hands QX vector programs to
 * the vector compiler and the others to the shared build steps. Both paths rewrite the offsets and
 * the size in KernelRootArguments, and return a head whose argument block matches them.
 */
#include "shaders/kernel_builder.h"

#include "platform/adapter_context.h"
#include "shaders/shader_context.h"

namespace NUVRA::KernelBuilder {
namespace {

/// Parameter 0 stands for the work sizes, and stays where it is.
std::span<uint64_t> ArgumentParameters(const KernelRootArguments& root)
{
    // The empty case is separate because subspan(1) of an empty span is undefined. The result
    // views the caller's array, so writing to it changes the root's own offsets.
    return root.offsets.empty() ? root.offsets : root.offsets.subspan(1);
}

std::string OptionsFor(const AdapterRecord& record, const KernelProgram& request, ComputeBindingInfo& binding)
{
    std::string options;
    if (request.kind == KernelProgramKind::Binary) {
        options = BinaryOption;
        binding.mode = KernelProgramMode::BufferAddresses;
    } else if (request.kind == KernelProgramKind::Qx) {
        AppendQxOptions(record, options, binding);
    }
    // The application's text goes last, behind what its kind adds. OpenCL C gets no addition, and
    // its mode is not set here.
    return options.append(request.options);
}

ApplicationKernel BuildWithOmniBridge(ShaderContext& context, const KernelProgram& request, KernelRootArguments& root)
{
    const AdapterRecord& record = context.adapter.record;
    const bool isOpenCl = request.kind == KernelProgramKind::OpenClC;

    ApplicationKernel kernel;
    ComputeBindingInfo& binding = kernel.binding;
    const std::string options = OptionsFor(record, request, binding);
    // This is state of the shared context and outlasts the build. It becomes true for OpenCL C
    // whose options lack the define or set it to 0, and false for the other kinds that come this
    // way.
    context.vectorCompute.directAccess = ParseIntOption("-DDIRECT_ACCESS=", options) == 0 && isOpenCl;

    kernel.build = BuildQxKernel(context, request.program, options);
    Require(kernel.build.HasKernel(), E_OUTOFMEMORY);
    kernel.head = kernel.build.output.head;
    // This has to precede PlaceArgumentSlots(), because the token walk may set the flag that moves
    // the work sizes behind the arguments.
    FillWorkSizeArguments(kernel.build.output, options, binding);

    if (!root.staticSamplerValues.empty()) {
        binding.flags |= ComputeBindingFlag::HasArgumentWords;
        binding.argumentWords.assign(root.staticSamplerValues.begin(), root.staticSamplerValues.end());
    }

    const std::span<uint64_t> parameters = ArgumentParameters(root);
    if (isOpenCl) {
        // Replaces whatever mode the token walk chose.
        binding.mode = KernelProgramMode::OpenCl;
        const std::span<const uint64_t> offsets = kernel.build.ArgumentOffsets();
        // The smaller count is copied, so parameters beyond the compiler's list keep the offsets
        // they had.
        std::copy_n(offsets.begin(), std::min(offsets.size(), parameters.size()), parameters.begin());
        root.size = kernel.build.argumentLayout.rootArgumentSize;
    } else {
        const uint32_t blockSize = PlaceArgumentSlots(parameters, binding.flags);
        ResizeArgumentBlock(kernel.head, blockSize);
        root.size = blockSize;
    }
    MarkBuilt(record, binding);
    return kernel;
}

ApplicationKernel BuildForVectorCompute(ShaderContext& context, const KernelProgram& request, KernelRootArguments& root)
{
    using enum ComputeBindingFlag;

    ApplicationKernel kernel;
    kernel.vectorKernel =
        context.vectorCompute.Compile(request.program, std::string(" -kb-codegen ").append(request.options));
    // Without flags the work sizes lead, so parameter 1 gets offset 24. The record is then derived
    // from this block size, and no ResizeArgumentBlock() is needed.
    const uint32_t blockSize = PlaceArgumentSlots(ArgumentParameters(root), {});
    root.size = blockSize;
    kernel.head = DeriveRecord(*kernel.vectorKernel, blockSize, context.adapter.record);
    kernel.binding.mode = ProgramModeOf(*kernel.vectorKernel->info);
    // The flags are assigned as a whole instead of through MarkBuilt(), so WriteTableEntryCount
    // stays clear on this path.
    kernel.binding.flags = Built | WriteReadLengths | TableIndices;
    return kernel;
}

} // namespace

std::optional<ApplicationKernel> BuildKernel(ShaderContext& context, const KernelProgram& request,
                                             KernelRootArguments& root)
{
    const bool served = request.kind == KernelProgramKind::Qx || request.kind == KernelProgramKind::OpenClC ||
                        request.kind == KernelProgramKind::Binary || request.kind == KernelProgramKind::QxVectorCompute;
    if (!served) {
        Throw(DXGI_ERROR_UNSUPPORTED);
    }
    if (request.program.empty()) {
        // Returns before `root` is touched, so its offsets and size keep their values.
        return std::nullopt;
    }
    if (request.kind == KernelProgramKind::QxVectorCompute) {
        return BuildForVectorCompute(context, request, root);
    }
    return BuildWithOmniBridge(context, request, root);
}

} // namespace NUVRA::KernelBuilder
