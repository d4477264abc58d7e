#pragma once

#include <velna/ddi_shaders.h>
#include <velna/zxsc_graphics.h>

#include <functional>
#include <mutex>
#include <vector>

namespace NUVRA::sim {

/// The instances, shaders, kernels, layouts and routines that the compiler has handed out and not got back.
size_t LiveCompilerOutputs();

/// While it lives, it logs the calls that the stand-in compiler receives and bends its behaviour. One at a time.
class CompilerProbe {
public:
    CompilerProbe();
    ~CompilerProbe();

    /// The indices of the entries called so far, in order.
    std::vector<uint32_t> Calls() const;
    void ClearCalls();

    template <class Entry>
    size_t Count() const
    {
        return Count(Entry::Index);
    }

    /// From now on the entry throws.
    template <class Entry>
    void Break()
    {
        onCall = [](uint32_t entry) {
            if (entry == Entry::Index) {
                throw entry;
            }
        };
    }

    /// Called by the compiler at the start of every entry.
    void Enter(uint32_t entry);

    /// Called by the compiler to update what the probe has seen.
    void Note(const std::function<void(CompilerProbe&)>& update);

    bool leaveTableEmpty = false;
    bool refuseInstance = false;
    size_t systemRoutineSize = DefaultSystemRoutineSize;

    /// Runs on the calling thread with no lock held, so it may block or throw.
    std::function<void(uint32_t entry)> onCall;

    /// Changes a patch program after the compiler has written it, as a faulty compiler would.
    std::function<void(ComputeKernelHead& head)> onPatchProgram;

    /// Changes a linked compute kernel, as a compiler for another configuration would write it.
    std::function<void(ComputeKernelHead& head)> onComputeLink;

    // The arguments of the latest calls.
    Zxsc::OpenBlock openBlock{};
    PlatformBlock instancePlatform{};
    Zxsc::InstanceBlock instanceBlock{};
    Zxsc::InstanceOptions instanceOptions{};
    std::vector<uint32_t> staticSamplerValues;
    struct {
        const uint32_t* bytecode;
        ShaderHash hash;
        const RootSignatureLayout* layout;
        uint64_t signatures;
        uint32_t createFlags;
    } shader{};
    StreamOutputShaderArgs streamOutputArgs{};
    ComputeCompileOptions computeOptions{};
    bool computeOptionsGiven = false; ///< The block above is all zero when none was given.
    GraphicsCompileInput graphicsInput{};

    /// Byte i of the system routine holds the low bits of i + 1.
    static constexpr size_t DefaultSystemRoutineSize = 200;

private:
    size_t Count(uint32_t entry) const;

    mutable std::mutex mutex_;
    std::vector<uint32_t> calls_;
};

} // namespace NUVRA::sim
