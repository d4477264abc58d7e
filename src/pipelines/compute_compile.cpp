#include "pipelines/compute_compile.h"

#include "base/city_hash.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/root_signature.h"
#include "platform/adapter_context.h"
#include "platform/extension_request.h"
#include "shaders/dxbc_container.h"
#include "shaders/graphics_compile_desc.h"
#include "shaders/shader.h"
#include "shaders/shader_context.h"

#include <algorithm>
#include <optional>

namespace NUVRA {
namespace {

ForcedComputeOptions ReadBytecodeOptions(std::string_view options)
{
    using KernelBuilder::ParseIntOption;
    return {
        .dispatchAlongX = ParseIntOption("-DDISPATCH_ALONG_Y=", options) == 0,
        .tiledWalk = ParseIntOption("-DFORCE_TILED_WALK=", options) != 0,
        .forcedSimdWidth = static_cast<uint32_t>(ParseIntOption("-DFORCE_CS_SIMD=", options)),
        .forcedRegisterCount = static_cast<uint32_t>(ParseIntOption("-DFORCE_TOTAL_REG_NUM=", options)),
    };
}

/// The steps by which one pipeline gets the kernel of its shader.
class ComputeCompile {
public:
    /// A shader that a request supplied in place of the pipeline's is nobody else's, so its kernel is never cached.
    /// It is compiled with the options of the pipeline's shader, or with none.
    ComputeCompile(const PipelineContext& context, const ComputePipelineDesc& desc, const Shader* supplied = nullptr,
                   bool withOptions = true)
        : shaders_(context.shaders), desc_(desc), shader_(supplied ? *supplied : *desc.shader),
          bypassesCache_(supplied != nullptr ||
                         std::ranges::count(context.cacheBypassSet, shader_.BytecodeHash()) != 0),
          withOptions_(withOptions)
    {}

    ComputeKernel Run() const
    {
        if (shader_.FromLibrary()) {
            return StoredKernel();
        }
        ComputeKernel kernel{.mode = ChooseMode()};
        const ComputeCompileOptions options = Options(kernel.mode);
        const uint64_t key = ComputeCacheKey(options);
        const CacheLookup lookup =
            UsesCache()
                ? shaders_.cache.LoadCompute(desc_.cacheHandle, key, LayoutOf(desc_.rootSignature), kernel.output)
                : CacheLookup::Unavailable;
        if (lookup != CacheLookup::Found) {
            CompileAndLink(kernel, options);
            kernel.output->head.info.hash = key;
        }
        kernel.sizes =
            MeasureCs(kernel.output->head, desc_.rootSignature ? desc_.rootSignature->RootArgumentSize() : 0);
        if (lookup == CacheLookup::Missing) {
            shaders_.cache.Store(desc_.cacheHandle, key,
                                 WriteComputeValue(kernel.output->head, kernel.sizes.dataBytes));
        }
        return kernel;
    }

    /// The complete kernel of a provisional pipeline, if the shader cache holds it. A complete pipeline, or one whose
    /// complete kernel is not there, has nothing to gain from the cache. Nothing is compiled or stored.
    std::optional<ComputeKernel> Cached() const
    {
        if (desc_.mode == CompileMode::Complete || !UsesCache() || shader_.FromLibrary()) {
            return std::nullopt;
        }
        ComputeKernel kernel{.mode = ChooseMode()};
        if (kernel.mode != CompileMode::Complete) {
            return std::nullopt;
        }
        const uint64_t key = ComputeCacheKey(Options(kernel.mode));
        if (shaders_.cache.LoadCompute(desc_.cacheHandle, key, LayoutOf(desc_.rootSignature), kernel.output) !=
            CacheLookup::Found) {
            return std::nullopt;
        }
        kernel.sizes =
            MeasureCs(kernel.output->head, desc_.rootSignature ? desc_.rootSignature->RootArgumentSize() : 0);
        return kernel;
    }

    /// Then no cache holds the shader's kernels, nor does a build replace them.
    bool BypassesCache() const { return bypassesCache_; }

private:
    /// A shader from a library brings its kernel, which is final: it is neither compiled, nor loaded, nor stored.
    /// It must fit the pipeline's root signature, as any stored kernel.
    ComputeKernel StoredKernel() const
    {
        ComputeKernel kernel;
        kernel.output->head = shader_.Record<ComputeKernelHead>();
        Require(FitsLayout(kernel.output->head, LayoutOf(desc_.rootSignature)));
        kernel.sizes =
            MeasureCs(kernel.output->head, desc_.rootSignature ? desc_.rootSignature->RootArgumentSize() : 0);
        return kernel;
    }

