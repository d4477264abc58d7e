// Sends the input as an extension block, of the input's size, and then makes each thing that consumes a request.

#include "base/bytes.h"
#include "fuzz/extension_blocks.h"
#include "shaders/built_in_program.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/extension.h"
#include "sim/runtime/pipeline.h"

#include <algorithm>
#include <cstring>

using namespace NUVRA;

namespace {

using Function = ExtensionFunction;

// The size is a minimum: a larger one adds zero bytes behind the value, and a smaller one never
// cuts the value short.
template <class T>
fuzz::Bytes Payload(const T& value, size_t size = sizeof(T))
{
    fuzz::Bytes bytes(std::max(size, sizeof(T)));
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Catches the driver's refusal at each step, so that one failed creation does not keep the later
// ones from running. Other exceptions pass through. Without this, the handler in FuzzAdapter::Run
// would end the input at the first refusal.
template <class Action>
void Try(Action action)
{
    try {
        action();
    } catch (const sim::DriverError&) {
    }
}

void Send(const sim::Device& device, fuzz::Input block)
{
    // The root signature and the heaps are made before the block is sent, so their creation does
    // not meet its request. They are outside Try because the steps below depend on them; a failure
    // here ends the input.
    const sim::RootSignature rootSignature = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::DescriptorHeap samplers(device, DescriptorHeapType::Sampler, 1);
    const sim::DescriptorHeap views(device, DescriptorHeapType::CbvSrvUav, 1);
    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 1);
    // An empty input still gets a channel of one byte, since the block's size sets the channel's
    // width.
    const sim::Resource channel = sim::ExtensionChannel(device, std::max<size_t>(block.size(), 1));
    fuzz::Send(channel, block);

    Try([&] { sim::Buffer(device, 256); });
    Try([&] {
        // One texture serves both views. If its creation is refused, neither view is written, and
        // a refused shader view also skips the render target view; the steps after this one still
        // run.
        const auto texture = sim::Texture(device, {.mipLevels = 3, .flags = ResourceFlag::AllowRenderTarget});
        views.Write(0, ShaderResourceViewArgs{.resource = texture});
        targets.Write(0, RenderTargetViewArgs{.resource = texture});
    });
    Try([&] { samplers.Write(0, SamplerDesc{}); });
    Try([&] { sim::CommandQueue{device}; });
    Try([&] {
        sim::GraphicsPipeline(device, rootSignature,
                              {.elements = std::vector<InputElement>{{.format = DxgiFormat::R32G32B32A32_FLOAT}}});
    });
    Try([&] { sim::ComputePipeline(device, rootSignature); });
}

/// A request of each function that the channel takes, well formed.
std::vector<fuzz::Bytes> Seeds()
{
    using fuzz::Block;
    std::vector<fuzz::Bytes> seeds;
    // These two are a header padded with zeros up to the size it declares, so they bypass Block,
    // which would add the payload's size and takes no tag.
    for (const auto& [tag, size] : {std::pair{ExtensionHeader::FuncTag, 108u}, {ExtensionHeader::Fu02Tag, 384u}}) {
        seeds.push_back(Payload(sim::MakeExtensionHeader(Function::Capabilities, size, tag), size));
    }
    const fuzz::Bytes container = fuzz::ShaderContainer(7);
    // An application's program may also come as text, in the form of the driver's own compute shaders.
    const fuzz::Bytes textContainer = fuzz::ShaderContainer(
        BuiltInProgramOf({"float4 main() : SV_Position"}, ShaderProgram::Version(1, 6, 0), ShaderProgram::DxilTag));
    for (const fuzz::Bytes* stages : {&container, &textContainer}) {
        // The payload has three parts: the structure padded to 128 bytes, one input element in the
        // 32 bytes from 128, and the container from 160. Both stages point at that single
        // container. Moving a part means changing its offset here and the padding or resize that
        // makes room for it.
        fuzz::Bytes shaders = Payload(ExtensionGraphicsShaders{.elementsOffset = 128,
                                                               .elementCount = 1,
                                                               .vertexShader = {.offset = 160, .size = stages->size()},
                                                               .pixelShader = {.offset = 160, .size = stages->size()}},
                                      128);
        // Resizing zeroes the element's room, so that every field except the format stored next is
        // zero.
        shaders.resize(160);
        Store(&shaders[128 + offsetof(ExtensionInputElement, format)], DxgiFormat::R32G32B32A32_FLOAT);
        shaders.insert(shaders.end(), stages->begin(), stages->end());
        seeds.push_back(Block(Function::GraphicsShaders, shaders));
    }
    seeds.push_back(Block(Function::LegacyGraphicsShaders, fuzz::Bytes(280)));
    // The container follows the structure directly, and programOffset counts from the start of the
    // payload, not from the header that Block adds.
    fuzz::Bytes computeShader =
        Payload(ExtensionKernel{.programOffset = sizeof(ExtensionKernel), .programSize = uint32_t(container.size())});
    computeShader.insert(computeShader.end(), container.begin(), container.end());
    seeds.push_back(Block(Function::ComputeShader, computeShader));
    // The two kernel seeds differ in program kind and in having options; with empty options the
    // payload still ends in the single zero byte.
    seeds.push_back(fuzz::KernelRequest(KernelProgramKind::OpenClC, "kernel", "-DX=1"));
    seeds.push_back(fuzz::KernelRequest(KernelProgramKind::Qx, "kernel", ""));
    seeds.push_back(Block(Function::Resource, Payload(ExtensionResource{.surfaceBit = 1}, 44)));
    seeds.push_back(Block(Function::LegacyResource, Payload(ExtensionResource{.surfaceBit = 1}, 36)));
    seeds.push_back(Block(Function::ResourceMips, Payload(ExtensionResourceMips{.mipLevels = 2})));
    seeds.push_back(Block(Function::HeapAddress, Payload(ExtensionHeapAddress{})));
    seeds.push_back(Block(Function::ReserveGpuRange, Payload(ExtensionGpuRange{1 << 20, 1 << 16})));
    seeds.push_back(Block(Function::Sampler, Payload(ExtensionSampler{.bits = 2}, 16)));
    seeds.push_back(Block(Function::LegacySampler, Payload(ExtensionLegacySampler{.bits = 2}, 24)));
    seeds.push_back(Block(Function::CommandQueue, Payload(ExtensionCommandQueue{.value = 1}, 16)));
    seeds.push_back(Block(Function::LegacyCommandQueue, Payload(ExtensionCommandQueue{.value = 1}, 16)));
    seeds.push_back(Block(Function::RenderTargetView, fuzz::Bytes(40)));
    return seeds;
}

} // namespace

// libFuzzer calls this once before the first input. If seeds are asked for, the call below ends
// the process and the return is not reached.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WriteSeedsIfAsked(&Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The local static is constructed on the first input and reused by later ones, while Run makes
    // a device for each. BytesOf only views the fuzzer's data, which suffices because the action
    // finishes before this function returns.
    static const fuzz::FuzzAdapter adapter;
    adapter.Run([&](const sim::Device& device) { Send(device, fuzz::BytesOf(data, size)); });
    return 0;
}
