#include "shaders/ocl_compiler.h"

#include "base/loaded_library.h"
#include "shaders/shader_compiler.h"

namespace NUVRA {
namespace {

constexpr std::string_view FrontEndLine = "clang.exe -cc1 -x cl -fblocks -fno-unroll-loops -triple=spir64 -w "
                                          "-emit-llvm-bc -include opencl-c.h -include opencl_zxe.h -cl-std=CL2.0";

/// The size of a QX source counts its terminator, which the QX front end must not see.
uint64_t ProgramLength(ByteSpan program, std::string_view options)
{
    const bool isQx = options.find("-qxc") != std::string_view::npos;
    return isQx && !program.empty() ? program.size() - 1 : program.size();
}

} // namespace

KernelBuild::KernelBuild(LoadedKernelBuild loaded)
    : output(*loaded.output), argumentLayout(*loaded.argumentLayout),
      loaded_(std::make_unique<LoadedKernelBuild>(std::move(loaded)))
{}

KernelBuild::Compiled::~Compiled()
{
    if (auto* release = library.table.Get<OmniBridge::ReleaseOutput>()) {
        OmniBridge::Status status{};
        try {
            release(&output, &library.instance, &argumentLayout, &status);
        } catch (...) {
            // The owner has the rest of its kernels to release, and nobody to tell.
        }
    }
}

OclCompiler::~OclCompiler()
{
    if (auto* close = object_.table.Get<OmniBridge::Close>()) {
        try {
            close(&object_);
        } catch (...) {
            // The adapter is closing, and has nobody to tell.
        }
    }
}

KernelBuild OclCompiler::Compile(ByteSpan program, std::string_view options, bool toolHooksEnabled)
{
    KernelBuild build;
    if (!EnsureLoaded(toolHooksEnabled)) {
        return build;
    }
    const OmniBridge::CompileBlock block{.program = {program.data(), ProgramLength(program, options)},
                                         .options = {options.data(), options.size()},
                                         .frontEndLine = {FrontEndLine.data(), FrontEndLine.size()},
                                         .toolSupport = record_.Has(AdapterFlag::ToolSupport)};
    build.compiled_ = std::make_unique<KernelBuild::Compiled>(object_);
    KernelBuild::Compiled& compiled = *build.compiled_;
    OmniBridge::Status status{};
    try {
        object_.table.Call<OmniBridge::Compile>(object_.instance, &block, &compiled.argumentLayout, &compiled.output,
                                                &status);
    } catch (...) {
        Throw(E_FAIL);
    }
    build.output = compiled.output;
    build.argumentLayout = compiled.argumentLayout;
    return build;
}

bool OclCompiler::EnsureLoaded(bool toolHooksEnabled)
{
    const std::lock_guard lock(loadMutex_);
    if (state_ == State::Unloaded) {
        try {
            Load(toolHooksEnabled);
            state_ = State::Loaded;
        } catch (...) {
            // A library that was missing may yet appear, but one that has refused this adapter is not asked again.
            // It is closed by now, so its entries must go.
            state_ = object_.table.Get<OmniBridge::CreateInstance>() != nullptr ? State::Refused : State::Unloaded;
            object_ = {};
        }
    }
    return state_ == State::Loaded;
}

void OclCompiler::Load(bool toolHooksEnabled)
{
    LoadedLibrary library(OmniBridge::LibraryName);
    auto* open = library.Entry<OmniBridge::Open>(OmniBridge::OpenName);

    OmniBridge::OpenBlock openBlock{
        .version = OmniBridge::Version, .platform = CompilerPlatform(record_), .table = &object_.table};
    const PlatformBlock platform = record_.Platform();
    const OmniBridge::InstanceBlock block{.hardware = record_.Get(AdapterValue::Hardware),
                                          .features = record_.Get(AdapterValue::Features)};
    const OmniBridge::InstanceOptions options{.toolHooksEnabled = toolHooksEnabled};
    bool created = false;
    try {
        open(&openBlock);
        auto* create = object_.table.Get<OmniBridge::CreateInstance>();
        created = create != nullptr && create(&platform, &block, &options, &object_) == 0;
    } catch (...) {
        // The library's exception must end before the library is closed.
    }
    Require(created, E_FAIL);
    library.Detach();
}

} // namespace NUVRA