    bool UsesCache() const { return shaders_.cache.Usable() && !bypassesCache_ && shader_.HasBytecode(); }

    CompileMode ChooseMode() const
    {
        if (desc_.mode == CompileMode::Complete || bypassesCache_) {
            return CompileMode::Complete;
        }
        const uint64_t completeKey = ComputeCacheKey(Options(CompileMode::Complete));
        const bool cached = UsesCache() && shaders_.cache.Probe(desc_.cacheHandle, completeKey) == CacheLookup::Found;
        return cached ? CompileMode::Complete : desc_.mode;
    }

    ComputeCompileOptions Options(CompileMode mode) const
    {
        ComputeCompileOptions options{.shaderHash = shader_.Source().hash, .mode = mode};
        const ForcedComputeOptions forced = desc_.shader->ForcedOptions();
        options.dispatchAlongX = forced.dispatchAlongX;
        options.tiledWalk = forced.tiledWalk;
        options.forcedSimdWidth = forced.forcedSimdWidth;
        options.forcedRegisterCount = forced.forcedRegisterCount;
        if (desc_.specialization != nullptr && !desc_.specialization->compute.empty()) {
            options.specialization = {desc_.specialization->compute.data(),
                                      Low32(desc_.specialization->compute.size())};
        }
        return options;
    }

    uint64_t ComputeCacheKey(const ComputeCompileOptions& options) const
    {
        StoredBytes fields;
        const auto add = [&](auto field) { Append(fields, BytesOf(field)); };
        add(uint32_t{sizeof(ComputeKernelHead)});
        add(shaders_.adapter.cacheKeyWords);
        add(shader_.BytecodeHash());
        add(uint32_t{options.dispatchAlongX});
        if (desc_.rootSignature != nullptr) {
            add(desc_.rootSignature->DescHash());
        }
        if (const SpecializationList list = options.specialization; list.count != 0) {
            add(CityHash64(std::as_bytes(std::span(list.data, list.count))));
        }
        add(options.mode);
        return CityHash64(fields);
    }

    /// The shader is compiled against its own root signature, and linked against the pipeline's.
    void CompileAndLink(ComputeKernel& kernel, ComputeCompileOptions options) const
    {
        const ShaderSource& source = shader_.Source();
        ApplySimdOverrides(shaders_.adapter.settings, source.hash, options);
        kernel.unlinked = shaders_.compiler.CompileComputeShader(source.bytecode, source.hash, source.layout,
                                                                 source.createFlags, withOptions_ ? &options : nullptr);
        if (kernel.unlinked->handle.value != 0) {
            kernel.output = shaders_.compiler.LinkComputeKernel(*kernel.unlinked, LayoutOf(desc_.rootSignature));
        } else if (kernel.unlinked->indirectDataSize != 0) {
            kernel.output->head = *kernel.unlinked;
        }
    }

