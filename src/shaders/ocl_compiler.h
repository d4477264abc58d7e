#pragma once

#include "base/bytes.h"
#include "base/pinned.h"
#include "shaders/cache_values.h"

#include <velna/omnibridge.h>

#include <mutex>
#include <string_view>

namespace NUVRA {

class OclCompiler;

/// A kernel that was built from source or from a precompiled binary. It keeps alive what its records point at, whether
/// that is the library's or was loaded from the shader cache. The records are copies, which their user may adjust.
class KernelBuild {
public:
    KernelBuild() = default;
    explicit KernelBuild(LoadedKernelBuild loaded);

    /// False after a failed compile, or without a compiler.
    bool HasKernel() const { return output.head.indirectDataSize != 0; }

    std::span<const uint64_t> ArgumentOffsets() const
    {
        return {argumentLayout.offsets, argumentLayout.offsetsSize / sizeof(uint64_t)};
    }

    ComputeKernelOutput output{};
    KernelArgumentLayout argumentLayout{};

private:
    friend class OclCompiler;

    /// Gives the records back to the library as they came from it.
    struct Compiled : Pinned {
        explicit Compiled(const OmniBridge::Object& owner) : library(owner) {}
        ~Compiled();

        const OmniBridge::Object& library;
        ComputeKernelOutput output{};
        KernelArgumentLayout argumentLayout{};
    };

    std::unique_ptr<Compiled> compiled_;
    std::unique_ptr<LoadedKernelBuild> loaded_;
};

/// One adapter's instance of the OmniBridge library. Few applications need it, so the first compile loads it.
/// Any thread may compile. Builds must not outlive the compiler.
class OclCompiler : Pinned {
public:
    explicit OclCompiler(const AdapterRecord& record) : record_(record) {}
    ~OclCompiler();

    /// Without the library the result has no kernel. Whatever the library throws becomes E_FAIL.
    KernelBuild Compile(ByteSpan program, std::string_view options, bool toolHooksEnabled);

private:
    enum class State { Unloaded, Loaded, Refused };

    bool EnsureLoaded(bool toolHooksEnabled);
    void Load(bool toolHooksEnabled);

    const AdapterRecord& record_;
    std::mutex loadMutex_;
    State state_ = State::Unloaded;
    OmniBridge::Object object_{};
};

} // namespace NUVRA
