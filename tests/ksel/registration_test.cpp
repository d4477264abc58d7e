/*
 * Registers selectors under different contexts and checks which kernels reach the convolution,
 * GEMM-based convolution, GEMM and mask registries, and in what order. The registries and
 * kernelDatabase are global state shared by the tests. RegisterSelectors fills the database when
 * it is empty and appends selectors; DestroyContext empties the registries and leaves the database
 * alone. A test that wants fresh records must therefore call DestroyContext and then clear the
 * database, in that order.
 */
#include "ksel/selection.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace KSEL {
namespace {

class RegistrationTest : public testing::Test {
protected:
    void SetUp() override { kernelDatabase.clear(); }
    void TearDown() override
    {
        // Selectors hold pointers to the capabilities inside the database records, so they must go
        // before the records do.
        DestroyContext(nullptr);
        kernelDatabase.clear();
    }

    /// The kernel whose record each selector points into.
    template <class Selector>
    static std::vector<uint32_t> Ids(const std::vector<std::unique_ptr<Selector>>& registry)
    {
        std::vector<uint32_t> ids;
        for (const std::unique_ptr<Selector>& selector : registry) {
            uint32_t id = 0;
            for (const auto& [key, record] : kernelDatabase) {
                // Matches by address, not by content: the selector must point at the capabilities
                // object of this very record. A selector that matches no record yields 0.
                id = &record.capabilities == selector->capabilities ? key : id;
            }
            ids.push_back(id);
        }
        return ids;
    }

    // The order counts, since the lists are compared element by element. Neither the two switches
    // nor a forced convolution kernel changes this one.
    static const inline std::vector<uint32_t> AllGemmKernels{16, 17, 18, 8, 7, 12, 10, 11};
};

TEST_F(RegistrationTest, DefaultSwitchesRegisterEveryKernelInOrder)
{
    const Context context;
    RegisterSelectors(context);
    EXPECT_EQ(kernelDatabase.size(), 25u);
    EXPECT_EQ(Ids(convolutionSelectors), (std::vector<uint32_t>{5, 2, 3, 1}));
    EXPECT_EQ(Ids(gemmBasedConvolutionSelectors), (std::vector<uint32_t>{15, 14, 13, 8, 7}));
    EXPECT_EQ(Ids(gemmSelectors), AllGemmKernels);
    EXPECT_EQ(maskSelectors.size(), 1u);

    // A second registration appends everything again; teardown empties the registries but keeps the database.
    RegisterSelectors(context);
    EXPECT_EQ(Ids(convolutionSelectors), (std::vector<uint32_t>{5, 2, 3, 1, 5, 2, 3, 1}));
    EXPECT_EQ(gemmSelectors.size(), 16u);
    DestroyContext(nullptr);
    EXPECT_TRUE(convolutionSelectors.empty());
    EXPECT_TRUE(gemmBasedConvolutionSelectors.empty());
    EXPECT_TRUE(gemmSelectors.empty());
    EXPECT_TRUE(maskSelectors.empty());
    EXPECT_EQ(kernelDatabase.size(), 25u);
}

TEST_F(RegistrationTest, ForcedKernelAndSwitchesNarrowTheConvolutionRegistries)
{
    // 0xFFFFFFFF forces nothing, so only the switches act there: with both off, 5 drops out of {5,
    // 2, 3, 1} and 15, 14, 13 drop out of the GEMM-based list. Forcing does not override a switch:
    // 5 without winograd and 14 without tiled leave both registries empty.
    const struct {
        uint32_t forced;
        uint32_t winograd;
        uint32_t tiled;
        std::vector<uint32_t> convolution;
        std::vector<uint32_t> gemmBased;
    } cases[] = {
        {0xFFFFFFFF, 0, 0, {2, 3, 1}, {8, 7}},
        {1, 1, 1, {1}, {}},
        {2, 1, 1, {2}, {}},
        {3, 1, 1, {}, {}},
        {4, 1, 1, {}, {}},
        {5, 1, 1, {5}, {}},
        {5, 0, 1, {}, {}},
        {7, 1, 1, {}, {7}},
        {8, 1, 1, {}, {8}},
        {9, 1, 1, {}, {}},
        {14, 1, 1, {}, {14}},
        {14, 1, 0, {}, {}},
        {0, 1, 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced);
        const Context context{
            .tiledGemmBasedEnabled = c.tiled, .winogradEnabled = c.winograd, .forcedKernelId = c.forced};
        RegisterSelectors(context);
        EXPECT_EQ(Ids(convolutionSelectors), c.convolution);
        EXPECT_EQ(Ids(gemmBasedConvolutionSelectors), c.gemmBased);
        EXPECT_EQ(Ids(gemmSelectors), AllGemmKernels);
        EXPECT_EQ(maskSelectors.size(), 1u);
        // Without this the next case would append to the selectors of this one.
        DestroyContext(nullptr);
    }
}

TEST_F(RegistrationTest, OnlyKernelsInTheDatabaseGetSelectors)
{
    // The first registration fills the database with its own filters; later ones keep it.
    RegisterSelectors(Context{.convolutionKernelFilter = 1});
    EXPECT_EQ(Ids(convolutionSelectors), (std::vector<uint32_t>{1}));
    DestroyContext(nullptr);
    RegisterSelectors(Context{});
    EXPECT_EQ(Ids(convolutionSelectors), (std::vector<uint32_t>{1}));
    DestroyContext(nullptr);

    // A platform of generation 12 has none of the kernels of generation 15.
    kernelDatabase.clear();
    NUVRA::AdapterRecord record;
    record.Set(NUVRA::AdapterValue::Platform, {.coreGeneration = 12});
    RegisterSelectors(Context{.platformInfo = &record});
    EXPECT_EQ(Ids(convolutionSelectors), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Ids(gemmBasedConvolutionSelectors), (std::vector<uint32_t>{15, 14, 13, 8, 7}));
    DestroyContext(nullptr);

    kernelDatabase.clear();
    record.Set(NUVRA::AdapterValue::Platform, {.coreGeneration = 11});
    RegisterSelectors(Context{.platformInfo = &record});
    EXPECT_TRUE(convolutionSelectors.empty());
    EXPECT_TRUE(gemmSelectors.empty());
    EXPECT_TRUE(maskSelectors.empty());
}

TEST_F(RegistrationTest, AdaptersMayRegisterAndCloseAtOnce)
{
    const Context context;
    std::vector<std::thread> adapters;
    for (int i = 0; i < 4; ++i) {
        adapters.emplace_back([&context] {
            for (int round = 0; round < 50; ++round) {
                RegisterSelectors(context);
                DestroyContext(nullptr);
            }
        });
    }
    // Another thread's DestroyContext may remove selectors at any moment, so nothing is checked
    // inside the rounds. After the joins the state is settled: each registration was followed by a
    // teardown on its own thread, so the last call of all was a teardown.
    for (std::thread& adapter : adapters) {
        adapter.join();
    }
    EXPECT_TRUE(convolutionSelectors.empty());
    EXPECT_TRUE(gemmSelectors.empty());
    EXPECT_EQ(kernelDatabase.size(), 25u);
}

} // namespace
} // namespace KSEL
