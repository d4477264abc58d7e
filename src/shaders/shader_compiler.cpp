/*
 * Opens the shader compiler library for one adapter and turns its calls into owned results. The
 * constructor loads the library, has it set up the function table and creates the instance; the
 * destructor destroys that instance through the same table. The methods that produce a record
 * share one pattern: a zeroed or null local, a `Call` that fills it, and `Adopt`, which ties it to
 * the matching release entry. A compute shader takes two of them, as the head from
 * `CompileComputeShader` is the input of `LinkComputeKernel`.
 */
#include "shaders/shader_compiler.h"

#include "base/loaded_library.h"

namespace NUVRA {
namespace {

// Folds each kind of failure into false, so that the constructor has one test to make: an
// exception from the library, a table without the create entry, or a create call that returns
// zero.
bool CreateInstance(const AdapterRecord& record, uint32_t optionWord, bool toolHooksEnabled, Zxsc::Open* open,
                    Zxsc::Object& object) noexcept
{
    const Zxsc::InstanceBlock block{.hardware = record.Get(AdapterValue::Hardware),
                                    .optionWord = optionWord,
                                    .features = record.Get(AdapterValue::Features),
                                    .platform = CompilerPlatform(record)};
    const Zxsc::InstanceOptions options{.toolHooksEnabled = toolHooksEnabled};
    Zxsc::OpenBlock openBlock{.version = Zxsc::Version, .platform = block.platform, .table = &object.table};
    try {
        // Must come before the lookup below, because `openBlock` hands the library the object's
        // own table to set up.
        open(&openBlock);
        auto* create = object.table.Get<Zxsc::CreateInstance>();
        return create != nullptr && create(&block.platform, &block, &options, &object) != 0;
    } catch (...) {
        return false;
    }
}

} // namespace

PlatformBlock CompilerPlatform(const AdapterRecord& record)
{
    constexpr uint32_t RefreshedProduct = 1277;
    constexpr uint32_t UnreleasedProduct = 0x7FFFFFFE;
    constexpr uint32_t RelatedProduct = 1274;
    constexpr int32_t RelatedGeneration = 3081;

    // A local copy, so the adapter's record keeps its real product. Product 1277, for instance,
    // leaves here as 1274 with core generation 3081, while products other than the two tested pass
    // through unchanged.
    PlatformBlock platform = record.Platform();
    if (platform.product == RefreshedProduct || platform.product == UnreleasedProduct) {
        platform.product = RelatedProduct;
        platform.coreGeneration = RelatedGeneration;
    }
    return platform;
}

ShaderCompiler::ShaderCompiler(const AdapterRecord& record, uint32_t optionWord, bool toolHooksEnabled)
{
    LoadedLibrary library(Zxsc::LibraryName);
    auto* open = library.Entry<Zxsc::Open>(Zxsc::OpenName);
    // If this throws, the destructor of this class does not run, so no destroy call is made for an
    // instance that was never created. `Detach` is reached only after success.
    Require(CreateInstance(record, optionWord, toolHooksEnabled, open, object_), E_FAIL);
    library.Detach();
}

ShaderCompiler::~ShaderCompiler()
{
    // Destructors are noexcept by default, so an exception that got past this block would end the
    // process.
    try {
        object_.table.Call<Zxsc::DestroyInstance>(&object_);
    } catch (...) {
        // The adapter is closing, and has nobody to tell.
    }
}

CompilerOutput<const SystemRoutineBinary*> ShaderCompiler::GetSystemRoutine() const
{
    const SystemRoutineBinary* binary = nullptr;
    Call<Zxsc::GetSystemRoutine>(Zxsc::DebugSystemRoutine, &binary);
    // The call can return normally and still leave the pointer null. That is reported here rather
    // than adopted, so a caller never receives a null routine.
    Require(binary != nullptr, E_FAIL);
    return Adopt<Zxsc::ReleaseSystemRoutine>(binary);
}

CompilerOutput<RootSignatureLayout>
ShaderCompiler::CreateRootSignatureLayout(const RootSignatureLayoutInput& input) const
{
    RootSignatureLayout layout{};
    Call<Zxsc::CreateRootSignatureLayout>(&input, &layout);
    return Adopt<Zxsc::ReleaseRootSignatureLayout>(layout);
}

CompiledKernel<ComputeKernelHead> ShaderCompiler::CompileComputeShader(const uint32_t* bytecode, const ShaderHash& hash,
                                                                       const RootSignatureLayout* layout,
                                                                       uint32_t createFlags,
                                                                       const ComputeCompileOptions* options) const
{
    ComputeKernelHead head{};
    Call<Zxsc::CompileComputeShader>(bytecode, &hash, layout, createFlags, options, &head.handle);
    // A zero handle is not turned into an exception. The head goes back without passing through
    // `Adopt`, so no release entry is tied to it, and the caller has to test the handle.
    if (head.handle.value == 0) {
        return {head, nullptr};
    }
    return Adopt<Zxsc::ReleaseComputeKernel>(head);
}

CompiledKernel<ComputeKernelOutput> ShaderCompiler::LinkComputeKernel(const ComputeKernelHead& compiled,
                                                                      const RootSignatureLayout* layout) const
{
    ComputeKernelOutput output{};
    Call<Zxsc::LinkComputeKernel>(&compiled, &output, layout);
    return Adopt<Zxsc::ReleaseComputeLink>(output);
}

CompiledKernel<ComputeKernelOutput> ShaderCompiler::CompilePatchProgram(const uint32_t* bytecode,
                                                                        PatchCompilerContext& context,
                                                                        const PatchProgramInput& input) const
{
    ComputeKernelOutput output{};
    Call<Zxsc::CompilePatchProgram>(bytecode, &context, &input, &output);
    // The same rule as for compute shaders, with the handle one level deeper, in the head of the
    // output.
    if (output.head.handle.value == 0) {
        return {output, nullptr};
    }
    return Adopt<Zxsc::ReleasePatchProgram>(output);
}

} // namespace NUVRA
