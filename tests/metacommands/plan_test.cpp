/*
 * Tests the planning code beneath the driver's entry points by calling the metacommand classes
 * directly and passing them sinks that count or log launches. It checks that recording leaves the
 * heap alone, how a batch moves the GEMM offsets, which parameter sizes exist, where the LSTM
 * kernels are placed, and what the storage metacommand demands and records.
 */
#include "harness.h"
#include "metacommands/dstorage_custom.h"
#include "metacommands/gemm.h"
#include "metacommands/lstm.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/test_device.h"

#include <set>

// What no entry reaches, or shows.

namespace NUVRA {
namespace {

using enum MetaCommandStage;

// Keeps the order of the calls in log and the GEMM offsets in a list of their own.
struct LoggingSink final : LaunchSink {
    void BeginLaunches() override { log.push_back("begin"); }
    void SetComputeRootSignature(void*) override { log.push_back("root signature"); }
    void Launch(const KernelLaunch& launch) override
    {
        log.push_back("launch");
        if (!launch.scalars.empty()) {
            // Any scalars are read as GemmScalars, so the offsets mean something only for launches
            // of that kind.
            const PerOperand at = Load<GemmScalars>(launch.scalars.data()).offsets;
            offsets.push_back({at.first, at.second, at.c, at.output});
        }
    }

    std::vector<std::string> log;
    std::vector<std::array<uint32_t, 4>> offsets;
};

// Multiplies 2 by 3 matrices with 3 by 5 ones. The batch sits in the second dimension, and C has
// the shape of the output.
GemmDesc Batched(uint64_t batch)
{
    const auto output = Packed(Float32, {1, batch, 2, 5});
    return {Packed(Float32, {1, batch, 2, 3}),
            Packed(Float32, {1, batch, 3, 5}),
            {output},
            output,
            {.activation = NoActivation}};
}

LstmDesc SmallLstm()
{
    // One element, a batch of 4, 4 inputs and 4 units. With as many inputs as units, the same 16
    // by 4 description fits both the weights and the recurrence.
    const auto tensor = Packed(Float32, {1, 1, 4, 4});
    const auto weights = Packed(Float32, {1, 1, 16, 4});
    return {tensor, weights, weights, Absent<>, Absent<>, Absent<>, Absent<>, Absent<>, {tensor}, Absent<>, Absent<>};
}

TEST(PlanTest, RecordingAllocatesNothing)
{
    // Only counts, because a sink like LoggingSink would itself allocate while recording.
    struct CountingSink final : LaunchSink {
        void BeginLaunches() override {}
        void SetComputeRootSignature(void*) override {}
        void Launch(const KernelLaunch&) override { ++launches; }
        int launches = 0;
    } sink;
    GemmDesc managed = Batched(1);
    // A managed B gives Initialize something to launch.
    managed.bDesc.flags = TensorFlags::Managed;
    const GemmMetaCommand gemm(managed);
    const LstmMetaCommand lstm(SmallLstm(), MlAdapter());
    const GemmExecuteArgs args{};

    // Read after the metacommands are built, so that their own allocations do not count.
    const uint64_t before = DriverHeapAllocations();
    {
        const sim::DriverScope scope;
        gemm.Initialize(BytesOf(args), sink);
        gemm.Execute(BytesOf(args), sink);
        lstm.Execute({}, sink);
    }
    EXPECT_EQ(DriverHeapAllocations(), before);
    // One launch each for initializing and executing the GEMM and two for the single LSTM element.
    // It also proves that the measured calls did some work.
    EXPECT_EQ(sink.launches, 4);
}

TEST(PlanTest, ABatchOfMatricesAdvancesEveryOffsetButThatOfC)
{
    LoggingSink sink;
    // The steps are the sizes of one matrix: 2 * 3 = 6, 3 * 5 = 15 and 2 * 5 = 10 elements.
    LaunchGemm(sink, 0, {}, Batched(3), SetupGemmKernel(Batched(3), GemmUse::MetaCommand).value());
    EXPECT_THAT(sink.offsets,
                ElementsAre(ElementsAre(0, 0, 0, 0), ElementsAre(6, 15, 0, 10), ElementsAre(12, 30, 0, 20)));
}

TEST(PlanTest, SizesExistOnlyForTheParametersOfAStage)
{
    const GemmMetaCommand gemm(Batched(1));
    // An unknown stage gives no value, whereas an index outside a known stage throws.
    EXPECT_EQ(gemm.GetRequiredParameterInfo(MetaCommandStage{3}, 0), std::nullopt);
    for (const auto& bad : {std::pair{Creation, 0}, {Initialization, 5}, {Execution, 6}}) {
        EXPECT_EQ(ThrownBy([&] { gemm.GetRequiredParameterInfo(bad.first, bad.second); }), DXGI_ERROR_UNSUPPORTED);
    }
}

TEST(PlanTest, LstmKernelsKeepTheirSixPlacesAndNeverShareAKey)
{
    alignas(8) LstmDesc desc = SmallLstm();
    std::vector<std::string> places;
    // Outlives the loop over the directions, so the 4 + 4 + 6 = 14 planned kernels need distinct
    // keys even across metacommands.
    std::set<std::vector<std::byte>> keys;
    for (const auto direction : {LstmDirection::Forward, LstmDirection::Reverse, LstmDirection::Bidirectional}) {
        desc.attributes.direction = direction;
        const LstmMetaCommand lstm(desc, MlAdapter());
        places.emplace_back();
        for (const uint32_t index : lstm.UploadOrder()) {
            const PlannedKernel& kernel = lstm.Kernels()[index];
            // A dash marks a place without a kernel. Forward fills the third and fourth places,
            // Reverse the last two, and Bidirectional both pairs.
            places.back() += !kernel.source ? '-' : kernel.source->entry == "lstm_gemm" ? 'g' : 'e';
            EXPECT_TRUE(!kernel.source || keys.insert(kernel.key).second);
        }
    }
    EXPECT_THAT(places, ElementsAre("ggee--", "gg--ee", "ggeeee"));
}

TEST(PlanTest, TheStorageMetaCommandNeedsItsFourBuffers)
{
    const DStorageCustomMetaCommand storage(10, nullptr, {}, {}, false);
    std::vector<uint64_t> sizes;
    for (uint32_t index = 0; index < 4; ++index) {
        sizes.push_back(storage.GetRequiredParameterInfo(Execution, index).value());
    }
    EXPECT_THAT(sizes, ElementsAre(0x8000000, 0x10000000, 84, 40));

    LoggingSink sink;
    const DStorageCustomExecuteArgs args{1, 2, 3, 4, 5, 6, 7, 8, 0};
    EXPECT_EQ(ThrownBy([&] { storage.Execute(BytesOf(args).first(56), sink); }), E_INVALIDARG);
    storage.Execute(BytesOf(args), sink);
    // The refused call went to the same sink, so a single sequence here also shows that it
    // recorded nothing.
    EXPECT_THAT(sink.log, ElementsAre("begin", "root signature", "launch"));
}

} // namespace
} // namespace NUVRA
