/*
 * Pins the exact results of the helpers that lead from kernel source to a running kernel: the
 * source hash, the zeros behind the stored text and the define list. The last test runs the
 * embedded copy kernel in the simulator.
 */
#include "ml/copy_kernel.h"
#include "ml/define_list.h"
#include "sim/opencl/opencl_kernel.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>

namespace NUVRA {
namespace {

TEST(KernelSourceTest, HashMatchesKnownValues)
{
    EXPECT_EQ(SourceHash("abc"), 0x71374491B5C0FBCFu);

    // The shape key of a 7 x 7 convolution of a 224 x 224 image.
    const uint64_t shape[] = {1, 3, 224, 224, 0, 1, 64, 112, 112, 0, 0, 0, 64, 3, 7, 7, 0, 2, 2, 0, 6, 6, 0};
    // The 23 words are hashed as 184 raw bytes, so the zeros among them must not end the text.
    EXPECT_EQ(SourceHash({reinterpret_cast<const char*>(shape), sizeof shape}), 0xB0473B37B036F25Au);
}

TEST(KernelSourceTest, StoredTextEndsInOneZeroForEachLineAndOneMore)
{
    const std::string_view stored = CopyKernelSource.text;
    const std::string_view text = stored.substr(0, stored.find('\0'));
    EXPECT_EQ(stored.substr(text.size()), std::string(std::ranges::count(text, '\n') + 1, '\0'));
}

TEST(DefineListTest, WritesLowHalvesAndSixDigits)
{
    DefineList options;
    // 0x1FFFFFFFF loses its high word and is written as 4294967295. Floats keep six significant
    // digits, so 1234567 becomes 1.23457e+06.
    options.Define("A", uint64_t{0x1FFFFFFFF}).Define("B", true).Define("C", 0.00001f).Define("D", -1.0f / 3);
    options.Define("E", 1234567.0f).Define("F", -std::numeric_limits<float>::infinity());
    options.DefineActivation({}).DefineActivation({ActivationFunction::Softmax, 1, 0.1f});
    EXPECT_EQ(options.Take(), " -DA=4294967295 -DB=1 -DC=1e-05 -DD=-0.333333 -DE=1.23457e+06 -DF=-inf"
                              " -DACTIVATION_FUNCTION_NONE -DNL_M=1 -DNL_N=0.1");
}

TEST(OpenClKernelTest, RunsAnEmbeddedKernelOnMemoryThatIsBoundTwice)
{
    const PlannedKernel planned = SetupCopyKernel(TensorDataType::Float32);
    const auto& kernel = sim::OpenClKernel::Get(planned.source->text, planned.options);
    std::vector<float> memory{1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t arguments[] = {9, 9, 3, 1, 4};

    // The lambda ignores its argument, so both buffers are the same vector. Three elements from
    // index 1 go to index 4: 2, 3, 4 replace 5, 6, 7.
    kernel.Run(arguments, [&](uint32_t) { return std::as_writable_bytes(std::span(memory)); }, {1, 1, 1});

    EXPECT_EQ(kernel.Name(), planned.source->entry);
    EXPECT_THAT(memory, testing::ElementsAre(1, 2, 3, 4, 2, 3, 4, 8));
}

} // namespace
} // namespace NUVRA
