#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "pipelines/pipeline_library.h"
#include "pipelines/root_signature.h"
#include "platform/extension_request.h"
#include "shaders/shader_comment.h"

namespace NUVRA::DdiDevice {
namespace {

/// The anti-aliasing filter stands in for multisampling. The first interface leaves a forced count of 1 to the
/// pipeline, which then keeps the sample quality.
bool RendersSingleSampled(Device& device, const PipelineStateArgs& args)
{
    return (args.sampleDesc.count > 1 && device.Filters().antiAliasActive) ||
           (device.Owner().Settings().forcedSampleCount == 1 && device.Version() >= Interface::C000A);
}

/// A provisional pipeline is compiled quickly, and completed in the background, where the runtime takes such work
/// and the adapter gains from it. Mesh pipelines are always complete; a compute shader makes a compute pipeline,
/// whatever else the arguments name.
CompileMode CompileModeOf(Device& device, const PipelineStateArgs& args)
{
    constexpr int32_t FirstWithoutGain = 3081;
    const bool meshPipeline = !args.computeShader && (args.meshShader || args.amplificationShader);
    const bool gains = device.Memory().Adapter().record.Platform().coreGeneration < FirstWithoutGain;
    return device.Background().Accepts() && gains && !meshPipeline ? CompileMode::Provisional : CompileMode::Complete;
}

GraphicsPipelineDesc GraphicsDescOf(Device& device, const PipelineStateArgs& args, ShaderCacheHandle cacheHandle)
{
    return {
        .shaders =
            {
                .vertex = ObjectOrNull(args.vertexShader),
                .hull = ObjectOrNull(args.hullShader),
                .domain = ObjectOrNull(args.domainShader),
                .geometry = ObjectOrNull(args.geometryShader),
                .pixel = ObjectOrNull(args.pixelShader),
                .amplification = ObjectOrNull(args.amplificationShader),
                .mesh = ObjectOrNull(args.meshShader),
            },
        .rootSignature = ObjectOrNull(args.rootSignature),
        .elementLayout = ObjectOrNull(args.elementLayout),
        .rasterizer = ObjectOrNull(args.rasterizerState),
        .blend = ObjectOrNull(args.blendState),
        .depthStencil = ObjectOrNull(args.depthStencilState),
        .stripCut = args.stripCut,
        .topologyType = args.topologyType,
        .renderTargetCount = args.renderTargetCount,
        .renderTargetFormats = args.renderTargetFormats,
        .depthStencilFormat = args.depthStencilFormat,
        .sampleDesc = args.sampleDesc,
        .sampleMask = args.sampleMask,
        .viewInstancing = args.viewInstancing,
        .singleSampled = RendersSingleSampled(device, args),
        .cacheHandle = cacheHandle,
        .mode = CompileModeOf(device, args),
    };
}

/// A graphics-shader request serves the creation of one graphics pipeline, whether that works or not. Until it ends,
/// the blend step and the compile read the request.
class GraphicsRequestScope {
public:
    explicit GraphicsRequestScope(bool graphics) : graphics_(graphics) {}
    ~GraphicsRequestScope()
    {
        if (graphics_ &&
            ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders)) {
            ExtensionRequestSlot::Clear();
        }
    }
    GraphicsRequestScope(const GraphicsRequestScope&) = delete;
    GraphicsRequestScope& operator=(const GraphicsRequestScope&) = delete;

private:
    bool graphics_;
};

void Build(Device& device, const PipelineStateArgs& args, NewHandle<PipelineState> handle,
           ShaderCacheHandle cacheHandle)
{
    if (args.computeShader) {
        const ComputePipelineDesc desc{ObjectOrNull(args.computeShader), ObjectOrNull(args.rootSignature), cacheHandle,
                                       CompileModeOf(device, args)};
        handle.Create<ComputePipelineState>(device.Pipelines(), desc);
    } else {
        handle.Create<GraphicsPipelineState>(device.Pipelines(), GraphicsDescOf(device, args, cacheHandle));
    }
}

/// Rebuilds a pipeline from the record that a library loaded under its key, without compiling. A key that the
/// library lacks, or that was only added and has no record yet, leaves the library as it is and the pipeline to be
/// compiled. Static samplers are not part of a record, so a root signature with some never takes this road.
bool BuildFromLibrary(Device& device, const PipelineStateArgs& args, NewHandle<PipelineState> handle,
                      ShaderCacheHandle cacheHandle)
{
    const RootSignature* const rootSignature = ObjectOrNull(args.rootSignature);
    // Nor does a record hold mesh or amplification kernels.
    if (args.library.library == nullptr || rootSignature == nullptr || rootSignature->HasStaticSamplers() ||
        args.meshShader || args.amplificationShader) {
        return false;
    }
    const ByteSpan record = ObjectOf(PipelineLibraryHandle{args.library.library}).StoredRecord(args.library.key);
    if (record.empty()) {
        return false;
    }
    const StoredPipelineHeader header = ReadStoredHeader(record);
    // A record of the other kind than the request would be built from shaders that the request does not have.
    const PipelineKind requested = args.computeShader ? PipelineKind::Compute : PipelineKind::Graphics;
    if (header.kind != requested || (header.singleSampled != 0) != RendersSingleSampled(device, args)) {
        return false;
    }
    if (header.kind == PipelineKind::Graphics) {
        handle.Create<GraphicsPipelineState>(device.Pipelines(), GraphicsDescOf(device, args, cacheHandle),
                                             ReadStoredGraphics(record, LayoutOf(rootSignature)));
    } else {
        // The record must hold together even when the shader cache has the complete kernel, which then serves in its
        // place.
        StoredComputePipeline stored = ReadStoredCompute(record, LayoutOf(rootSignature));
        const ComputePipelineDesc desc{ObjectOrNull(args.computeShader), rootSignature, cacheHandle, header.mode};
        handle.Create<ComputePipelineState>(device.Pipelines(), desc,
                                            StoredComputeKernel(device.Pipelines(), desc, std::move(stored.output)));
    }
    return true;
}

template <class Args>
void CreatePipelineState(Device& device, const Args* args, NewHandle<PipelineState> handle,
                         ShaderCacheHandle cacheHandle)
{
    const PipelineStateArgs widened = Widened(Required(args));
    const GraphicsRequestScope request(!widened.computeShader);
    if (!BuildFromLibrary(device, widened, handle, cacheHandle)) {
        Build(device, widened, handle, cacheHandle);
    }
}

void CreatePipelineStateV1(Device& device, const PipelineStateArgsV1* args)
{
    const PipelineStateArgsV1& given = Required(args);
    const PipelineStateArgs widened = Widened(given.members);
    const GraphicsRequestScope request(!widened.computeShader);
    Build(device, widened, given.pipelineState, nullptr);
}

/// The pixel stage is described by its widest kernel.
uint32_t WidestPixelSlot(const GraphicsProgram& program)
{
    const uint32_t enables = program.Commands().pixel.Get(PixelShaderStateCommand::DispatchEnables);
    if (std::has_single_bit(enables)) {
        return 0;
    }
    return (enables & static_cast<uint32_t>(PixelDispatch::Simd32)) != 0 ? 1 : 2;
}

std::vector<CommentedKernel> CommentedKernelsOf(const PipelineState& pipeline)
{
    if (const auto* compute = PipelineAs<ComputePipelineState>(&pipeline)) {
        return {{"CS", compute->Program().Kernel().code}};
    }
    const GraphicsProgram& program = Required(PipelineAs<GraphicsPipelineState>(&pipeline)).Program();
    const GraphicsKernels& kernels = program.Kernels();
    return {{"VS", kernels.vertex.code},
            {"HS", kernels.hull.code},
            {"DS", kernels.domain.code[0]},
            {"GS", kernels.geometry.code},
            {"PS", kernels.pixel.code[WidestPixelSlot(program)]}};
}

HRESULT RetrieveShaderComment(Device& device, PipelineStateHandle pipeline, wchar_t* buffer, uint64_t* size)
{
    // A missing disassembler fails the call before anything else is looked at.
    IsaDisassembler& disassembler = device.Owner().Disassembler();
    disassembler.Load();
    const PipelineState& state = ObjectOf(pipeline);
    IsaDisassembler::Disassembly disassembly(disassembler, device.Owner().Record().Platform());
    const std::vector<uint32_t> text = WidenComment(ShaderComment(disassembly, CommentedKernelsOf(state)));
    disassembly.End();

    const uint64_t bytes = text.size() * sizeof text[0];
    if (buffer == nullptr) {
        Required(size) = bytes;
        return DXGI_ERROR_MORE_DATA;
    }
    // The caller is meant to pass the size it was told, but a buffer smaller than the comment is refused.
    Require(Required(size) >= bytes);
    std::memcpy(buffer, text.data(), bytes);
    return S_OK;
}

void SetBackgroundProcessingMode(Device& device, uint32_t mode)
{
    device.Background().SetMode(mode);
}

void CreatePipelineStateV2(Device& device, const PipelineStateArgsV2* args, NewHandle<PipelineState> handle)
{
    CreatePipelineState(device, args, handle, nullptr);
}

} // namespace

