#include "base/bytes.h"
#include "sim/rla/rla.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/views.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/library_hooks.h"
#include "tests/support/test_device.h"

#include <velna/ddi_clears.h>

#include <latch>
#include <thread>

namespace NUVRA {
namespace {

constexpr uint32_t Side = 32;
constexpr uint64_t CopySize = 256;

/// What a frame draws with, made once: a target and its view, vertices, a buffer to copy, and a pipeline of each
/// kind with its root signature.
struct Scene {
    explicit Scene(const sim::Device& owner) : device(owner) {}

    /// Clears the target, draws twice, dispatches once and copies the source. `frame` goes into a root constant and
    /// into the copied bytes, so that each frame's effect is its own.
    void Record(const sim::CommandList& list, uint32_t frame) const
    {
        const std::array<float, 4> black{};
        list.Call<ListSlot::ClearRenderTargetView>(targetView, black.data(), 0u, nullptr);
        list.SetRenderTargets({targetView});
        list.SetViewports({{0, 0, Side, Side, 0, 1}});
        list.SetScissorRects({{0, 0, Side, Side}});
        list.SetTopology(4);
        list.SetVertexBuffers(0, {{.address = vertices.GpuAddress(), .size = 36 * 12, .stride = 12}});
        list.SetGraphicsRootSignature(signature);
        list.SetPipelineState(graphics);
        list.SetGraphicsRootConstant(0, frame);
        list.Draw(36);
        list.Draw(6, 2);
        list.SetComputeRootSignature(signature);
        list.SetComputeRootConstant(0, frame);
        list.SetPipelineState(compute);
        list.Dispatch(2, 2);
        list.WriteImmediate(source.GpuAddress(), frame);
        sim::CopyBufferRegion(list, copy, 0, source, 0, CopySize);
        list.Close();
    }

    /// The copy ran with this frame's word.
    bool Copied(uint32_t frame) const { return Load<uint32_t>(copy.Bytes().data()) == frame; }

    /// Both draws and the dispatch ran, beside what the driver drew and launched for the clear and the copy.
    static bool Drew(const sim::ExecutionLog& log)
    {
        const auto ran = [&](uint32_t vertices, uint32_t instances) {
            return std::ranges::count_if(log.draws, [&](const sim::GpuDraw& draw) {
                       return draw.arguments.vertexCount == vertices && draw.arguments.instanceCount == instances;
                   }) == 1;
        };
        const auto dispatched = std::ranges::count_if(log.launches, [](const sim::GpuLaunch& launch) {
            return launch.groups == sim::GpuLaunch::GroupIds{2, 2, 1};
        });
        return ran(36, 1) && ran(6, 2) && dispatched == 1;
    }

    const sim::Device& device;
    sim::Resource target =
        sim::Texture(device, {.width = Side, .height = Side, .flags = ResourceFlag::AllowRenderTarget});
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 1};
    CpuDescriptorHandle targetView = targets.Write(0, sim::TextureRtv(target));
    sim::Resource vertices = sim::Buffer(device, 36 * 12);
    sim::Resource source = sim::Buffer(device, CopySize);
    sim::Resource copy = sim::Buffer(device, CopySize);
    sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(1)});
    sim::GraphicsPipeline graphics{device, signature};
    sim::ComputePipeline compute{device, signature};
};

/// A queue with an allocator and a list that frames reuse.
struct Frames {
    explicit Frames(const sim::Device& device) : scene(device), queue(device), allocator(device), list(allocator) {}

    /// Records and submits a frame; it has run when this returns.
    const sim::ExecutionLog& Run(uint32_t frame)
    {
        if (recorded) {
            allocator.Reset();
            list.Reset(allocator);
        }
        recorded = true;
        scene.Record(list, frame);
        sim::ExecutionLog& log = scene.device.runtime.Scheduler().gpu.Log();
        log.Clear();
        queue.Execute({list});
        return log;
    }

    Scene scene;
    sim::CommandQueue queue;
    sim::CommandAllocator allocator;
    sim::CommandList list;
    bool recorded = false;
};

/// What the process holds besides its heap: the libraries that the driver opened, and the objects of the stand-ins
/// that outlive a device. The shader compiler's library is left out: once loaded, it stays for the life of the
/// process.
std::vector<size_t> OutsideTheHeap()
{
    return {size_t(TimesOpen("libzxdrla.so.12")), sim::LiveRlaInfos(), sim::LiveRlaContexts(),
            sim::LiveCompilerOutputs()};
}

