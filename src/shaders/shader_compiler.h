#pragma once

#include "base/exception.h"
#include "base/pinned.h"
#include "shaders/compiler_output.h"

#include <velna/zxsc.h>

#include <type_traits>

namespace NUVRA {

/// The platform block as the compiler libraries want it: they know some products only by an older relative.
PlatformBlock CompilerPlatform(const AdapterRecord& record);

/// One adapter's instance of the shader compiler library. Whatever the library throws becomes E_FAIL.
/// Outputs must not outlive the compiler.
class ShaderCompiler : Pinned {
public:
    /// Fails with E_FAIL when the library is missing or refuses the adapter.
    ShaderCompiler(const AdapterRecord& record, uint32_t optionWord, bool toolHooksEnabled);
    ~ShaderCompiler();

    CompilerOutput<const SystemRoutineBinary*> GetSystemRoutine() const;

    /// What the library knows this adapter's instance by; inputs that describe a whole pipeline carry it.
    Zxsc::Instance Instance() const { return object_.instance; }

    CompilerOutput<RootSignatureLayout> CreateRootSignatureLayout(const RootSignatureLayoutInput& input) const;

    uint32_t MapDescriptorTableValue(uint32_t value, const DescriptorMapping& mapping) const
    {
        return Call<Zxsc::MapDescriptorTableValue>(value, &mapping);
    }

    /// The result is only good for `LinkComputeKernel`. `options` may be null.
    CompiledKernel<ComputeKernelHead> CompileComputeShader(const uint32_t* bytecode, const ShaderHash& hash,
                                                           const RootSignatureLayout* layout, uint32_t createFlags,
                                                           const ComputeCompileOptions* options) const;
    CompiledKernel<ComputeKernelOutput> LinkComputeKernel(const ComputeKernelHead& compiled,
                                                          const RootSignatureLayout* layout) const;
    CompiledKernel<ComputeKernelOutput> CompilePatchProgram(const uint32_t* bytecode, PatchCompilerContext& context,
                                                            const PatchProgramInput& input) const;

    /// Calls an entry whose first argument is the instance.
    template <class Entry, class... Args>
    std::invoke_result_t<typename Entry::Function*, Zxsc::Instance, Args...> Call(Args... args) const
    {
        try {
            return object_.table.Call<Entry>(object_.instance, args...);
        } catch (...) {
            Throw(E_FAIL);
        }
    }

    /// Calls a release entry. There is no way back from a library that throws here.
    template <class Entry, class Record>
    void Release(Record& record) const noexcept
    {
        if constexpr (std::is_same_v<typename Entry::Function, Zxsc::ReleaseShader>) {
            object_.table.Call<Entry>(&record.handle);
        } else if constexpr (std::is_pointer_v<Record>) {
            object_.table.Call<Entry>(record);
        } else {
            object_.table.Call<Entry>(&record);
        }
    }

    /// Takes charge of a record that the library has filled, and that `ReleaseEntry` gives back.
    template <class ReleaseEntry, class Record>
    CompilerOutput<Record> Adopt(const Record& record) const
    {
        return {record, *this,
                [](const ShaderCompiler& compiler, Record& owned) noexcept { compiler.Release<ReleaseEntry>(owned); }};
    }

private:
    Zxsc::Object object_{};
};

} // namespace NUVRA
