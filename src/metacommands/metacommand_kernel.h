#pragma once

#include "memory/gpu_memory_pool.h"
#include "ml/kernel_plan.h"
#include "pipelines/compute_program.h"
#include "shaders/ocl_compiler.h"

namespace NUVRA {

class CommandList;

/// How a kernel's text is compiled. Every built-in kernel takes the first way.
enum class KernelBuildKind : uint32_t { OpenCl = 0, Qx = 2, QxBinary = 5 };

/// One kernel of a metacommand. Once it is uploaded it never changes, so any thread may launch it.
class MetaCommandKernel : Pinned {
public:
    /// Loads the kernel from the shader cache or compiles it. DXGI_ERROR_UNSUPPORTED when that gives no kernel.
    void Compile(ShaderContext& shaders, const PlannedKernel& planned, KernelBuildKind kind = KernelBuildKind::OpenCl);

    /// Puts the kernel into GPU memory, and finishes the commands that launch it.
    void Upload(const PipelineContext& context);

    /// The list must be in its metacommand mode.
    void Launch(CommandList& list, const KernelLaunch& launch) const;

    /// Makes the data of a launch that is always the same ready but for its buffers. False where this kernel cannot
    /// take that launch as it is; then it goes through `Launch` as any other.
    bool PrepareFixedLaunch(const FixedLaunch& launch);

    /// The launch that was prepared, with its buffers from the application's array of handles. The list must be in
    /// its metacommand mode.
    void LaunchFixed(CommandList& list, ByteSpan handles) const;

    const ComputeKernelHead& Head() const { return build_.output.head; }
    const ComputeBindingInfo& Binding() const { return binding_; }
    std::span<const uint64_t> ArgumentOffsets() const { return argumentOffsets_; }

private:
    void BuildOpenCl(ShaderContext& shaders, const PlannedKernel& planned);
    void BuildQx(ShaderContext& shaders, ByteSpan program, std::string options);
    void Adopt(KernelBuild build);
    void AllocateScratch(const PipelineContext& context);

    /// Returns the data's offset from the indirect-object base.
    uint64_t WriteArguments(CommandList& list, const KernelLaunch& launch) const;
    [[gnu::noinline]] void LaunchFixedFromShortArray(CommandList& list, ByteSpan handles) const;
    [[gnu::always_inline]] void Emit(CommandList& list, uint64_t dataOffset, LaunchSize groups,
                                     bool syncBeforeLaunch) const;

    PoolAllocation scratch_;
    PoolAllocation code_;
    KernelBuild build_;
    ComputeBindingInfo binding_;
    std::vector<uint64_t> argumentOffsets_;
    uint64_t kernelId_ = 0;

    ComputeCommands commands_;
    /// What every launch's data starts out as: zeros, and then the payload.
    std::vector<std::byte> blankData_;

    /// Where a buffer of the prepared launch comes from and goes, in bytes.
    struct FixedBinding {
        uint32_t argument; ///< In the data.
        uint32_t handle;   ///< In the application's array.
    };
    /// The launch that every execution makes, where the plan has one.
    struct FixedState {
        /// What the launch's data starts out as: that of every launch with the scalars in place.
        std::vector<std::byte> data;
        std::array<FixedBinding, 6> bindings{};
        uint32_t bindingCount = 0;
        /// How far into the application's array the launch reads.
        size_t handleBytes = 0;
        LaunchSize groups;
    };
    static constexpr size_t MaxFixedHandleBytes = 64;
    FixedState fixed_;
};

} // namespace NUVRA
