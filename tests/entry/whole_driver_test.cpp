/*
 * Drives one simulated adapter and device through a single long scenario and compares the memory
 * and log entries it leaves behind with values computed on the CPU. Small descriptions and
 * reference functions come first: they fill the inputs of two machine-learning layers and work out
 * the expected sums. The scenario then creates its objects, records two lists and a bundle per
 * round, submits them, and reads buffers, texels and the simulated GPU's log. It plays two rounds
 * over the same objects, so whatever a round writes has to be spoilt or changed before the next.
 * The test at the end passes the scenario to a failure sweep, once for each of two adapter
 * records.
 */
#include "base/bytes.h"
#include "platform/handles.h"
#include "sim/opencl/opencl_launch.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/extension.h"
#include "sim/runtime/first_frame.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/residency.h"
#include "sim/runtime/views.h"
#include "tests/metacommands/gpu_fixture.h"
#include "tests/support/blit_fixture.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/failure_sweep.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_caps.h>
#include <velna/ddi_clears.h>
#include <velna/ddi_device_misc.h>
#include <velna/ddi_formats.h>
#include <velna/ddi_queries.h>
#include <velna/ddi_residency.h>
#include <velna/ddi_state_objects.h>
#include <velna/extension.h>

namespace NUVRA {
namespace {

using namespace DeviceSlot;
using Type = IndirectArgumentType;

// A 128 x 128 texture with four bytes a texel takes 128 * 128 * 4 = 65536 bytes, so the tiled
// texture below fills exactly one tile.
constexpr uint64_t TileBytes = 65536;
constexpr uint32_t TileTexels = 128;

// Empty arguments give an empty library; a size and a pointer open one from serialized bytes. In
// the second use the byte vector is declared before the library, so it is destroyed after it.
sim::Object<PipelineLibrary> MakeLibrary(const sim::Device& device, const PipelineLibraryArgs& args)
{
    return device
        .Create<PipelineLibrary, CalcPrivatePipelineLibrarySize, CreatePipelineLibrary, DestroyPipelineLibrary>(args);
}

/// The first frame's background, as its target stores it.
constexpr std::array<std::byte, 4> BackgroundTexel{std::byte{51}, std::byte{153}, std::byte{0}, std::byte{255}};

/// What a buffer copy moves, the predicate that lets the first copy through and stops the second, where the
/// copies land, and two immediate values.
struct BufferValues {
    // Each byte of this value differs from the others and from 0xEE, so a partial or shifted copy
    // cannot pass for a whole one.
    uint64_t value = 0x1122'3344'5566'7788;
    // Zero serves both copies because a predication operation names the condition under which work
    // is skipped: NotEqualZero lets the first copy run, and EqualZero holds back the second.
    uint64_t predicate = 0;
    uint64_t copied = Spoilt;
    uint64_t skipped = Spoilt;
    std::array<uint32_t, 2> immediate{Low32(Spoilt), Low32(Spoilt)};

    // The same 0xEE bytes that the rounds fill their buffers with, so a field that still equals
    // this was not written by the GPU.
    static constexpr uint64_t Spoilt = 0xEEEE'EEEE'EEEE'EEEE;
};

/// A machine-learning layer whose buffers are, in the order of its parameters, its inputs, its output, and its
/// persistent and temporary resources. Its inputs hold small whole numbers, so that its sums are exact.
struct Layer {
    // Slots 0 to 2 are inputs, slot 3 is the output, slot 4 the persistent and slot 5 the
    // temporary resource. The handle lists passed to Initialize and Execute rely on this
    // numbering.
    static constexpr uint32_t Inputs = 3;
    static constexpr uint32_t Output = Inputs;
    static constexpr uint32_t Parameters = Inputs + 3;

