// Runs one convolution layer through the metacommand interface, and holds the result against a plain sum.

#include "sim/opencl/opencl_kernel.h"
#include "sim/opencl/opencl_launch.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/views.h"

#include <velna/metacommand_descs.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace NUVRA;

namespace {

// A window of 3 with a padding of 1 at both ends keeps the side unchanged, since 40 + 2 - 3 + 1 =
// 40. Layer relies on that when it gives the output the same Side as the input, so a change to
// Window needs a matching change to Padding.
constexpr int Channels = 8;
constexpr int Filters = 32;
constexpr int Side = 40;
constexpr int Window = 3;
constexpr int Padding = 1;

// One numbering serves three uses: the parameter index passed to RequiredSize, the slot in the
// descriptor heap and the position in main's vector of buffers. The order therefore has to stay
// that of the metacommand's execution parameters, with ParameterCount last.
enum Parameter : uint32_t { Input, Filter, Bias, Output, Persistent, Temporary, ParameterCount };

// The strides count elements, not bytes, and leave no gaps: Tensor(1, 8, 40, 40) gets {12800,
// 1600, 40, 1}. The reference sum indexes the mapped buffers by this same packing.
MetaCommandTensorDesc Tensor(uint64_t n, uint64_t c, uint64_t h, uint64_t w)
{
    return {
        .dimensionCount = 4, .size = {n, c, h, w}, .stride = {c * h * w, h * w, w, 1}, .strideAlignment = {1, 1, 1, 1}};
}

ConvolutionDesc Layer()
{
    return {Tensor(1, Channels, Side, Side),
            Tensor(Filters, Channels, Window, Window),
            {Tensor(1, Filters, 1, 1)},
            Tensor(1, Filters, Side, Side),
            {.mode = ConvolutionMode::CrossCorrelation,
             .stride = {1, 1},
             .dilation = {1, 1},
             .startPadding = {Padding, Padding},
             .endPadding = {Padding, Padding},
             .dimensionCount = 2,
             .groupCount = 1,
             .activation = {.function = ActivationFunction::Relu}}};
}

const float* ValuesOf(const sim::Resource& buffer)
{
    return reinterpret_cast<const float*>(buffer.Map());
}

// The generator comes by reference, so each buffer continues the sequence instead of repeating the
// previous one's values.
void FillAtRandom(const sim::Resource& buffer, std::mt19937& random)
{
    std::vector<float> values(buffer.Desc().width / sizeof(float));
    std::ranges::generate(values, [&] { return std::uniform_real_distribution<float>(-1, 1)(random); });
    buffer.Write(std::as_bytes(std::span(values)));
}

/// The sum under the window of one output element.
double WindowSum(const float* input, const float* weights, int y, int x)
{
    // One counter walks channels, rows and columns of the window. Tap 14 is channel 1, window row
    // 1, window column 2; for the output element at y = 0, x = 0 that reads input row 0, column 1,
    // which is index 1601.
    double sum = 0;
    for (int tap = 0; tap < Channels * Window * Window; ++tap) {
        const int channel = tap / (Window * Window);
        const int row = y + tap / Window % Window - Padding;
        const int column = x + tap % Window - Padding;
        // Taps that fall in the padding add nothing, which equals an input of zero there. At a
        // corner only 4 of a channel's 9 taps count.
        if (row >= 0 && row < Side && column >= 0 && column < Side) {
            sum += double{weights[tap]} * input[(channel * Side + row) * Side + column];
        }
    }
    return sum;
}

double LargestDifference(const float* input, const float* filter, const float* bias, const float* output)
{
    double largest = 0;
    for (int i = 0; i < Filters * Side * Side; ++i) {
        // The output is packed as filter, row, column: i = 1645 is filter 1, row 1, column 5. Each
        // filter owns 72 consecutive weights, 9 for each of the 8 channels.
        const int k = i / (Side * Side);
        const double sum = WindowSum(input, filter + k * Channels * Window * Window, i / Side % Side, i % Side);
        // The bias is added before the clamp at zero, which is the Relu that Layer asks for.
        const double difference = std::abs(output[i] - std::max(sum + bias[k], 0.0));
        // std::max would drop a NaN, because comparing with it is false, so a NaN becomes
        // infinity. Infinity then survives the remaining elements and fails the final check.
        largest = std::isnan(difference) ? INFINITY : std::max(largest, difference);
    }
    return largest;
}

void PrintLaunch(const sim::GpuLaunch& launch, sim::GpuContext&, const sim::GpuBus& bus)
{
    const sim::OpenClLaunch decoded = sim::OpenClLaunch::Decode(launch, bus).value();
    const std::string name(sim::OpenClKernel::Get(decoded.source, decoded.options).Name());
    std::printf("launch %s in (%u, %u, %u) groups\n", name.c_str(), launch.groups[0], launch.groups[1],
                launch.groups[2]);
}

} // namespace

int main()
{
    const sim::Adapter adapter;
    const sim::Device device(adapter);
    const sim::CommandQueue queue(device);
    sim::Gpu& gpu = device.runtime.Scheduler().gpu;
    gpu.OnLaunch(PrintLaunch);
    gpu.OnLaunch(sim::RunOpenClLaunch);

    const auto convolution = sim::MetaCommand::From(device, MetaCommandId::Convolution, Layer());
    const sim::DescriptorHeap heap(device, DescriptorHeapType::CbvSrvUav, ParameterCount, sim::ShaderVisible);
    std::vector<sim::Resource> buffers;
    std::mt19937 random;
    for (uint32_t parameter = 0; parameter < ParameterCount; ++parameter) {
        // The size asked for is that of the execution stage, and the same buffers also serve the
        // initialization. The output is filled with random values too, so elements that the layer
        // leaves unwritten do not pass for zeros that Relu produced.
        buffers.push_back(sim::Buffer(device, convolution.RequiredSize(MetaCommandStage::Execution, parameter)));
        FillAtRandom(buffers.back(), random);
        heap.Write(parameter, sim::RawBufferUav(buffers.back()));
    }

    const sim::CommandAllocator allocator(device);
    const auto run = [&](auto record) {
        const sim::CommandList list(allocator);
        list.SetDescriptorHeaps({heap});
        record(list);
        list.Close();
        queue.Execute({list});
    };
    // Initialization runs in a list of its own ahead of the execution, and both get the same
    // persistent buffer. It takes no output.
    run([&](const sim::CommandList& list) {
        convolution.Initialize(list, ConvolutionInitializeArgs{heap.Gpu(Input), heap.Gpu(Filter), heap.Gpu(Bias),
                                                               heap.Gpu(Persistent), heap.Gpu(Temporary)});
    });
    run([&](const sim::CommandList& list) {
        convolution.Execute(list, ConvolutionExecuteArgs{heap.Gpu(Input), heap.Gpu(Filter), heap.Gpu(Bias),
                                                         heap.Gpu(Output), heap.Gpu(Persistent), heap.Gpu(Temporary)});
    });

    const double difference = LargestDifference(ValuesOf(buffers[Input]), ValuesOf(buffers[Filter]),
                                                ValuesOf(buffers[Bias]), ValuesOf(buffers[Output]));
    std::printf("largest difference from the reference: %g\n", difference);
    // The reference is summed in double while the layer delivers floats, so the comparison allows
    // a small absolute difference rather than asking for equality.
    return difference < 1e-4 ? EXIT_SUCCESS : EXIT_FAILURE;
}
