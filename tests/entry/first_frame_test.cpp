/*
 * Records one complete frame, executes it on the simulated GPU and checks the draws, the compute
 * launch and the final pixels. The test crosses the offered interface versions with two ways of
 * addressing memory and two ways of submitting work, and expects identical results from each
 * combination.
 */
#include "base/bytes.h"
#include "entry/device.h"
#include "memory/memory_context.h"
#include "sim/runtime/first_frame.h"
#include "tests/support/interface_versions.h"
#include "tests/support/test_queue.h"

#include <velna/adapter_record.h>

namespace NUVRA {
namespace {

using Frame = sim::FirstFrame;

// Pairs an adapter record with the mode that it has to lead to, so that the test can confirm the
// mode before relying on it.
const struct {
    const char* name;
    AdapterRecord record;
    AddressMode mode;
} AddressModes[] = {
    {"addresses mapped into the reported ranges", sim::DefaultAdapterRecord(), AddressMode::Mapped},
    {"addresses shared with the CPU", sim::SharedAddressAdapterRecord(), AddressMode::Shared},
};

// Names both the callback that has to be used and the one that must stay silent, so work that is
// sent down the wrong path is noticed.
const struct {
    const char* name;
    bool hardwareQueues;
    Callback submit, unused;
} SubmissionPaths[] = {{"through contexts", false, Callback::Submit, Callback::SubmitToHwQueue},
                       {"through hardware queues", true, Callback::SubmitToHwQueue, Callback::Submit}};

// The same frame, from the oldest interface to the newest, whichever way memory is addressed and work is submitted.
TEST(FirstFrameTest, RunsAtEveryOfferedVersionInEveryAddressModeOnEverySubmissionPath)
{
    for (const InterfaceVersion version : OfferedVersions) {
        for (const auto& addressing : AddressModes) {
            for (const auto& path : SubmissionPaths) {
                SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint64_t>(version) << ", " << addressing.name
                                                << ", " << path.name);
                // The shared record is copied before the flag is set, so one pass does not alter
                // the table for the next.
                const TestQueue test(
                    AdapterRecord(addressing.record).Set(AdapterFlag::HardwareQueues, path.hardwareQueues), version);
                ASSERT_EQ(static_cast<Device*>(test.device.Get().record->object)->Memory().Mode(), addressing.mode);

                const Frame frame(test.device);
                const sim::CommandList list(test.allocator);
                frame.Record(list);
                const sim::ExecutionLog& log = test.Execute({list});
                EXPECT_GT(test.log.Count(path.submit), 0u);
                EXPECT_EQ(test.log.Count(path.unused), 0u);

                const std::vector<sim::GpuDraw> draws = Frame::Draws(log);
                ASSERT_EQ(draws.size(), 2u);
                // Each entry is the vertex count, the instance count and the first pixel shader
                // constant, so the second draw has 6 vertices, 4 instances and the constant 2.
                const std::array<uint32_t, 3> expected[] = {{36, 1, 1}, {6, 4, 2}};
                for (size_t index = 0; index < draws.size(); ++index) {
                    const sim::GpuDraw& draw = draws[index];
                    EXPECT_EQ((std::array{draw.arguments.vertexCount, draw.arguments.instanceCount,
                                          draw.Constants(GraphicsStage::Pixel, 0).At(0)}),
                              expected[index]);
                    const ScissorRectRecord& scissor = draw.dynamic.scissors[0];
                    // The maxima are inclusive, hence the - 1: the rectangle covers the full width
                    // and the first half of the rows.
                    EXPECT_EQ((std::array{scissor.minX, scissor.maxX, scissor.minY, scissor.maxY}),
                              (std::array<uint16_t, 4>{0, Frame::Width - 1, 0, Frame::Height / 2 - 1}));
                }
                ASSERT_EQ(log.launches.size(), 1u);
                EXPECT_EQ(log.launches[0].GroupCount(), (Frame::Width / 8) * (Frame::Height / 8));

                // The draws run no shader, so every pixel is as cleared: 0.2, 0.6, 0 and 1 as fractions of 255.
                const std::vector<std::byte> colours = frame.target.Texels();
                const std::vector<std::byte> depths = frame.depth.Texels();
                ASSERT_EQ(colours.size(), size_t{Frame::Width} * Frame::Height * 4);
                ASSERT_EQ(depths.size(), colours.size());
                // Both targets use 4 bytes per texel, so one offset serves both. Red is in the
                // lowest byte: 0.2 * 255 = 51 is 0x33 and 0.6 * 255 = 153 is 0x99, which with blue
                // 0 and alpha 255 gives 0xFF009933.
                for (size_t offset = 0; offset < colours.size(); offset += 4) {
                    ASSERT_EQ(Load<uint32_t>(&colours[offset]), 0xFF009933u) << offset / 4;
                    ASSERT_EQ(Load<float>(&depths[offset]), 1.0f) << offset / 4;
                }
            }
        }
    }
}

} // namespace
} // namespace NUVRA
