/*
 * Supplies the blit tests with repeatable noise, byte comparisons and a summary of the rectangle
 * draws the GPU executed. Scramble fills a texture and returns the bytes as the reference,
 * Overlaid applies the expected copy to such bytes, and SameBytes reports where a result departs
 * from them. Run records a list with the chosen path and executes it through QueueTest.
 */
#include "tests/support/blit_fixture.h"

#include "commands/command_list.h"
#include "sim/gpu/internal_work.h"

#include <random>

namespace NUVRA {

// The same seed gives the same bytes. The shift skips the lowest 8 bits of each random number, and
// the cast keeps the next 8.
Bytes Noise(size_t size, uint32_t seed)
{
    std::minstd_rand random(seed);
    Bytes bytes(size);
    std::ranges::generate(bytes, [&] { return static_cast<std::byte>(random() >> 8); });
    return bytes;
}

// The base is taken by value, so the caller's bytes stay as they were. Both ranges must lie inside
// their buffers, as nothing here checks them.
Bytes Overlaid(Bytes base, size_t offset, const Bytes& source, size_t sourceOffset, size_t size)
{
    std::ranges::copy(std::span(source).subspan(sourceOffset, size), std::span(base).subspan(offset).begin());
    return base;
}

testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    // If one side is only the beginning of the other, the position printed is the length of the
    // shorter one.
    return testing::AssertionFailure() << actual.size() << " bytes differ from the " << expected.size()
                                       << " expected, first at "
                                       << std::ranges::mismatch(actual, expected).in1 - actual.begin();
}

std::ostream& operator<<(std::ostream& out, const InternalDraw& draw)
{
    return out << "kernel " << draw.kernel << " on " << draw.width << " x " << draw.height << " in format "
               << draw.format;
}

std::vector<InternalDraw> BlitTest::InternalDraws() const
{
    std::vector<InternalDraw> draws;
    for (const sim::GpuDraw& draw : executed.draws) {
        if (draw.topology != Topology::RectangleList) {
            continue;
        }
        // Width and height come from vertex 0 minus vertex 2, and vertex 2 starts two pitches into
        // the buffer. Corners at 64 and 0 give an extent of 64; without captured vertices the
        // extent is 0.
        const size_t topLeft = 2 * draw.state.VertexBuffer(0).Get(VertexBufferState::Pitch);
        const auto extent = [&](size_t axis) {
            const sim::CapturedRange& vertices = draw.rectangleVertices;
            const size_t offset = axis * sizeof(float);
            return vertices.size == 0 ? 0 : uint32_t(vertices.At<float>(offset) - vertices.At<float>(topLeft + offset));
        };
        const auto& surfaces = draw.pixelTable.surfaces;
        draws.push_back({sim::InternalKernelOf(draw, gpu.Bus()), extent(0), extent(1),
                         surfaces.empty() ? 0 : surfaces[0].Get(SurfaceState::Format)});
    }
    return draws;
}

Bytes BlitTest::Scramble(const sim::Resource& texture, sim::Subresource subresource)
{
    // The seed moves on with each call, so two scrambled subresources do not share their content.
    const Bytes texels = Noise(texture.Texels(subresource).size(), nextSeed_++);
    texture.WriteTexels(texels, subresource);
    return texels;
}

const sim::ExecutionLog& BlitTest::Run(const Recording& recording, const CommandListDesc& desc) const
{
    return QueueTest::Run(
        [&](sim::CommandList& list) {
            // Has to be set before the recording runs, as it decides the path for the work
            // recorded after it.
            Inside(list).pipelineChoice = computePath;
            recording(list);
            // Close then selects the 3D pipeline again, which the queue's next list expects.
            Inside(list).pipelineChoice = false;
        },
        desc);
}

std::string PathName(const testing::TestParamInfo<BlitPath>& info)
{
    return info.param == BlitPath::Draw ? "Drawn" : "Computed";
}

} // namespace NUVRA