TEST(WholeDeviceTest, OpeningUsingAndClosingTheAdapterAHundredTimesLeavesNothingBehind)
{
    int64_t blocksAfterWarmUp = 0;
    int64_t bytesAfterWarmUp = 0;
    std::vector<size_t> heldAfterWarmUp;
    for (uint32_t round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        {
            const sim::Adapter adapter;
            sim::Device device(adapter);
            {
                Frames frames(device);
                const sim::ExecutionLog& log = frames.Run(round);
                ASSERT_TRUE(Scene::Drew(log));
                ASSERT_TRUE(frames.scene.Copied(round));
            }
            device.Destroy();
            // The runtime counts these too as it goes away; here they are looked at while the adapter is still open.
            EXPECT_THAT(device.runtime.memory.Live(), IsEmpty());
            EXPECT_THAT(device.runtime.contexts, IsEmpty());
            EXPECT_THAT(device.runtime.reservedRanges, IsEmpty());
        }
        // The first round also builds what the process keeps once, such as statics of the stand-ins and the tests.
        if (round == 0) {
            heldAfterWarmUp = OutsideTheHeap();
            blocksAfterWarmUp = LiveHeapBlocks();
            bytesAfterWarmUp = LiveHeapBytes();
        }
    }
    EXPECT_EQ(LiveHeapBlocks(), blocksAfterWarmUp);
    EXPECT_EQ(LiveHeapBytes(), bytesAfterWarmUp);
    EXPECT_EQ(OutsideTheHeap(), heldAfterWarmUp);
}

TEST(WholeDeviceTest, AfterWarmingUpFramesAllocateNoGpuMemoryAndTheHeapStaysFlat)
{
    constexpr uint32_t WarmUp = 50;
    constexpr uint32_t Measured = 10'000;
    const sim::Adapter adapter;
    sim::Device device(adapter);
    Frames frames(device);
    for (uint32_t frame = 0; frame < WarmUp; ++frame) {
        frames.Run(frame);
    }

    const std::vector<sim::Allocation> allocationsBefore = device.runtime.memory.Live();
    device.runtime.log.Clear();
    // What the simulated GPU logged of the last frame is not the driver's, and its size differs from frame to frame;
    // it is let go before the heap is read.
    sim::ExecutionLog& gpuLog = device.runtime.Scheduler().gpu.Log();
    gpuLog.Clear();
    const int64_t blocksBefore = LiveHeapBlocks();
    const int64_t bytesBefore = LiveHeapBytes();
    uint32_t framesThatAllocated = 0;
    uint32_t framesWithoutTheirEffect = 0;
    for (uint32_t frame = WarmUp; frame < WarmUp + Measured; ++frame) {
        const sim::ExecutionLog& log = frames.Run(frame);
        framesWithoutTheirEffect += !Scene::Drew(log) || !frames.scene.Copied(frame);
        const sim::CallLog& calls = device.runtime.log;
        framesThatAllocated +=
            calls.Count(sim::Callback::KernelAllocate) + calls.Count(sim::Callback::CoreAllocate) != 0;
        device.runtime.log.Clear();
    }
    gpuLog.Clear();
    // Counting bytes too catches a container that keeps growing: as it reallocates, its blocks stay as many.
    EXPECT_EQ(LiveHeapBlocks(), blocksBefore);
    EXPECT_EQ(LiveHeapBytes(), bytesBefore);
    EXPECT_EQ(framesThatAllocated, 0u);
    EXPECT_EQ(framesWithoutTheirEffect, 0u);

    const std::vector<sim::Allocation> allocationsAfter = device.runtime.memory.Live();
    ASSERT_EQ(allocationsAfter.size(), allocationsBefore.size());
    for (size_t index = 0; index < allocationsAfter.size(); ++index) {
        EXPECT_EQ(allocationsAfter[index].handle, allocationsBefore[index].handle);
    }
}

TEST(ThreadedDeviceTest, EightThreadsCreateRecordAndSubmitOnOneDevice)
{
    constexpr uint32_t Threads = 8;
    constexpr uint32_t FramesEach = 4;
    const sim::Adapter adapter;
    const sim::Device device(adapter);
    device.runtime.log.enabled = false;
    const sim::CommandQueue shared(device);

    std::array<uint32_t, Threads> copied{};
    std::array<uint32_t, Threads> samplersWritten{};
    std::latch start(Threads);
    const auto work = [&](uint32_t thread) {
        // Everything that a frame uses is the thread's own, and is made here at the same time as the others'.
        start.arrive_and_wait();
        const Scene scene(device);
        const sim::DescriptorHeap views(device, DescriptorHeapType::CbvSrvUav, 2, sim::ShaderVisible);
        views.Write(0, sim::TextureSrv(scene.target));
        views.Write(1, ConstantBufferViewArgs{.bufferLocation = scene.source.GpuAddress(), .sizeInBytes = CopySize});
        const sim::DescriptorHeap samplers(device, DescriptorHeapType::Sampler, 1, sim::ShaderVisible);
        samplers.Write(0, SamplerDesc{});
        ++samplersWritten[thread];
        const sim::CommandAllocator allocator(device);
        const sim::CommandList list(allocator);
        for (uint32_t frame = 0; frame < FramesEach; ++frame) {
            if (frame != 0) {
                allocator.Reset();
                list.Reset(allocator);
            }
            list.SetDescriptorHeaps({views, samplers});
            const uint32_t word = thread << 8 | frame;
            scene.Record(list, word);
            shared.Execute({list});
            copied[thread] += scene.Copied(word);
        }
    };
    {
        std::vector<std::jthread> threads;
        for (uint32_t thread = 0; thread < Threads; ++thread) {
            threads.emplace_back(work, thread);
        }
    }
    EXPECT_THAT(copied, testing::Each(FramesEach));
    EXPECT_THAT(samplersWritten, testing::Each(1u));
}

} // namespace
} // namespace NUVRA
