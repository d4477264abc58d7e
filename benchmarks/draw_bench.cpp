#include "benchmarks/floor.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/root_signature.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

namespace NUVRA {
namespace {

constexpr size_t Calls = 10'000;

// What each call writes when nothing else changes: a draw is one `PrimitiveCommand` and a dispatch one
// `ComputeLaunchCommand`. A draw after a changed root constant also points the vertex and pixel stages at a new copy
// of the 32-byte root arguments, and so does a draw after a change of pipeline, which also writes its depth-stencil
// test and the 84 bytes of packets in which the two pixel kernels differ.
constexpr size_t DrawBytes = 40;
constexpr size_t StageConstantBytes = 2 * 44;
constexpr size_t RootConstantPairBytes = 32 + StageConstantBytes + DrawBytes;
constexpr size_t PipelineSwitchPairBytes = 16 + 84 + StageConstantBytes + DrawBytes;
constexpr size_t DispatchBytes = 60;

/// A list with a root signature and a pipeline bound, and what a warm allocator gives it back at each reset.
struct BoundList {
    BoundList(const sim::Device& device, RootSignatureHandle signature, PipelineStateHandle pipeline, bool compute)
        : allocator(device), list(allocator), signature_(signature), pipeline_(pipeline), compute_(compute)
    {
        Bind();
    }

    void Reset()
    {
        list.Close();
        allocator.Reset();
        list.Reset(allocator);
        Bind();
    }

    sim::CommandAllocator allocator;
    sim::CommandList list;

private:
    void Bind() const
    {
        if (compute_) {
            list.SetComputeRootSignature(signature_);
        } else {
            list.SetGraphicsRootSignature(signature_);
        }
        list.SetPipelineState(pipeline_);
    }