TableRows PipelineEntries()
{
    static const TableRow rows[] = {
        SizeEntry<DeviceSlot::CalcPrivatePipelineStateSize>(),
        SizeEntry<DeviceSlot::CalcPrivatePipelineStateSizeV2>(),
        ForwardedSizeEntry<DeviceSlot::CalcPrivatePipelineStateSizeV3>(),
        ForwardedSizeEntry<DeviceSlot::CalcPrivatePipelineStateSizeV4>(),
        Entry<DeviceSlot::CreatePipelineState, CreatePipelineStateV1>(),
        Entry<DeviceSlot::CreatePipelineStateV2, CreatePipelineStateV2>(),
        Entry<DeviceSlot::CreatePipelineStateV3, CreatePipelineState<PipelineStateArgsV2>>(),
        ForwardedEntry<DeviceSlot::CreatePipelineStateV4, CreatePipelineState<PipelineStateArgsV4>>(),
        ForwardedEntry<DeviceSlot::CreatePipelineStateV5, CreatePipelineState<PipelineStateArgs>>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyPipelineState>(),
        ForwardedEntry<DeviceSlot::SetBackgroundProcessingMode, SetBackgroundProcessingMode>(),
        ForwardedEntry<DeviceSlot::RetrieveShaderComment, RetrieveShaderComment>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
