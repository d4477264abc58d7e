// Creates a pipeline or a metacommand in one of a few ways, with the shader cache holding what the driver stored for it
// before, but the input in place of one value. The first byte chooses the way, the second the value.

#include "fuzz/extension_blocks.h"
#include "sim/common/violation.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/pipeline.h"

#include <velna/metacommand_descs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace NUVRA;

namespace {

/// What the ways create their pipelines with.
struct Scene {
    explicit Scene(const sim::Device& owner) : device(owner) {}

    const sim::Device& device;
    sim::RootSignature rootSignature = sim::MakeRootSignature(device, {sim::Constants(4), sim::Constants(2)});
    sim::Resource channel = sim::ExtensionChannel(device);
};

// Each creates a pipeline that asks the cache, uses it on the GPU and destroys it again.
void ComputeShader(const Scene& scene)
{
    const sim::ComputePipeline pipeline(scene.device, scene.rootSignature, {.shaderDataSize = 4});
    fuzz::DispatchWith(scene.device, scene.rootSignature, pipeline);
}

void GraphicsShaders(const Scene& scene)
{
    const sim::GraphicsPipeline pipeline(scene.device, scene.rootSignature,
                                         {.hull = sim::KernelFeatures{.salt = 2},
                                          .domain = sim::KernelFeatures{.salt = 3},
                                          .topologyType = PrimitiveTopologyType::Patch});
    // Patches of three control points, which the hull stage takes.
    fuzz::DrawWith(scene.device, scene.rootSignature, pipeline, 35);
}

void BuiltKernel(const Scene& scene)
{
    fuzz::Send(scene.channel, fuzz::KernelRequest(KernelProgramKind::OpenClC, "kernel", "-DX=1"));
    const sim::ComputePipeline pipeline(scene.device, scene.rootSignature);
    fuzz::DispatchWith(scene.device, scene.rootSignature, pipeline);
}

/// A metacommand keeps its kernel's commands and copies them into the stream at each launch.
void PoolingMetaCommand(const Scene& scene)
{
    const auto tensor = [](uint64_t side) {
        return MetaCommandTensorDesc{.dataType = TensorDataType::Float32,
                                     .dimensionCount = 4,
                                     .size = {1, 1, side, side},
                                     .stride = {side * side, side * side, side, 1},
                                     .strideAlignment = {1, 1, 1, 1, 1},
                                     .baseAlignmentInBytes = 4};
    };
    const PoolingDesc pooling{
        tensor(8), tensor(4), {PoolingFunction::Maximum, TensorDataType::Float32, {{2, 2}, {2, 2}}}};
    const auto metaCommand = sim::MetaCommand::From(scene.device, MetaCommandId::Pooling, pooling);
    // Only the commands run, so the buffers need not exist.
    fuzz::RunList(scene.device,
                  [&](const sim::CommandList& list) { metaCommand.Execute(list, PoolingExecuteArgs{64, 128}); });
}

constexpr std::array Ways{&ComputeShader, &GraphicsShaders, &BuiltKernel, &PoolingMetaCommand};

/// A stage's record tells the compiler what the stage reads, so that the stages before it write no more. The
/// stand-in compiler takes a record without that for one that was not compiled yet, but a record from the cache
/// may lack it too: the driver cannot know that it must be there.
void AllowAConsumerWithoutWhatItReads(const std::string& what)
{
    if (what != "a stage was compiled before the stage that reads its outputs") {
        std::fprintf(stderr, "violation: %s\n", what.c_str());
        std::abort();
    }
}

struct Target {
    sim::ViolationHandler violations{&AllowAConsumerWithoutWhatItReads};
    fuzz::FuzzAdapter test;
    sim::ShaderCache& cache = test.adapter.shaderCache;
    /// The values that each way stored, in the order of their keys.
    std::array<std::vector<std::pair<uint64_t, fuzz::Bytes>>, Ways.size()> stored;

    Target()
    {
        for (size_t way = 0; way < Ways.size(); ++way) {
            cache.values.clear();
            test.Run([&](const sim::Device& device) { Ways[way](Scene(device)); });
            stored[way].assign(cache.values.begin(), cache.values.end());
        }
        cache.values.clear();
    }

    /// Each stored value, after its way and its place.
    std::vector<fuzz::Bytes> Seeds() const
    {
        std::vector<fuzz::Bytes> seeds;
        for (size_t way = 0; way < Ways.size(); ++way) {
            for (size_t place = 0; place < stored[way].size(); ++place) {
                fuzz::Bytes seed{std::byte(way), std::byte(place)};
                const fuzz::Bytes& value = stored[way][place].second;
                seed.insert(seed.end(), value.begin(), value.end());
                seeds.push_back(seed);
            }
        }
        return seeds;
    }

    void Serve(const sim::Device& device, fuzz::Input input)
    {
        const size_t way = fuzz::TakeByte(input) % Ways.size();
        const auto& values = stored[way];
        const size_t place = fuzz::TakeByte(input) % std::max<size_t>(values.size(), 1);
        const Scene scene(device);
        // Neither what an earlier input left nor what the driver stores may change the run.
        cache.values = {values.begin(), values.end()};
        if (place < values.size()) {
            cache.values[values[place].first].assign(input.begin(), input.end());
        }
        Ways[way](scene);
    }
};

Target& TheTarget()
{
    static Target target;
    return target;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WriteSeedsIfAsked([] { return TheTarget().Seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Target& target = TheTarget();
    target.test.Run([&](const sim::Device& device) { target.Serve(device, fuzz::BytesOf(data, size)); });
    return 0;
}