    RootSignatureHandle signature_;
    PipelineStateHandle pipeline_;
    bool compute_;
};

struct DrawBench : BenchDevice {
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::GraphicsPipeline first{device, signature};
    const sim::GraphicsPipeline second{device, signature, {.pixel = sim::KernelFeatures{.salt = 1}}};
};

Workload Draws(BoundList& bound, size_t calls)
{
    return {.run =
                [&bound, calls, draw = bound.list.Entry<ListSlot::DrawInstanced>()] {
                    const CommandListHandle list = bound.list;
                    for (size_t call = 0; call < calls; ++call) {
                        draw(list, 3, 1, 0, 0);
                    }
                },
            .prepare = [&bound] { bound.Reset(); }};
}

void Draw(benchmark::State& state)
{
    const DrawBench bench;
    BoundList bound(bench.device, bench.signature, bench.first, false);
    Measure(state, Calls, Draws(bound, Calls), CopyFloor(Calls, DrawBytes));
}
BENCHMARK(Draw)->UseManualTime();

/// Half the calls are draws, and each follows a call that `change(list, draw number)` makes.
template <class Change>
void MeasureChangesBetweenDraws(benchmark::State& state, BoundList& bound, size_t bytesPerPair, Change change)
{
    const auto run = [&, draw = bound.list.Entry<ListSlot::DrawInstanced>()] {
        const CommandListHandle list = bound.list;
        for (uint32_t call = 0; call < Calls / 2; ++call) {
            change(list, call);
            draw(list, 3, 1, 0, 0);
        }
    };
    Measure(state, Calls, {run, [&] { bound.Reset(); }}, CopyFloor(Calls, bytesPerPair / 2));
}

void DrawWithRootConstant(benchmark::State& state)
{
    const DrawBench bench;
    BoundList bound(bench.device, bench.signature, bench.first, false);
    MeasureChangesBetweenDraws(state, bound, RootConstantPairBytes,
                               [set = bound.list.Entry<ListSlot::SetGraphicsRoot32BitConstant>()](
                                   CommandListHandle list, uint32_t call) { set(list, 0, call, 1); });
}
BENCHMARK(DrawWithRootConstant)->UseManualTime();

void DrawWithPipelineSwitch(benchmark::State& state)
{
    const DrawBench bench;
    BoundList bound(bench.device, bench.signature, bench.first, false);
    const PipelineStateHandle pipelines[] = {bench.second, bench.first};
    MeasureChangesBetweenDraws(state, bound, PipelineSwitchPairBytes,
                               [&, set = bound.list.Entry<ListSlot::SetPipelineState>()](
                                   CommandListHandle list, uint32_t call) { set(list, pipelines[call % 2]); });
}
BENCHMARK(DrawWithPipelineSwitch)->UseManualTime();

void Dispatch(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::RootSignature signature = sim::MakeRootSignature(bench.device, {sim::Constants(4)});
    const sim::ComputePipeline pipeline(bench.device, signature);
    BoundList bound(bench.device, signature, pipeline, true);
    const auto run = [&, dispatch = bound.list.Entry<ListSlot::Dispatch>()] {
        const CommandListHandle list = bound.list;
        for (size_t call = 0; call < Calls; ++call) {
            dispatch(list, 1, 1, 1);
        }
    };
    Measure(state, Calls, {run, [&] { bound.Reset(); }}, CopyFloor(Calls, DispatchBytes));
}
BENCHMARK(Dispatch)->UseManualTime();

/// Each thread records into a list and allocator of its own, with the pipelines that they share. The time is that
/// which the slowest thread spent recording, without the waits that start and end the run together; the floor is the
/// same draws on one thread.
///
/// The threads may land on processors of different speeds, and the floor runs on only one of them. So the case also
/// reports `x_alone`: the median of the slowest thread while the four record at once, over the median of the slowest
/// of the same four threads when each records alone in turn and the others wait. A repetition runs both ways within a
/// millisecond or so, so the two compare the same threads on the processors they hold at that time, and the ratio
/// says what recording at the same time costs.
void DrawOnFourThreads(benchmark::State& state)
{
    constexpr size_t Threads = 4;
    constexpr size_t AloneRepetitions = 200;
    const DrawBench bench;
    std::vector<std::unique_ptr<BoundList>> lists;
    std::vector<Workload> draws;
    for (size_t thread = 0; thread < Threads; ++thread) {
        lists.push_back(std::make_unique<BoundList>(bench.device, bench.signature, bench.first, false));
        draws.push_back(Draws(*lists.back(), Calls));
    }

    // Set before the threads are started on a run; the barrier makes it seen.
    std::array<bool, Threads> recording{};
    std::array<double, Threads> seconds{};
    const auto record = [&](size_t thread) {
        if (!recording[thread]) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        draws[thread].run();
        seconds[thread] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::barrier start(Threads);
    std::barrier end(Threads);
    std::atomic<bool> stop = false;
    std::vector<std::jthread> helpers;
    for (size_t thread = 1; thread < Threads; ++thread) {
        helpers.emplace_back([&, thread] {
            for (start.arrive_and_wait(); !stop; start.arrive_and_wait()) {
                record(thread);
                end.arrive_and_wait();
            }
        });
    }
    const auto runRecording = [&] {
        start.arrive_and_wait();
        record(0);
        end.arrive_and_wait();
    };
    const Workload together{.run = runRecording,
                            .prepare =
                                [&] {
                                    recording.fill(true);
                                    for (const auto& bound : lists) {
                                        bound->Reset();
                                    }
                                },
                            .countedSeconds = [&] { return std::ranges::max(seconds); }};
    BoundList alone(bench.device, bench.signature, bench.first, false);
    Measure(state, Calls, together, Draws(alone, Calls));

    std::vector<double> slowestTogether;
    std::vector<double> slowestAlone;
    for (size_t repetition = 0; repetition < AloneRepetitions; ++repetition) {
        slowestTogether.push_back(SecondsFor(together));
        double slowest = 0;
        for (size_t solo = 0; solo < Threads; ++solo) {
            const Workload one{.run = runRecording,
                               .prepare =
                                   [&] {
                                       recording.fill(false);
                                       recording[solo] = true;
                                       lists[solo]->Reset();
                                   },
                               .countedSeconds = [&] { return seconds[solo]; }};
            slowest = std::max(slowest, SecondsFor(one));
        }
        slowestAlone.push_back(slowest);
    }
    state.counters["x_alone"] = Median(slowestTogether) / Median(slowestAlone);

    stop = true;
    start.arrive_and_wait();
}
BENCHMARK(DrawOnFourThreads)->UseManualTime();

} // namespace
} // namespace NUVRA