    const ShaderContext& shaders_;
    const ComputePipelineDesc& desc_;
    const Shader& shader_;
    const bool bypassesCache_;
    const bool withOptions_;
};

/// Zero-terminated text at an offset in the request; empty for offset 0. E_INVALIDARG if it leaves the block.
std::string_view RequestText(const ExtensionRequest& request, uint64_t offset)
{
    if (offset == 0) {
        return {};
    }
    ByteReader reader = request.At(offset);
    const ByteSpan rest = reader.Take(reader.Remaining());
    const auto end = std::ranges::find(rest, std::byte{0});
    Require(end != rest.end());
    return {reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(end - rest.begin())};
}

/// Bytecode is compiled as the pipeline's own shader would be. Options that come with it are forced on that shader,
/// for this compile and every later one; without them the compiler is given no options at all.
ComputeKernel CompileSuppliedBytecode(const PipelineContext& context, const ComputePipelineDesc& desc,
                                      ByteSpan container, std::optional<ForcedComputeOptions> options)
{
    if (options) {
        desc.shader->Force(*options);
    }
    const std::vector<uint32_t> program = DxbcProgram(container);
    const Shader supplied(context.shaders, ShaderStage::Compute,
                          {.bytecode = program.data(), .layout = LayoutOf(desc.rootSignature)});
    ComputePipelineDesc replaced = desc;
    replaced.mode = CompileMode::Complete;
    return ComputeCompile(context, replaced, &supplied, options.has_value()).Run();
}

/// Any other program is built into a kernel that lays out the root arguments itself, for its root signature.
ComputeKernel BuildSuppliedKernel(const PipelineContext& context, const ComputePipelineDesc& desc,
                                  const KernelProgram& program)
{
    const RootSignature* rootSignature = desc.rootSignature;
    std::vector<uint64_t> offsets;
    KernelRootArguments root;
    if (rootSignature != nullptr) {
        offsets.assign(rootSignature->ParameterOffsets().begin(), rootSignature->ParameterOffsets().end());
        root = {.offsets = offsets,
                .size = rootSignature->RootArgumentSize(),
                .staticSamplerValues = rootSignature->StaticSamplerValues()};
    }
    std::optional<ApplicationKernel> built = KernelBuilder::BuildKernel(context.shaders, program, root);
    if (!built) {
        return {};
    }
    if (rootSignature != nullptr) {
        rootSignature->MoveArguments(offsets, root.size);
    }
    ComputeKernel kernel{.binding = built->binding};
    kernel.output->head = built->head;
    kernel.sizes = MeasureCs(kernel.output->head, root.size);
    kernel.applicationKernel = std::make_shared<const ApplicationKernel>(std::move(*built));
    return kernel;
}

/// The program of a request; empty, and not read, when its offset or size is 0.
ByteSpan SuppliedProgram(const ExtensionRequest& request, const ExtensionKernel& payload)
{
    if (payload.programOffset == 0 || payload.programSize == 0) {
        return {};
    }
    return request.At(payload.programOffset).Take(payload.programSize);
}

ComputeKernel CompileRequestedKernel(const PipelineContext& context, const ComputePipelineDesc& desc,
                                     const ExtensionRequest& request)
{
    Require(request.Holds<ExtensionKernel>());
    const auto payload = request.Payload<ExtensionKernel>();
    const std::string_view options = RequestText(request, payload.buildOptionsOffset);
    const ByteSpan program = SuppliedProgram(request, payload);
    switch (payload.programKind) {
    case KernelProgramKind::Bytecode:
    case KernelProgramKind::BytecodeWithOptions:
        if (program.empty()) {
            return {};
        }
        return CompileSuppliedBytecode(context, desc, program,
                                       options.empty() ? std::nullopt : std::optional(ReadBytecodeOptions(options)));
    // The builder tells the kinds that it serves from the others before it looks at the program.
    default: return BuildSuppliedKernel(context, desc, {payload.programKind, program, options});
    }
}

/// A compute-shader request, parked on this thread, replaces the pipeline's shader with the program of a DXBC
/// container in the application's extension block. It serves this pipeline only.
std::optional<ComputeKernel> CompileSuppliedShader(const PipelineContext& context, const ComputePipelineDesc& desc)
{
    const auto request = ExtensionRequestSlot::Take(ExtensionFunction::ComputeShader, ExtensionFunction::ComputeKernel);
    if (!request) {
        return std::nullopt;
    }
    if (request->Function() == ExtensionFunction::ComputeKernel) {
        return CompileRequestedKernel(context, desc, *request);
    }
    const ByteSpan program = SuppliedProgram(*request, request->Payload<ExtensionKernel>());
    return program.empty() ? ComputeKernel{} : CompileSuppliedBytecode(context, desc, program, std::nullopt);
}

} // namespace

ComputeKernel CompileComputeKernel(const PipelineContext& context, const ComputePipelineDesc& desc)
{
    if (desc.shader == nullptr) {
        return {};
    }
    if (std::optional<ComputeKernel> kernel = CompileSuppliedShader(context, desc)) {
        return std::move(*kernel);
    }
    return ComputeCompile(context, desc).Run();
}

ComputeKernel StoredComputeKernel(const PipelineContext& context, const ComputePipelineDesc& desc,
                                  CompiledKernel<ComputeKernelOutput> stored)
{
    // A provisional pipeline is complete at once when the cache has the complete kernel, which then serves in the
    // stored one's place, or when no build could give it one: its shader is never cached, or a parked request would
    // replace it.
    bool final =
        ExtensionRequestSlot::Peek(ExtensionFunction::ComputeShader, ExtensionFunction::ComputeKernel).has_value();
    if (desc.shader != nullptr) {
        const ComputeCompile compile(context, desc);
        if (std::optional<ComputeKernel> cached = compile.Cached()) {
            return std::move(*cached);
        }
        final |= compile.BypassesCache();
    }
    ComputeKernel kernel{.output = std::move(stored), .mode = final ? CompileMode::Complete : desc.mode};
    kernel.sizes = MeasureCs(kernel.output->head, desc.rootSignature ? desc.rootSignature->RootArgumentSize() : 0);
    return kernel;
}

} // namespace NUVRA