    // The description must offer Tensors(), whose first three entries point to the inputs, with
    // null for an absent one. The meta command is made first because it tells how large each
    // buffer has to be.
    template <class Desc>
    Layer(const sim::Device& device, const Guid& id, const Desc& desc)
        : metaCommand(sim::MetaCommand::From(device, id, desc)),
          heap(device, DescriptorHeapType::CbvSrvUav, Parameters, sim::ShaderVisible)
    {
        for (uint32_t parameter = 0; parameter < Parameters; ++parameter) {
            const uint64_t size = metaCommand.RequiredSize(MetaCommandStage::Execution, parameter);
            // An entry is pushed even when the size is zero, so that a parameter's number stays
            // its index in the vector. Such a parameter gets no descriptor either, and Handle
            // gives 0 for it.
            buffers.push_back(size == 0 ? std::nullopt : std::optional(sim::Buffer(device, size)));
            if (buffers.back()) {
                heap.Write(parameter, sim::RawBufferUav(*buffers.back()));
            }
        }
        for (uint32_t input = 0; input < Inputs; ++input) {
            const Layer::Tensor* tensor = desc.Tensors()[input];
            if (tensor != nullptr) {
                // The tensor is taken as tightly packed, one float per element: sizes {1, 1, 2, 3}
                // give six floats.
                inputs[input].resize(tensor->size[0] * tensor->size[1] * tensor->size[2] * tensor->size[3]);
                for (size_t index = 0; index < inputs[input].size(); ++index) {
                    // Gives whole numbers from -2 to 2. Input 0 starts -2, 0, 2, -1, 1 and input 1
                    // starts -1, 1, -2, 0, 2. The remainder is unsigned, so it becomes an int
                    // before 2 is taken away; otherwise 0 - 2 would wrap round.
                    inputs[input][index] = static_cast<float>(static_cast<int>((index * 7 + input) % 5) - 2);
                }
                buffers[input]->Write(std::as_bytes(std::span(inputs[input])));
            }
        }
    }

    // The buffer is tested rather than the heap slot: a slot without a buffer was never written,
    // so its address must not reach the driver.
    uint64_t Handle(uint32_t parameter) const { return buffers[parameter] ? heap.Gpu(parameter) : 0; }

    // Copies the floats out of the mapped output. It is meaningful only once the submission has
    // run, and count must not exceed what the output buffer holds.
    std::vector<float> Result(size_t count) const
    {
        const auto* values = reinterpret_cast<const float*>(buffers[Output]->Map());
        return {values, values + count};
    }

