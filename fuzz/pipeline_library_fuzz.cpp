// Loads a pipeline library from the input, builds pipelines from each of its first records, adds them to it and
// serialises it again.

#include "fuzz/fuzz_device.h"
#include "sim/runtime/pipeline.h"

#include <memory>

using namespace NUVRA;

namespace {

using namespace DeviceSlot;

/// A pipeline of each kind that a record can rebuild, as the application asks for it again.
struct Pipelines {
    /// Patches of three control points, which the hull stage takes.
    static constexpr uint32_t Topology = 35;

    explicit Pipelines(const sim::Device& owner) : device(owner) {}

    const sim::Device& device;
    sim::RootSignature rootSignature = sim::MakeRootSignature(device, {sim::Constants(4)});
    sim::GraphicsPipeline graphics{device,
                                   rootSignature,
                                   {.hull = sim::KernelFeatures{.salt = 2},
                                    .domain = sim::KernelFeatures{.salt = 3},
                                    .geometry = sim::KernelFeatures{.salt = 4},
                                    .topologyType = PrimitiveTopologyType::Patch}};
    sim::ComputePipeline compute{device, rootSignature, {.shaderDataSize = 4, .payloadSize = 4}};
};

/// A library object in its private memory; destroyed through its entry when it was created.
class Library {
public:
    Library(const sim::Device& device, fuzz::Input blob)
        : device_(device), memory_(device.Call<CalcPrivatePipelineLibrarySize>(nullptr))
    {
        const PipelineLibraryArgs args{blob.size(), blob.empty() ? nullptr : blob.data()};
        created = device.Try<CreatePipelineLibrary>(&args, Get()) == S_OK;
    }
    ~Library()
    {
        if (created) {
            device_.Call<DestroyPipelineLibrary>(Get());
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    PipelineLibraryHandle Get() const { return {memory_.Record()}; }

    fuzz::Bytes Serialize() const
    {
        fuzz::Bytes out(device_.Call<CalcSerializedLibrarySize>(Get()));
        device_.Call<SerializeLibrary>(Get(), static_cast<void*>(out.data()));
        return out;
    }

    bool created = false;

private:
    const sim::Device& device_;
    sim::PrivateMemory memory_;
};

void Load(const sim::Device& device, fuzz::Input blob)
{
    const Pipelines like(device);
    const Library library(device, blob);
    if (!library.created) {
        return;
    }
    constexpr uint32_t RecordsTried = 3;
    std::vector<sim::PipelineState> loaded;
    for (uint32_t key = 0; key < RecordsTried; ++key) {
        for (const sim::Pipeline* pipeline : std::array<const sim::Pipeline*, 2>{&like.graphics, &like.compute}) {
            PipelineStateArgs args = pipeline->Args();
            args.library = {library.Get().record, key};
            try {
                loaded.push_back(sim::MakePipelineState(device, args));
            } catch (const sim::DriverError&) {
                continue;
            }
            // What a record gave the pipeline must also hold together on the GPU.
            if (pipeline == &like.compute) {
                fuzz::DispatchWith(device, like.rootSignature, loaded.back());
            } else {
                fuzz::DrawWith(device, like.rootSignature, loaded.back(), Pipelines::Topology);
            }
        }
    }
    for (uint32_t index = 0; index < loaded.size(); ++index) {
        device.Try<AddPipelineStateToLibrary>(library.Get(), loaded[index].Get(), index);
    }
    library.Serialize();
}

/// An empty library, and libraries of the pipelines above, alone and together.
std::vector<fuzz::Bytes> Seeds(const sim::Device& device)
{
    const Pipelines made(device);
    std::vector<fuzz::Bytes> seeds{{}};
    const std::vector<std::vector<const sim::Pipeline*>> contents{
        {&made.graphics}, {&made.compute}, {&made.graphics, &made.compute}};
    for (const auto& pipelines : contents) {
        const Library library(device, {});
        for (uint32_t index = 0; index < pipelines.size(); ++index) {
            device.Call<AddPipelineStateToLibrary>(library.Get(), pipelines[index]->Get(), index);
        }
        seeds.push_back(library.Serialize());
    }
    return seeds;
}

const fuzz::FuzzAdapter& TheAdapter()
{
    static const fuzz::FuzzAdapter adapter;
    return adapter;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WriteSeedsIfAsked([] {
        std::vector<fuzz::Bytes> seeds;
        TheAdapter().Run([&](const sim::Device& device) { seeds = Seeds(device); });
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TheAdapter().Run([&](const sim::Device& device) { Load(device, fuzz::BytesOf(data, size)); });
    return 0;
}
