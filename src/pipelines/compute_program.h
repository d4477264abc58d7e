#pragma once

#include "hw/compute_commands.h"
#include "pipelines/compute_compile.h"
#include "pipelines/driver_constant_layout.h"
#include "pipelines/program_memory.h"

namespace NUVRA {

struct ShaderContext;

/// What sets up and starts a compute kernel. Without a kernel they are bare headers.
struct ComputeCommands {
    /// As the compiler left them.
    static ComputeCommands Of(const ComputeKernelHead& head);

    ComputeFrontEndCommand frontEnd;
    KernelDescriptorRecord kernelDescriptor;
    ComputeLaunchCommand launch;
};

/// Tells the front end how large a thread group's indirect data is, and how many groups fit on chip at once.
void SetThreadGroupLimit(ComputeFrontEndCommand& frontEnd, const AdapterRecord& record, uint32_t indirectDataSize);

/// How many threads of a compute kernel can be using their scratch space at once.
uint64_t ComputeScratchThreads(const AdapterRecord& record);

/// A compute kernel in GPU memory, and the commands that point at it.
class ComputeProgram : Pinned {
public:
    /// `shader` is the one that the kernel was compiled from, if any.
    ComputeProgram(const PipelineContext& context, ComputeKernel kernel, const Shader* shader);

    CompileMode Mode() const { return kernel_.mode; }

    /// All zero without a kernel.
    const ComputeKernelHead& Kernel() const { return kernel_.output->head; }
    const ComputeBindingInfo& Binding() const { return kernel_.binding; }
    const ComputeKernelSizes& Sizes() const { return kernel_.sizes; }
    const ProgramMemory& Memory() const { return memory_; }
    const ComputeCommands& Commands() const { return commands_; }
    /// The launch of a dispatch whose group counts are in the command: predicated, and not indirect.
    const ComputeLaunchCommand& DirectLaunch() const { return directLaunch_; }

    const DriverConstantLayout& DriverConstants() const { return driverConstants_; }

    const KernelPlacement& Code() const { return code_; }
    const KernelPlacement& ShaderData() const { return shaderData_; }
    uint64_t ScratchAddress() const { return scratchAddress_; }

private:
    void BindScratchSpace(ShaderContext& shaders, const Shader* shader);

    const ComputeKernel kernel_;
    ProgramMemory memory_;
    ComputeCommands commands_;
    ComputeLaunchCommand directLaunch_;
    DriverConstantLayout driverConstants_;
    KernelPlacement code_;
    KernelPlacement shaderData_;
    uint64_t scratchAddress_ = 0;
};

} // namespace NUVRA