    using Tensor = MetaCommandTensorDesc;
    sim::MetaCommand metaCommand;
    sim::DescriptorHeap heap;
    std::vector<std::optional<sim::Resource>> buffers;
    // The CPU's copy of what was uploaded; ProductOf and ConvolutionOf compute the expected
    // results from it rather than reading the buffers back.
    std::array<std::vector<float>, Inputs> inputs;
};

/// A 2x3 matrix times a 3x2 one.
constexpr uint64_t Rows = 2, Depth = 3, Columns = 2;

// With no third matrix, no transposition and no activation, the expected result is the plain
// matrix product that ProductOf computes.
GemmDesc SmallGemm()
{
    return {Packed(Float32, {1, 1, Rows, Depth}),
            Packed(Float32, {1, 1, Depth, Columns}),
            Absent<>,
            Packed(Float32, {1, 1, Rows, Columns}),
            {Float32, MatrixTransform::None, MatrixTransform::None, 1, 0, NoActivation}};
}

/// One 3x3 filter over a 4x4 image, padded by one all round, plus a bias.
constexpr uint64_t Side = 4;

// The padding keeps the output as large as the image: (4 + 1 + 1 - 3) / 1 + 1 = 4 on each side.
// Cross-correlation does not flip the filter, which is why ConvolutionOf walks the taps in storage
// order.
ConvolutionDesc SmallConvolution()
{
    return {Packed(Float32, {1, 1, Side, Side}),
            Packed(Float32, {1, 1, 3, 3}),
            {Packed(Float32, {1, 1, 1, 1})},
            Packed(Float32, {1, 1, Side, Side}),
            {.mode = ConvolutionMode::CrossCorrelation,
             .stride = {1, 1},
             .dilation = {1, 1},
             .startPadding = {1, 1},
             .endPadding = {1, 1},
             .dimensionCount = 2,
             .groupCount = 1,
             .activation = NoActivation}};
}

// Both matrices are read row by row. With the inputs that Layer writes, element (0, 0) is -2 * -1
// + 0 * -2 + 2 * 2 = 6 and element (0, 1) is -2 * 1 + 0 * 0 + 2 * -1 = -4. Such sums are exact in
// a float, so results can be compared for equality.
std::vector<float> ProductOf(const Layer& gemm)
{
    std::vector<float> product;
    for (uint64_t row = 0; row < Rows; ++row) {
        for (uint64_t column = 0; column < Columns; ++column) {
            float sum = 0;
            for (uint64_t k = 0; k < Depth; ++k) {
                sum += gemm.inputs[0][row * Depth + k] * gemm.inputs[1][k * Columns + column];
            }
            product.push_back(sum);
        }
    }
    return product;
}

// Each sum starts from the single bias value, and taps that land in the padding add nothing, just
// as if the image were surrounded by zeros.
std::vector<float> ConvolutionOf(const Layer& convolution)
{
    const std::vector<float>& image = convolution.inputs[0];
    const std::vector<float>& filter = convolution.inputs[1];
    std::vector<float> result;
    for (int y = 0; y < static_cast<int>(Side); ++y) {
        for (int x = 0; x < static_cast<int>(Side); ++x) {
            float sum = convolution.inputs[2][0];
            for (int tap = 0; tap < 9; ++tap) {
                // Tap 4 is the filter's centre and lands on (y, x); tap 5 lands one column to the
                // right. At (0, 0) taps 0, 1, 2, 3 and 6 fall outside the image and only 4, 5, 7
                // and 8 count. The coordinates are signed so that -1 can be tested for.
                const int row = y + tap / 3 - 1;
                const int column = x + tap % 3 - 1;
                if (row >= 0 && row < static_cast<int>(Side) && column >= 0 && column < static_cast<int>(Side)) {
                    sum += filter[tap] * image[row * Side + column];
                }
            }
            result.push_back(sum);
        }
    }
    return result;
}

/// From opening the adapter to closing it, one use of every kind of object and command that the entries reach. The
/// checks hold for every run that ends without a reported error.
void WholeDriver(const AdapterRecord& record)
{
    // Everything here is a local object, so destruction runs in reverse order of declaration: the
    // adapter goes last, just after the device, and what was made on the device goes before both.
    // Keep new objects below whatever they depend on.
    const sim::Adapter adapter(record);
    uint32_t pipelineLevel = 0;
    const GetCapsArgs caps{.type = CapsType::PipelineLevel, .output = &pipelineLevel, .outputSize = sizeof(uint32_t)};
    adapter.Call<AdapterSlot::GetCaps>(&caps);

    const sim::Device device(adapter);
    // Installed before anything is submitted, so that every launch of the scenario goes through
    // this handler.
    device.runtime.Scheduler().gpu.OnLaunch(sim::RunOpenClLaunch);
    Flags<FormatSupport> support;
    device.Call<CheckFormatSupport>(DxgiFormat::R8G8B8A8_UNORM, &support);
    EXPECT_TRUE(support.Has(FormatSupport::RenderTarget));

    // The extension channel answers a capability query in the request itself and reserves an address range at once.
    const sim::Resource channel = sim::ExtensionChannel(device);
    sim::Check(sim::SendExtension(
        channel, sim::MakeExtensionHeader(ExtensionFunction::Capabilities, ExtensionCapsFunc::LeastRequestSize)));
    // The answer overwrites the request's payload, so it is read from just behind the header in
    // the same mapped channel.
    const auto reply = Load<ExtensionCapsFunc>(channel.Map() + sizeof(ExtensionHeader));
    EXPECT_EQ(reply.driverInterface, 0x03010002u);
    // Compared with the record instead of a fixed number, so the check holds for whichever adapter
    // the scenario is given.
    EXPECT_EQ(reply.gpu.minFrequency, record.Get(AdapterValue::MinFrequency));
    EXPECT_EQ(reply.gpu.productCode, record.Platform().product);
    constexpr uint64_t ReservedRange = 0x9000'0000'0000;
    // The address is sent with its upper 16 bits set, as 0xFFFF'9000'0000'0000. The check below
    // expects the runtime to be asked for 0x9000'0000'0000, so the driver has to strip those bits.
    sim::Check(sim::SendExtension(channel, ExtensionFunction::ReserveGpuRange, 48,
                                  std::array<uint64_t, 2>{0xFFFF'0000'0000'0000 | ReservedRange, TileBytes}));
    const auto reservation =
        device.runtime.log.ArgsOf<ReserveGpuVirtualAddressArgs>(Callback::ReserveGpuVirtualAddress).back();
    EXPECT_EQ(std::pair(reservation.baseAddress, reservation.size), std::pair(ReservedRange, TileBytes));

    // Memory: a heap with a resource placed in it, committed and reserved resources.
    const sim::Resource span = sim::Buffer(device, Counting(2 * TileBytes));
    // Covers the second of the two tiles in span. The copies further down read from the first
    // tile.
    const sim::Resource placed = sim::Resource::Placed(span, TileBytes, sim::BufferDesc(TileBytes));
    const sim::Heap tilePool(device, TileBytes);
    // Twice as large as the pool behind it, so its second tile has no memory to be mapped to.
    const sim::Resource reserved = sim::Resource::Reserved(device, sim::BufferDesc(2 * TileBytes));
    const sim::Resource sharing = sim::Resource::Reserved(device, sim::BufferDesc(TileBytes));
    const sim::Resource copied = sim::Buffer(device, 512);
    const sim::Resource cleared = sim::Buffer(device, 64);
    const sim::Resource tiled = sim::Texture(device, {.width = TileTexels, .height = TileTexels});
    const Bytes tileTexels = Noise(TileBytes);
    tiled.WriteTexels(tileTexels);
    const sim::Resource linear = sim::Buffer(device, TileBytes);
    const sim::Resource samples =
        sim::Texture(device, {.width = 16, .height = 16, .sampleCount = 4, .flags = ResourceFlag::AllowRenderTarget});
    const sim::Resource resolved = sim::Texture(device, {.width = 16, .height = 16});
    const sim::Resource depth =
        sim::Texture(device, {.format = DxgiFormat::D32_FLOAT, .flags = ResourceFlag::AllowDepthStencil});
    const sim::Resource values = sim::Buffer(device, sizeof(BufferValues));

    // Views, samplers and descriptor copies.
    const sim::DescriptorHeap staging(device, DescriptorHeapType::CbvSrvUav, 2);
    const sim::DescriptorHeap visible(device, DescriptorHeapType::CbvSrvUav, 4, sim::ShaderVisible);
    staging.Write(0, sim::RawBufferSrv(placed));
    // This slot is used twice: it is copied into the visible heap, and its CPU handle is later
    // given directly to the unordered access clear.
    staging.Write(1, sim::RawBufferUav(cleared));
    device.Call<CopyDescriptorsSimple>(2u, visible.Cpu(), staging.Cpu(), DescriptorHeapType::CbvSrvUav);
    const sim::DescriptorHeap stagedSamplers(device, DescriptorHeapType::Sampler, 1);
    const sim::DescriptorHeap samplers(device, DescriptorHeapType::Sampler, 1, sim::ShaderVisible);
    const CpuDescriptorHandle sampler = stagedSamplers.Write(0, SamplerDesc{});
    const CpuDescriptorHandle samplerTarget = samplers.Cpu();
    const uint32_t oneSampler = 1;
    // The general form takes arrays of ranges; here there is one destination range and one source
    // range, each one descriptor long.
    device.Call<CopyDescriptors>(1u, &samplerTarget, &oneSampler, 1u, &sampler, &oneSampler,
                                 DescriptorHeapType::Sampler);
    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 1);
    const CpuDescriptorHandle samplesView = targets.Write(0, sim::TextureRtv(samples));
    const sim::DescriptorHeap depthTargets(device, DescriptorHeapType::Dsv, 1);
    const CpuDescriptorHandle depthView = depthTargets.Write(0, sim::TextureDsv(depth));

    // Signatures, shaders and pipelines; the frame brings a graphics and a compute pipeline of its own.
    const sim::FirstFrame frame(device);
    const sim::RootSignature root = sim::MakeRootSignature(
        device, {sim::Constants(4), sim::Table(DescriptorRangeType::ShaderResource, 2)}, {sim::DefaultStaticSampler()});
    const sim::ComputePipeline compute(device, root);
    const sim::GraphicsPipeline graphics(device, root);
    // One command is three dwords, the group counts, hence a stride of 12 bytes.
    const sim::CommandSignature dispatches = sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}});
    // One command is a root constant followed by the four dwords of a draw: 4 + 16 = 20 bytes.
    // Because it sets a root constant, the signature also needs the root signature.
    const sim::CommandSignature draws =
        sim::MakeCommandSignature(device, 20, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}}, root);

    // A library stores the compute pipeline, and a library opened from its bytes gives it back.
    std::vector<std::byte> blob;
    {
        // The inner scope destroys this library before the next is opened, so the pipeline can
        // come back only through the serialized bytes. The size is asked for after the pipeline is
        // added, since it has to cover it.
        const auto library = MakeLibrary(device, {});
        sim::Check(device.Try<AddPipelineStateToLibrary>(library.Get(), compute.Get(), 0u));
        blob.resize(device.Call<CalcSerializedLibrarySize>(library.Get()));
        sim::Check(device.Try<SerializeLibrary>(library.Get(), static_cast<void*>(blob.data())));
    }
    const auto library = MakeLibrary(device, {blob.size(), blob.data()});
    PipelineStateArgs fromLibrary = compute.Args();
    // Index 0 is the key under which the pipeline was added above. The first dispatch of each
    // round runs with the pipeline made from this entry.
    fromLibrary.library = {library.Get().record, 0};
    const sim::PipelineState loaded = sim::MakePipelineState(device, fromLibrary);

    const StateObjectConfigDesc config{.flags = 1};
    const StateSubobject subobjects[] = {{SubobjectType::StateObjectConfig, &config}};
    const auto stateObject =
        device.Create<StateObject, CalcPrivateStateObjectSize, CreateStateObject, DestroyStateObject>(
            StateObjectArgs{0, 1, subobjects}, RuntimeStateObjectHandle{});

    const sim::MetaCommand pooling = sim::MetaCommand::From(device, MetaCommandId::Pooling, SmallPooling());
    const sim::Resource tensorIn = sim::Buffer(device, pooling.RequiredSize(MetaCommandStage::Execution, 0));
    const sim::Resource tensorOut = sim::Buffer(device, pooling.RequiredSize(MetaCommandStage::Execution, 1));
    const sim::DescriptorHeap tensors(device, DescriptorHeapType::CbvSrvUav, 2, sim::ShaderVisible);
    tensors.Write(0, sim::RawBufferUav(tensorIn));
    tensors.Write(1, sim::RawBufferUav(tensorOut));
    const Layer gemm(device, MetaCommandId::Gemm, SmallGemm());
    const Layer convolution(device, MetaCommandId::Convolution, SmallConvolution());

    const FenceArgs fenceArgs{};
    // Its create entry takes the handle first.
    sim::PrivateMemory fenceMemory(device.Call<CalcPrivateFenceSize>(&fenceArgs));
    fenceMemory.CheckCreated(device.Try<CreateFence>(FenceHandle{fenceMemory.Record()}, &fenceArgs));
    // The destroy call is attached only after CheckCreated has accepted the result. The lambda
    // refers to device, so the fence must be gone before the device is.
    const sim::Object<Fence> fence{std::move(fenceMemory),
                                   [&](FenceHandle handle) { device.Call<DestroyFence>(handle); }};

    const auto queries = device.Create<QueryHeap, CalcPrivateQueryHeapSize, CreateQueryHeap, DestroyQueryHeap>(
        QueryHeapArgs{QueryHeapType::Occlusion, 1, 1});
    const sim::Resource queryResults = sim::Buffer(device, 8);
    const auto stamps = device.Create<QueryHeap, CalcPrivateQueryHeapSize, CreateQueryHeap, DestroyQueryHeap>(
        QueryHeapArgs{QueryHeapType::Timestamp, 2, 1});
    const sim::Resource times = sim::Buffer(device, 16);
    // Two commands share this buffer. Bytes 0 to 11 hold a dispatch of 2 x 3 x 1 groups; from byte
    // 12 come the root constant 7 and a draw of six vertices and one instance.
    const sim::Resource indirect = sim::Buffer(device, BytesOfDwords({2, 3, 1, 7, 6, 1, 0, 0}));
    const sim::Resource presented = sim::Buffer(device, 64);
    const sim::Resource corner = sim::Buffer(device, 16);

    const sim::CommandQueue queue(device);
    const sim::CommandAllocator allocator(device);
    // The order matters at the end of the scenario: only the first entry, the tile pool, is
    // offered there, while both are reclaimed.
    const TypedHandle residentObjects[] = {sim::Pageable(tilePool.Get()), sim::Pageable(visible.Get())};
    const uint64_t pagingQueue = 0x51;
    uint64_t pagingFence = 0;
    MakeObjectsResidentArgs resident{{1, &pagingQueue, 2, residentObjects}, 0, &pagingFence};
    sim::Check(device.Try<MakeResident>(&resident));
    queue.MapTiles(reserved, {}, {}, tilePool);
    // Makes sharing use the same pool memory as the first tile of reserved. Nothing is written
    // through sharing, so the bytes it shows later must come through this mapping.
    queue.CopyTileMappings(sharing, {}, reserved, {}, {});

    // The second frame reuses the allocator's memory and takes its graphics pipeline from the cache.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // The lists of the previous round were destroyed when that iteration ended, and their
            // work has run, so nothing uses the allocator's memory any more.
            allocator.Reset();
        }
        // What the frame writes is spoilt first, so that each frame shows its own effects.
        for (const sim::Resource* buffer : {&copied, &cleared, &queryResults, &corner, &linear, &times}) {
            buffer->Write(Filled(buffer->Bytes().size(), 0xEE));
        }
        // Also puts the predicate back to zero, on which both conditional copies depend.
        values.Write(BytesOf(BufferValues{}));
        for (const Layer* layer : {&gemm, &convolution}) {
            const sim::Resource& output = *layer->buffers[Layer::Output];
            output.Write(Filled(output.Bytes().size(), 0xEE));
        }
        resolved.WriteTexels(Filled(resolved.Texels().size(), 0xEE));
        // Only the first tile is mapped; the other reads as zeros.
        reserved.Write(Filled(TileBytes, 0xEE));
        const sim::PipelineState graphicsAgain = sim::MakePipelineState(device, graphics.Args());
        const sim::CommandList bundle(allocator, {.listType = ListType::Bundle});
        bundle.SetGraphicsRootSignature(root);
        bundle.SetPipelineState(graphicsAgain);
        bundle.Draw(3, 2);
        // Offset 12 skips the dispatch arguments and starts at the root constant of the draw
        // command.
        bundle.Call<ListSlot::ExecuteIndirect>(draws.Get(), 1u, indirect.Get(), 12ull, ResourceHandle{}, 0ull);
        bundle.Close();

        // A submission reports the markers of the list at the head of its chain.
        const sim::CommandList first(allocator, {.instrumentationFlags = Instrumentation::Timing});
        // The upper half of the value is 5 and the lower half 7; the checks at the end of the
        // round look for them as markerHigh and as the single marker id.
        first.Call<ListSlot::SetMarker>(uint64_t{0x500000007});
        frame.Record(first);

        const sim::CommandList list(allocator);
        list.SetDescriptorHeaps({visible, samplers});
        list.SetComputeRootSignature(root);
        list.SetComputeRootTable(1, visible.Gpu());
        list.SetPipelineState(loaded);
        list.Dispatch(4);
        list.Call<ListSlot::ExecuteIndirect>(dispatches.Get(), 1u, indirect.Get(), 0ull, ResourceHandle{}, 0ull);
        // The query encloses nothing but the bundle, so draws of the first list do not add to its
        // count.
        list.Call<ListSlot::BeginQuery>(queries.Get(), QueryType::Occlusion, 0u);
        list.SetRenderTargets({frame.targetView});
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        list.Call<ListSlot::EndQuery>(queries.Get(), QueryType::Occlusion, 0u);
        list.Call<ListSlot::ResolveQueryData>(queries.Get(), QueryType::Occlusion, 0u, 1u, queryResults.Get(), 0ull);

        // Neither offset is aligned and the length is no power of two: bytes 5 to 304 of span land
        // in bytes 3 to 302 of copied, and the bytes on either side must stay 0xEE.
        sim::CopyBufferRegion(list, copied, 3, span, 5, 300);
        sim::CopyBufferRegion(list, reserved, 0, span, 0, 256);
        // All four components are equal, so each of the 16 dwords in the 64-byte buffer must end
        // up as 0x01020304.
        const std::array<uint32_t, 4> ones{0x01020304, 0x01020304, 0x01020304, 0x01020304};
        list.Call<ListSlot::ClearUnorderedAccessViewUint>(GpuDescriptorHandle{}, staging.Cpu(1), cleared.Get(),
                                                          ones.data(), 0u, static_cast<const ClearRect*>(nullptr));
        const TileCoordinate tileStart{};
        const TileRegionSize oneTile{};
        list.Call<ListSlot::CopyTiles>(tiled.Get(), &tileStart, &oneTile, linear.Get(), 0ull,
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
        // Stored as 8-bit channels these are 0.6 * 255 = 153, 0.2 * 255 = 51, 0.8 * 255 = 204 and
        // 255. Every sample holds the same colour, so resolving does not change it.
        const std::array<float, 4> violet{0.6f, 0.2f, 0.8f, 1};
        list.Call<ListSlot::ClearRenderTargetView>(samplesView, violet.data(), 0u, nullptr);
        list.Call<ListSlot::ResourceResolveSubresource>(resolved.Get(), 0, samples.Get(), 0,
                                                        DxgiFormat::R8G8B8A8_UNORM);

        // Two timestamps around a discard and the clear that follows it, and buffer values under predication.
        list.Call<ListSlot::EndQuery>(stamps.Get(), QueryType::Timestamp, 0u);
        // The depth texture is not spoilt between rounds; the clear value changes instead, 0.25
        // and then 0.5, so a clear that did nothing in the second round would show. Both values
        // are exact in a float.
        const float depthValue = 0.25f * static_cast<float>(round + 1);
        // A discard leaves the contents undefined, so it has to come before the clear that sets
        // them.
        list.Call<ListSlot::DiscardResource>(depth.Get(), static_cast<const DiscardRegion*>(nullptr));
        list.Call<ListSlot::ClearDepthStencilView>(depthView, 1u, depthValue, 0u, 0u,
                                                   static_cast<const ClearRect*>(nullptr));
        list.Call<ListSlot::EndQuery>(stamps.Get(), QueryType::Timestamp, 1u);
        list.Call<ListSlot::ResolveQueryData>(stamps.Get(), QueryType::Timestamp, 0u, 2u, times.Get(), 0ull);
        list.Call<ListSlot::SetPredication>(values.Get(), offsetof(BufferValues, predicate),
                                            PredicationOperation::NotEqualZero);
        list.Call<ListSlot::AtomicCopyBuffer>(values.Get(), offsetof(BufferValues, copied), values.Get(),
                                              offsetof(BufferValues, value), 8u);
        list.Call<ListSlot::SetPredication>(values.Get(), offsetof(BufferValues, predicate),
                                            PredicationOperation::EqualZero);
        list.Call<ListSlot::AtomicCopyBuffer>(values.Get(), offsetof(BufferValues, skipped), values.Get(),
                                              offsetof(BufferValues, value), 8u);
        // A null buffer turns predication off. Without this the last condition, which holds for a
        // zero predicate, would go on suppressing work recorded later in the list.
        list.Call<ListSlot::SetPredication>(ResourceHandle{}, 0ull, PredicationOperation::EqualZero);
        const uint64_t immediate = values.GpuAddress() + offsetof(BufferValues, immediate);
        const WriteImmediateParameter writes[] = {{immediate, 0x600D}, {immediate + 4, 0x5EED}};
        const WriteImmediateMode modes[] = {WriteImmediateMode::MarkerIn, WriteImmediateMode::MarkerOut};
        list.Call<ListSlot::WriteBufferImmediate>(2u, writes, modes);
        // The bundle has just drawn to this target, so it must change state before the copy below
        // can read it.
        const BarrierRecordV2 toCopySource{.type = BarrierType::Transition,
                                           .transition = {frame.target.Get(), AllSubresources, 0x4, 0x800}};
        list.Call<ListSlot::ResourceBarrierV2>(1, &toCopySource);
        constexpr uint32_t Right = sim::FirstFrame::Width;
        constexpr uint32_t Bottom = sim::FirstFrame::Height;
        // Only one row of four texels is copied, 16 bytes in all, so the row pitch of 256 is never
        // stepped over and the small buffer suffices.
        const CopyFootprint cornerShape{DxgiFormat::R8G8B8A8_UNORM, 4, 1, 1, 256, 16};
        // The box takes the last four texels of the bottom row, which the check expects to show
        // the frame's background.
        sim::CopyTextureRegion(list, {corner, 0, cornerShape}, {}, {frame.target},
                               Box{Right - 4, Bottom - 1, 0, Right, Bottom, 1});

        const std::array<uint64_t, 3> initialization{tensors.Gpu(0), 0, 0};
        const std::array<uint64_t, 4> execution{tensors.Gpu(0), tensors.Gpu(1), 0, 0};
        // The handles passed to the meta command point into this heap, so it must be bound first;
        // it replaces the heaps set at the start of the list. The loop below does the same for
        // each layer.
        list.SetDescriptorHeaps({tensors});
        pooling.Initialize(list, initialization);
        pooling.Execute(list, execution);
        // Initialisation takes all but the output; execution takes all.
        for (const Layer* layer : {&gemm, &convolution}) {
            list.SetDescriptorHeaps({layer->heap});
            layer->metaCommand.Initialize(list, std::array{layer->Handle(0), layer->Handle(1), layer->Handle(2),
                                                           layer->Handle(4), layer->Handle(5)});
            layer->metaCommand.Execute(list, std::array{layer->Handle(0), layer->Handle(1), layer->Handle(2),
                                                        layer->Handle(3), layer->Handle(4), layer->Handle(5)});
        }

        const PresentSource sources[] = {{frame.target.Get(), 0}};
        const PresentBlock block{sources, 1, presented.Get()};
        PresentOutputV3 output{};
        list.Call<ListSlot::PresentV3>(queue.Get(), &block, &output, static_cast<PresentContextOutput*>(nullptr),
                                       static_cast<PresentQueueOutput*>(nullptr));
        list.Close();

        sim::ExecutionLog& executed = device.runtime.Scheduler().gpu.Log();
        // Drops the launches of the previous round, so that the group counts checked below can
        // come only from this submission.
        executed.Clear();
        // The order is needed twice over: the second list draws on and copies from the target that
        // the first one rendered, and the markers are set in the first.
        queue.Execute({first, list});

        // What the GPU did.
        Bytes cornerTexels;
        for (int texel = 0; texel < 4; ++texel) {
            cornerTexels.insert(cornerTexels.end(), BackgroundTexel.begin(), BackgroundTexel.end());
        }
        EXPECT_EQ(corner.Bytes(), cornerTexels);
        EXPECT_TRUE(SameBytes(copied.Bytes(), Overlaid(Filled(512, 0xEE), 3, Counting(2 * TileBytes), 5, 300)));
        // The first 256 bytes come from the buffer copy and the rest keep the 0xEE written before
        // the round. In reserved this tile is followed by a whole tile of zeros.
        const Bytes mappedTile = Overlaid(Filled(TileBytes, 0xEE), 0, Counting(256), 0, 256);
        EXPECT_TRUE(SameBytes(reserved.Bytes(), Overlaid(Bytes(2 * TileBytes), 0, mappedTile, 0, TileBytes)));
        EXPECT_TRUE(SameBytes(sharing.Bytes(), mappedTile));
        EXPECT_EQ(cleared.Bytes(), BytesOfDwords(std::vector<uint32_t>(16, 0x01020304)));
        EXPECT_TRUE(SameBytes(linear.Bytes(), tileTexels));
        const std::vector<std::byte> resolvedTexels = resolved.Texels();
        EXPECT_THAT(std::vector(resolvedTexels.begin(), resolvedTexels.begin() + 4),
                    ElementsAre(std::byte{153}, std::byte{51}, std::byte{204}, std::byte{255}));
        const Bytes depthTexels = depth.Texels();
        // The first and the last texel are both read, so a clear that stops short of the end is
        // noticed.
        EXPECT_EQ(Load<float>(&depthTexels[0]), depthValue);
        EXPECT_EQ(Load<float>(&depthTexels[depthTexels.size() - 4]), depthValue);
        const auto stampsTaken = Load<std::array<uint64_t, 2>>(times.Bytes().data());
        EXPECT_NE(stampsTaken[0], BufferValues::Spoilt);
        EXPECT_GT(stampsTaken[1], stampsTaken[0]) << "the GPU's clock moves on between the two";
        const auto written = Load<BufferValues>(values.Bytes().data());
        EXPECT_EQ(written.copied, written.value);
        EXPECT_EQ(written.skipped, BufferValues::Spoilt);
        EXPECT_THAT(written.immediate, ElementsAre(0x600Du, 0x5EEDu));
        // The bundle's two triangles and those of the indirect draw, each counted as one pixel.
        EXPECT_EQ(Load<uint64_t>(queryResults.Bytes().data()), 4u);
        std::vector<sim::GpuLaunch::GroupIds> groups;
        for (const sim::GpuLaunch& launch : executed.launches) {
            groups.push_back(launch.groups);
        }
        // A superset is enough because the log also holds launches other than these two, such as
        // those the layers need. The first entry is the direct dispatch and the second the
        // indirect one.
        EXPECT_THAT(groups, testing::IsSupersetOf({sim::GpuLaunch::GroupIds{4, 1, 1}, {2, 3, 1}}));
        EXPECT_EQ(output.source, frame.target.AllocationHandle());
        EXPECT_EQ(gemm.Result(Rows * Columns), ProductOf(gemm));
        EXPECT_EQ(convolution.Result(Side * Side), ConvolutionOf(convolution));

        const sim::CallLog& log = device.runtime.log;
        // The kind of queue decides which callback carries the markers. The log keeps growing over
        // the rounds, so the last entry is the one that belongs to this submission.
        const sim::ReportedMarkers markers =
            record.Has(AdapterFlag::HardwareQueues)
                ? log.ArgsOf<sim::HwQueueMarkers>(Callback::ReportHwQueueMarkers).back().markers
                : log.ArgsOf<sim::Submission>(Callback::Submit).back().markers;
        EXPECT_EQ(markers.markerHigh, 5u);
        EXPECT_THAT(markers.markerIds, ElementsAre(7u));
    }
    // The copy's target opened as a shared resource shows the same bytes.
    const sim::Resource opened = sim::Resource::Opened(device, copied);
    EXPECT_TRUE(SameBytes(opened.Bytes(), copied.Bytes()));

    // An offered heap comes back without its contents; one that was not offered keeps them.
    const OfferObjectsArgs offered{1, residentObjects, 0};
    sim::Check(device.Try<OfferResources>(&offered));
    std::array<uint32_t, 2> reclaimed{0xEE, 0xEE};
    ReclaimObjectsArgs reclaim{{1, &pagingQueue, 2, residentObjects}, reclaimed.data(), &pagingFence, 0};
    sim::Check(device.Try<ReclaimResources>(&reclaim));
    // Follows the order of residentObjects: the pool was offered and lost its contents, the
    // descriptor heap was not. Both start as 0xEE, so an entry that the driver leaves unset fails
    // as well.
    EXPECT_THAT(reclaimed, ElementsAre(sim::ContentsDiscarded, sim::ContentsKept));
    const EvictObjectsArgs evicted{2, residentObjects, 0};
    sim::Check(device.Try<Evict>(&evicted));
}

TEST(WholeDriverTest, EveryFailureEndsInAReportedErrorOrTheRightResult)
{
    // Mapped addresses and submission through contexts, then shared addresses and hardware queues.
    for (const AdapterRecord& record :
         {sim::DefaultAdapterRecord(), sim::SharedAddressAdapterRecord().Set(AdapterFlag::HardwareQueues, true)}) {
        SCOPED_TRACE(record.Has(AdapterFlag::HardwareQueues) ? "hardware queues" : "contexts");
        // WholeDriver builds everything anew from the record, so one run of the sweep hands no
        // device or objects on to the next.
        SweepFailures([&] { WholeDriver(record); });
    }
}

} // namespace
} // namespace NUVRA
