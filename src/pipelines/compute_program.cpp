/*
 * Puts a compute kernel and its shader data into GPU memory and completes the commands that the
 * compiler prepared for it. The constructor loads those commands, then writes the code address,
 * the scratch base and the thread group limit into them. Scratch space comes before the driver
 * constants, which take its address along with that of the shader data. A kernel without code
 * leaves all of this at its defaults.
 */
#include "pipelines/compute_program.h"

#include "base/bytes.h"
#include "hw/registers.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/record_commands.h"
#include "platform/adapter_context.h"
#include "shaders/shader.h"
#include "shaders/shader_context.h"

#include <algorithm>

namespace NUVRA {
namespace {

using FrontEnd = ComputeFrontEndCommand;

ProgramSizes SizesOf(const ComputeKernel& kernel)
{
    return {.codeBytes = kernel.sizes.codeBytes,
            .blobBytes = kernel.sizes.blobBytes,
            .secondBuffer = kernel.output->head.constants.buffering == ProgramBuffering::Double};
}

} // namespace

ComputeCommands ComputeCommands::Of(const ComputeKernelHead& head)
{
    return {Load<FrontEnd>(head.frontEndCommand), Load<KernelDescriptorRecord>(head.descriptorRecord),
            Load<ComputeLaunchCommand>(head.launchCommand)};
}

// This is an upper bound from the adapter's largest counts: with 16 execution units per subslice
// and 32 subslices, 8 * 16 * 32 = 4096 threads. The 64-bit constant comes first so that the whole
// product is computed in 64 bits.
uint64_t ComputeScratchThreads(const AdapterRecord& record)
{
    constexpr uint64_t ThreadsPerExecutionUnit = 8;
    return ThreadsPerExecutionUnit * record.Get(AdapterValue::MaxExecutionUnitsPerSubslice) *
           record.Get(AdapterValue::MaxSubsliceCount);
}

void SetThreadGroupLimit(FrontEnd& frontEnd, const AdapterRecord& record, uint32_t indirectDataSize)
{
    constexpr uint32_t WaySize = 4096;
    constexpr uint32_t ReservedUnits = 64;
    constexpr uint32_t MostGroups = 128;

    const uint32_t storageBytes = L3ConfigurationOf(record.Platform().product).StageOutputWays() * WaySize *
                                  record.Get(AdapterValue::L3BankCount) * SliceCountOf(record);
    const uint32_t groupUnits = DivideRoundingUp(indirectDataSize, ComputeDataUnit);
    // Storage is counted in data units, less the reserved ones, and divided by the units of one
    // group. With 1088 units and groups of 10, (1088 - 64) / 10 gives 102 groups; groups of 4
    // would give 256, which is cut to 128. A group too large for the storage still gets 1, and a
    // kernel without indirect data avoids the division by zero.
    const uint32_t groups = groupUnits != 0 ? (storageBytes / ComputeDataUnit - ReservedUnits) / groupUnits : 1;
    frontEnd.Set(FrontEnd::EntryCount, std::clamp(groups, 1u, MostGroups)).Set(FrontEnd::EntrySize, groupUnits);
}

// The sizes are taken from `kernel_` because the parameter has been moved from by then, so
// `kernel_` must stay declared before `memory_`.
ComputeProgram::ComputeProgram(const PipelineContext& context, ComputeKernel kernel, const Shader* shader)
    : kernel_(std::move(kernel)), memory_(context.pools, SizesOf(kernel_))
{
    const ComputeKernelHead& head = Kernel();
    if (head.code.data == nullptr) {
        return;
    }
    RequireOwnHeader<FrontEnd>(head.frontEndCommand);
    RequireOwnHeader<ComputeLaunchCommand>(head.launchCommand);
    commands_ = ComputeCommands::Of(head);
    directLaunch_ = ComputeLaunchCommand(commands_.launch)
                        .Set(ComputeLaunchCommand::Predicated, true)
                        .Set(ComputeLaunchCommand::Indirect, false);

    code_ = memory_.PlaceKernel(head.code);
    // Without a CPU address there is no placed code to point at, and the descriptor keeps the
    // start that it was loaded with.
    if (code_.cpuAddress != nullptr) {
        commands_.kernelDescriptor.Set(KernelDescriptorRecord::KernelStart, code_.gpuAddress);
    }
    // `scratchAddress_` stays 0 for a kernel that uses no scratch memory, and the driver constants
    // below receive that 0.
    if (head.info.scratchSize != 0) {
        BindScratchSpace(context.shaders, shader);
    }
    shaderData_ = memory_.PlaceShaderData(head.constants);
    driverConstants_ = {head.constants, shaderData_.gpuAddress, scratchAddress_};
    SetThreadGroupLimit(commands_.frontEnd, context.shaders.adapter.record, head.indirectDataSize);
}

void ComputeProgram::BindScratchSpace(ShaderContext& shaders, const Shader* shader)
{
    const uint64_t threads = ComputeScratchThreads(shaders.adapter.record);

    // A thread that was stopped in the system routine must find its scratch memory as it left it.
    const bool isPrivate = shader != nullptr && shaders.adapter.HasSystemRoutine();
    ScratchSpace& space = isPrivate ? shader->Scratch() : shaders.scratchSpaces[ShaderStage::Compute];

    FrontEnd& frontEnd = commands_.frontEnd;
    // The kernel states its scratch size per thread, so 1024 bytes and 4096 threads ask for 4 MiB.
    // The size class is the one already in the loaded command.
    scratchAddress_ =
        space.Buffer(frontEnd.Get(FrontEnd::ScratchSizeClass), Kernel().info.scratchSize * threads).heapOffset;
    frontEnd.Set(FrontEnd::ScratchBase, scratchAddress_);
}

} // namespace NUVRA
