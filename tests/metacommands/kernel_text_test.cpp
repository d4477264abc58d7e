/*
 * Builds OpenCL kernels from their text and runs them on the CPU side against results that plain
 * C++ computes. Both tests go the same way: they assemble source and options, fetch a kernel
 * through OpenClKernel::Get, and pass Run an array of 32-bit arguments with a callback that
 * supplies the memory behind the buffer arguments. Nothing here passes through a metacommand, so a
 * kernel is reachable even if no descriptor would choose it.
 */
#include "data/mvn.cl.h"
#include "ml/define_list.h"
#include "ml/gemm_kernels.h"
#include "sim/opencl/opencl_kernel.h"
#include "tensors.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>

namespace NUVRA {
namespace {

// One program tries all functions, since each program costs a compilation.
TEST(KernelTextTest, EveryActivationFollowsItsFormula)
{
    constexpr ActivationParams Params{1.5f, -0.25f};
    // None's number serves as the count of the functions before it, so None itself is not tried.
    constexpr auto Count = static_cast<size_t>(ActivationFunction::None);
    const std::vector<float> inputs{-30, -2, -0.5f, 0, 0.5f, 1.5f, 2, 30};

    const std::string_view text = Embedded::MvnCl;
    // Keeps what comes before the first NL_M section, where DEFINE_ACTIVATION has to be defined,
    // and leaves the kernels themselves out.
    std::string source(text.substr(0, text.find("#ifdef NL_M")));
    std::string body;
    DefineList options;
    options.Define("M", Params.first).Define("N", Params.second);
    for (size_t i = 0; i < Count; ++i) {
        // The prefix differs for each function, so that their options can stand side by side in
        // one program.
        const std::string name = "F" + std::to_string(i);
        options.Define(name + "_").Append(ActivationFunctionName(ActivationFunction{i}));
        source += "DEFINE_ACTIVATION(" + name + ", " + name + "_ACTIVATION_FUNCTION_, M, N)\n";
        // The calls write in the order of i, so results[i] below belongs to function i.
        body += "*y++ = " + name + "(x);";
    }
    source +=
        "__attribute__((reqd_work_group_size(1, 1, 1))) __kernel void all_functions(__global float* y, float x) {" +
        body + "}";
    const auto& kernel = sim::OpenClKernel::Get(source, options.Take());

    for (const float x : inputs) {
        std::array<float, Count> results{};
        // The float travels as its bit pattern, because scalars are passed as 32-bit words.
        const uint32_t arguments[] = {0, std::bit_cast<uint32_t>(x)};
        kernel.Run(arguments, [&](uint32_t) { return std::as_writable_bytes(std::span(results)); }, {1, 1, 1});
        for (size_t i = 0; i < Count; ++i) {
            EXPECT_NEAR(results[i], Activate(ActivationFunction{i}, Params, x), 1e-5)
                << "function " << i << " of " << x;
        }
    }
}

// No metacommand reaches the NT kernel, and only large convolutions reach the tuned ones.
TEST(KernelTextTest, RarelyChosenGemmKernelsCoverTheirResultExactly)
{
    using enum GemmKernel;
    constexpr GemmShape Shape{.m = 100, .n = 35, .k = 3};
    for (const GemmKernel id : {NT, Tuned1x16, Tuned2x16, Tuned2x16x4}) {
        const GemmKernelInfo& info = InfoOf(id);
        SCOPED_TRACE(info.source.entry);
        // The result takes 100 * 35 = 3500 floats, and the 64 zeros behind it must survive, since
        // `expected` starts as a copy of the whole buffer.
        std::vector<float> buffers[] = {std::vector<float>(Shape.m * Shape.k), std::vector<float>(Shape.k * Shape.n),
                                        std::vector<float>(Shape.m * Shape.n + 64)};
        auto& [a, b, output] = buffers;
        std::iota(a.begin(), a.end(), 1);
        std::iota(b.begin(), b.end(), 1);
        std::vector<float> expected = output;
        for (uint32_t i = 0; i < Shape.m * Shape.n * Shape.k; ++i) {
            // Splits i with k running fastest: i = 110 gives k = 2, then 110 / 3 = 36 gives column
            // 1 and row 1.
            const uint32_t k = i % Shape.k, column = i / Shape.k % Shape.n, row = i / Shape.k / Shape.n;
            // NT takes B transposed, with the k values of one column next to each other.
            expected[row * Shape.n + column] +=
                a[row * Shape.k + k] * b[id == NT ? column * Shape.k + k : k * Shape.n + column];
        }

        const auto& kernel = sim::OpenClKernel::Get(
            info.source.text, GemmBuildOptions({.localWidth = info.local.x, .epilogue = {.alpha = 1}}));
        // The first three words choose a, b and output in the callback below. B's row length
        // follows its layout: 3 for NT, 35 for the others.
        const uint32_t arguments[] = {0, 1,       2, Shape.m, Shape.n, Shape.k, 0,
                                      0, 0,       0, 0,       0,       Shape.k, id == NT ? Shape.k : Shape.n,
                                      0, Shape.n, 0, Shape.k};
        const LaunchSize groups = GemmGroups(info, Shape);
        kernel.Run(arguments, [&](uint32_t i) { return std::as_writable_bytes(std::span(buffers[i])); },
                   {groups.x, groups.y, groups.z});

        EXPECT_EQ(kernel.Name(), info.source.entry);
        // Exact comparison works because the values are whole numbers and a sum stays below 3 *
        // 300 * 105 = 94500, which a float holds without rounding.
        EXPECT_EQ(output, expected);
    }
}

} // namespace
} // namespace NUVRA
