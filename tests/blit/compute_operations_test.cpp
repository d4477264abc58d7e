/*
 * Runs buffer, texture and tile copies and view clears through the compute path, then compares the
 * resulting bytes and the GPU launches with worked-out expectations. A test records its work in a
 * callback given to Run and afterwards reads `executed`, which describes the latest Run, so a
 * value needed from an earlier one has to be saved first. Later tests go below the list interface
 * to the pipeline cache and look at the programs, root signatures and pipeline creations behind
 * those operations. The last one works on a new device per pass, because it depends on nothing
 * having been cached.
 */
#include "base/bytes.h"
#include "commands/command_list.h"
#include "data/texel_copy.hlsl.h"
#include "entry/device.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/root_signature.h"
#include "platform/handles.h"
#include "shaders/built_in_program.h"
#include "shaders/shader.h"
#include "sim/common/faults.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/root_signature.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_clears.h>
#include <velna/ddi_queries.h>
#include <velna/ddi_tiles.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using Groups = std::array<uint32_t, 3>;

class ComputeOperationsTest : public BlitTest {
protected:
    // Set in the constructor, so the choice is in place before a test body records its first list.
    ComputeOperationsTest() { computePath = true; }

    // Gives a launch as its start and its groups, in execution order. The second triple is an end
    // bound and not a count: a launch from {384, 256, 0} to {512, 384, 1} runs 128 by 128 groups.
    // The two readings agree for launches that start at the origin.
    std::vector<std::pair<Groups, Groups>> Launches() const
    {
        std::vector<std::pair<Groups, Groups>> launches;
        for (const sim::GpuLaunch& launch : executed.launches) {
            launches.emplace_back(launch.start, launch.groups);
        }
        return launches;
    }
};

TEST_F(ComputeOperationsTest, ABufferCopyRunsInWholeRowsAndTheRestAndASecondMakesNothingNew)
{
    // One element more than a row of 16384 holds, so the copy needs a second region: 16385 * 16 =
    // 262160 bytes, of which the first row takes 262144 and the last element 16.
    constexpr uint32_t Elements = 16385, Bytes16 = Elements * 16;
    const Bytes data = Noise(Bytes16, 3);
    const auto source = sim::Buffer(device, data), target = sim::Buffer(device, Bytes16);
    Run([&](sim::CommandList& list) {
        sim::CopyBufferRegion(list, target, 0, source, 0, Bytes16);
        // Each region goes through a 2D view of one slice over each buffer, the source's first: its rows, its pitch
        // and its start.
        struct Region {
            uint32_t width, height, pitch, offset;
        };
        // The second region starts where the first row ends, at byte 16384 * 16 = 262144, and its
        // pitch is just its own 16 bytes.
        const Region regions[] = {{16384, 1, 16384 * 16, 0}, {1, 1, 16, 16384 * 16}};
        // Read inside the callback, while the list is still being recorded. The list has done no
        // other work, so the copy's views are the first four in its internal heap.
        const std::byte* views = Inside(list).internalDescriptors.Heap().cpuPointer;
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const auto view = Load<SurfaceState>(views + i * sizeof(SurfaceState));
            // Views come in pairs: 0 and 1 are the source and target of the first region, 2 and 3
            // those of the second.
            const Region& region = regions[i / 2];
            const sim::Resource& buffer = i % 2 == 0 ? source : target;
            EXPECT_EQ(view.Get<SurfaceType>(SurfaceState::Type), SurfaceType::Texture2D);
            EXPECT_EQ(view.Get(SurfaceState::Arrayed), 0u);
            EXPECT_EQ(view.Get(SurfaceState::DepthMinusOne), 0u);
            EXPECT_EQ(view.Get(SurfaceState::ViewExtentMinusOne), 0u);
            EXPECT_EQ(view.Get(SurfaceState::FirstArrayElement), 0u);
            EXPECT_EQ(view.Get<SurfaceTileMode>(SurfaceState::TileMode), SurfaceTileMode::Linear);
            // Extents are stored less one, so the full row of 16384 elements appears as 16383 and
            // the single leftover element as 0.
            EXPECT_EQ(view.Get(SurfaceState::WidthMinusOne), region.width - 1);
            EXPECT_EQ(view.Get(SurfaceState::HeightMinusOne), region.height - 1);
            EXPECT_EQ(view.Get(SurfaceState::PitchMinusOne), region.pitch - 1);
            EXPECT_EQ(view.Get(SurfaceState::BaseAddress), TruncatedAddress(buffer.GpuAddress() + region.offset));
        }
    });
    // A row of 16384 elements in groups of 16, then the one element that is left.
    EXPECT_EQ(Launches(), (std::vector<std::pair<Groups, Groups>>{{{0, 0, 0}, {1024, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}}));
    EXPECT_TRUE(SameBytes(target.Bytes(), data));
    // Saved now, because the next Run replaces what `executed` holds.
    const uint64_t kernel = executed.launches.at(0).kernelAddress;

    // A new target, so that matching bytes can come from the second copy alone.
    const auto again = sim::Buffer(device, Bytes16);
    Run([&](sim::CommandList& list) { sim::CopyBufferRegion(list, again, 0, source, 0, Bytes16); });
    EXPECT_TRUE(SameBytes(again.Bytes(), data));
    EXPECT_EQ(executed.launches.at(0).kernelAddress, kernel) << "the same pipeline, with the code that it had";
}

TEST_F(ComputeOperationsTest, AResourceCopyLaunchesOncePerMipOverTheWholeDepthOrArray)
{
    // An array of three slices and a volume of eight. The expected launches use depthOrArraySize
    // at each mip, so the volume's mips are all launched 8 deep even though a volume's depth
    // halves from mip to mip.
    for (const sim::TextureDesc& desc : {
             sim::TextureDesc{.format = R32_UINT, .width = 64, .height = 32, .depthOrArraySize = 3, .mipLevels = 5},
             sim::TextureDesc{.format = R16_UINT,
                              .width = 64,
                              .height = 32,
                              .depthOrArraySize = 8,
                              .mipLevels = 5,
                              .dimension = ResourceDimension::Texture3D},
         }) {
        SCOPED_TRACE(desc.depthOrArraySize);
        const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
        // Mip 4 is the smallest of the five, 64 >> 4 = 4 by 32 >> 4 = 2 texels. Its bytes are
        // compared below; the larger mips are checked through their launches.
        const Bytes last = Scramble(source, {.mip = 4});
        Run([&](sim::CommandList& list) { sim::ResourceCopy(list, target, source); });
        const uint32_t z = desc.depthOrArraySize;
        // One group per texel here: mip 0 takes 64 by 32 groups, and width and height halve until
        // mip 4 takes 4 by 2.
        EXPECT_EQ(Launches(),
                  (std::vector<std::pair<Groups, Groups>>{
                      {{}, {64, 32, z}}, {{}, {32, 16, z}}, {{}, {16, 8, z}}, {{}, {8, 4, z}}, {{}, {4, 2, z}}}));
        EXPECT_TRUE(SameBytes(target.Texels({.mip = 4}), last));
    }
}

// The kernels of whole copies take no offsets, not even those that a region copy before them left behind.
TEST_F(ComputeOperationsTest, AResourceCopyAfterARegionCopyStartsAtTheOrigin)
{
    // Elements of one, two and four components, crossed with the three dimensions, so that the
    // check covers nine combinations of format and shape.
    for (const DxgiFormat format : {R32_UINT, R32G32_UINT, R32G32B32A32_UINT}) {
        for (const ResourceDimension dimension :
             {ResourceDimension::Texture1D, ResourceDimension::Texture2D, ResourceDimension::Texture3D}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(format) << " " << static_cast<int>(dimension));
            // A 1D texture must have height 1, which also forces the region copy's destination row
            // to 0 below.
            const bool flat = dimension == ResourceDimension::Texture1D;
            const sim::TextureDesc desc{
                .format = format, .width = 16, .height = flat ? 1u : 8u, .depthOrArraySize = 3, .dimension = dimension};
            const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc),
                       other = sim::Texture(device, desc);
            const Bytes texels = Scramble(source);
            Run([&](sim::CommandList& list) {
                // Both copies go into one list, so the second meets the state that the first left.
                // This one has nonzero offsets on both sides, taking x 1 to 3 of the source to x 1
                // of the destination, and writes to a third texture so that it can't disturb the
                // result under test.
                sim::CopyTextureRegion(list, {other}, {1, flat ? 0u : 1u, 0}, {source}, Box{1, 0, 0, 4, 1, 1});
                sim::ResourceCopy(list, target, source);
            });
            EXPECT_TRUE(SameBytes(target.Texels(), texels));
        }
    }
}

TEST_F(ComputeOperationsTest, AVolumeIsCopiedASliceAtATimeToAndFromFootprintsAndIn64KPages)
{
    // A slice is five rows apart although the footprint has four, which leaves a padding row of
    // 256 bytes after each slice. Code that took the slice pitch as height times row pitch would
    // read 1024 bytes on instead of 1280.
    constexpr uint32_t RowPitch = 256, SlicePitch = 5 * RowPitch, Offset = 512;
    const CopyFootprint footprint{R32_UINT, 8, 4, 3, RowPitch, SlicePitch};
    const Bytes data = Noise(Offset + 3 * SlicePitch, 4);
    // Three launches one slice deep, each with its start at zero: which slice is meant doesn't
    // show in the launch itself.
    const std::vector<std::pair<Groups, Groups>> slices(3, {{}, {8, 4, 1}});
    for (const TextureLayout layout : {TextureLayout::Unknown, TextureLayout::StandardSwizzle64K}) {
        SCOPED_TRACE(static_cast<int>(layout));
        const sim::TextureDesc desc{.format = R32_UINT,
                                    .width = 8,
                                    .height = 4,
                                    .depthOrArraySize = 4,
                                    .layout = layout,
                                    .dimension = ResourceDimension::Texture3D};
        const auto texture = sim::Texture(device, desc), copy = sim::Texture(device, desc);
        const auto upload = sim::Buffer(device, data), readBack = sim::Buffer(device, Offset + 3 * SlicePitch);
        // Slices 1 to 3 of the volume from the footprint's slices 0 to 2, each row of 32 bytes at its pitch.
        Bytes texels = Scramble(texture);
        // Row 6, for example, is row 2 of footprint slice 1, at 512 + 1280 + 2 * 256 = 2304. It
        // belongs in the volume's row 4 + 6 = 10, which is row 2 of slice 2, at byte 320 of the
        // tightly packed texels. Adding 4 skips slice 0, which has to keep its scrambled content.
        for (uint32_t row = 0; row < 12; ++row) {
            std::copy_n(&data[Offset + row / 4 * SlicePitch + row % 4 * RowPitch], 32, &texels[(4 + row) * 32]);
        }
        Run([&](sim::CommandList& list) {
            sim::CopyTextureRegion(list, {texture}, {0, 0, 1}, {upload, Offset, footprint});
        });
        EXPECT_EQ(Launches(), slices);
        // Without this, a copy that also drew something would still pass the launch check.
        EXPECT_TRUE(executed.draws.empty());
        EXPECT_TRUE(SameBytes(texture.Texels(), texels));

        // The box is half open, so z from 1 to 4 takes slices 1, 2 and 3 back into footprint
        // slices 0 to 2, the reverse of the upload.
        Run([&](sim::CommandList& list) {
            sim::CopyTextureRegion(list, {readBack, Offset, footprint}, {}, {texture}, Box{0, 0, 1, 8, 4, 4});
        });
        EXPECT_EQ(Launches(), slices);
        const Bytes back = readBack.Bytes();
        // Compares the 32 bytes of texels per row and leaves out the padding up to the pitch,
        // since the copy has no texels to put there.
        for (uint32_t row = 0; row < 12; ++row) {
            const size_t at = Offset + row / 4 * SlicePitch + row % 4 * RowPitch;
            EXPECT_TRUE(SameBytes(Bytes(&back[at], &back[at + 32]), Bytes(&data[at], &data[at + 32]))) << row;
        }

        // Between textures a volume in 64 KB pages goes slice by slice too, any other in one launch.
        Run([&](sim::CommandList& list) { sim::CopyTextureRegion(list, {copy}, {}, {texture}); });
        // Either one launch four slices deep or four launches of one slice; together they cover
        // the same 8 * 4 * 4 texels.
        const std::vector<std::pair<Groups, Groups>> whole{{{}, {8, 4, 4}}}, paged(4, {{}, {8, 4, 1}});
        EXPECT_EQ(Launches(), layout == TextureLayout::Unknown ? whole : paged);
        EXPECT_TRUE(SameBytes(copy.Texels(), texels));
    }
}

TEST_F(ComputeOperationsTest, ALongCopyOfSingleBytesTakesAsManyViewsAsItsRowsNeed)
{
    // Odd, so each byte is an element: 262143 rows of 16384 bytes and 16383 bytes more.
    constexpr uint64_t Size = 0xFFFF'FFFF;
    // 2 * Size + 2 is exactly 8 GiB. The source range starts at 0 and the target at Size + 1 = 4
    // GiB, so the two never overlap. A reserved resource has the address range without needing
    // memory mapped behind it.
    const auto buffer = sim::Resource::Reserved(device, sim::BufferDesc(2 * Size + 2));
    const auto zero = sim::Buffer(device, 8);
    Run([&](sim::CommandList& list) {
        // In D3D12, EqualZero with a zero value skips the predicated work, so nearly 4 GiB are not
        // really copied. The launch commands are still in the list, which is why the check below
        // reads `executed.commands` and not the launches.
        list.Call<ListSlot::SetPredication>(zero.Get(), uint64_t{0}, PredicationOperation::EqualZero);
        sim::CopyBufferRegion(list, buffer, Size + 1, buffer, 0, Size);
    });
    std::vector<uint32_t> rows;
    // Other commands are interleaved with the launches, so they are filtered by type. A launch's Y
    // group count is the number of rows that its pair of views covers.
    for (const sim::FetchedCommand& command : executed.commands) {
        if (command.Is<ComputeLaunchCommand>()) {
            rows.push_back(sim::FromBytes<ComputeLaunchCommand>(std::as_bytes(std::span(command.dwords)))
                               .Get(ComputeLaunchCommand::GroupsY));
        }
    }
    // A view holds at most 16384 rows, and 262143 = 15 * 16384 + 16383, which gives fifteen full
    // launches and one short one. The last launch is the single row with the remaining 16383
    // bytes.
    std::vector<uint32_t> expected(15, 16384);
    expected.push_back(16383);
    expected.push_back(1);
    EXPECT_EQ(rows, expected);
}

TEST_F(ComputeOperationsTest, ATileIsLaunchedFromItsOriginToItsFarCorner)
{
    const auto texture = sim::Texture(device, {.format = R32_UINT, .width = 512, .height = 384});
    const Bytes texels = Scramble(texture);
    const auto buffer = sim::Buffer(device, Bytes(65536));
    // The coordinate counts tiles, not texels. A 64 KB tile of 4-byte texels is 128 by 128, so
    // tile (3, 2) starts at texel (384, 256) and is the last tile of this 512 by 384 texture.
    const TileCoordinate start{3, 2, 0, 0};
    const TileRegionSize size{.tileCount = 1};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(texture.Get(), &start, &size, buffer.Get(), uint64_t{0},
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
    });
    EXPECT_EQ(Launches(), (std::vector<std::pair<Groups, Groups>>{{{384, 256, 0}, {512, 384, 1}}}));
    const Bytes copied = buffer.Bytes();
    for (const uint32_t row : {0u, 77u, 127u}) {
        SCOPED_TRACE(row);
        // The first 512 is the texture's width in texels, while the 512 in the buffer offsets is a
        // tile row in bytes, 128 * 4. Row 77 starts at texel 333 * 512 + 384 = 170880, byte
        // 683520, and lands at byte 77 * 512 = 39424 of the buffer.
        const size_t from = ((256 + row) * 512 + 384) * 4;
        EXPECT_TRUE(SameBytes(Bytes(copied.begin() + row * 512, copied.begin() + (row + 1) * 512),
                              Bytes(texels.begin() + from, texels.begin() + from + 512)));
    }
}

TEST_F(ComputeOperationsTest, NoTilesCopyNothing)
{
    const auto texture = sim::Texture(device, {.format = R32_UINT, .width = 256, .height = 256});
    const auto buffer = sim::Buffer(device, 65536);
    const TileCoordinate start{};
    // An empty region is a legal request: it must end without a launch or a draw, whichever path
    // would have taken it.
    const TileRegionSize size{.tileCount = 0};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(texture.Get(), &start, &size, buffer.Get(), uint64_t{0},
                                       static_cast<uint32_t>(TileCopyFlag::LinearToTiled));
    });
    EXPECT_TRUE(executed.launches.empty());
    EXPECT_TRUE(executed.draws.empty());
}

TEST_F(ComputeOperationsTest, AClearRectangleThatIsEmptyOnceClampedClearsNothing)
{
    const auto texture =
        sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 16, .flags = ResourceFlag::UnorderedAccess});
    const Bytes before = Scramble(texture);
    const sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, 1};
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureUav(texture));
    const std::array<uint32_t, 4> values{5, 0, 0, 0};
    // Clamped to 16 by 16, the first becomes x 0 to 0, the second has no width to begin with, and
    // the third becomes x 16 to 16. Passing no rectangles at all means clearing the whole view, so
    // a list whose rectangles all vanish must not be treated like an absent one.
    const std::vector<ClearRect> rectangles{{-8, -8, -2, 4}, {2, 3, 2, 9}, {20, 0, 30, 4}};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ClearUnorderedAccessViewUint>(GpuDescriptorHandle{}, view, texture.Get(), values.data(),
                                                          Low32(rectangles.size()), rectangles.data());
    });
    EXPECT_TRUE(executed.launches.empty());
    EXPECT_TRUE(SameBytes(texture.Texels(), before));
}

TEST_F(ComputeOperationsTest, ALongBufferIsClearedInLaunchesThatTheGroupLimitAllows)
{
    struct Case {
        DxgiFormat format;
        bool raw;
        uint32_t elementBytes, value;
        std::vector<ClearRect> rectangles;
    };
    // The view starts at element 3 and is followed by five more elements, so writes outside it at
    // either end show up as damaged background. 200003 elements are more than three times the
    // 65535 groups that a dispatch may have in one dimension.
    constexpr uint32_t First = 3, Elements = 200003;
    const sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, 1};
    for (const Case& test : std::initializer_list<Case>{
             {R32_UINT, false, 4, 0xC1EA4, {}},
             {R32_TYPELESS, true, 4, 0xC1EA5, {}},
             {R8_UINT, false, 1, 0x5A, {}},
             {R32_UINT, false, 4, 0xC1EA6, {{70000, 0, 70010, 1}}},
             // A short rectangle after a long one is cleared through the whole view again.
             {R32_UINT, false, 4, 0xC1EA7, {{60000, 0, 140000, 1}, {5, 0, 9, 1}}},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(test.format) << " " << test.value);
        const Bytes background = Noise((First + Elements + 5) * test.elementBytes, test.value);
        const auto buffer = sim::Buffer(device, background);
        auto args = sim::TypedBufferUav(buffer, test.format, First, Elements);
        // A raw view is the R32_TYPELESS one with the Raw flag; the other cases are typed views.
        if (test.raw) {
            args.buffer.flags = BufferViewFlag::Raw;
        }
        const CpuDescriptorHandle view = heap.Write(0, args);
        const std::array<uint32_t, 4> values{test.value, 0, 0, 0};
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ClearUnorderedAccessViewUint>(
                GpuDescriptorHandle{}, view, buffer.Get(), values.data(), Low32(test.rectangles.size()),
                test.rectangles.empty() ? nullptr : test.rectangles.data());
        });
        Bytes expected = background;
        // No rectangles stands for one over the whole view, a single row of 200003 elements.
        for (const ClearRect& rectangle :
             test.rectangles.empty() ? std::vector<ClearRect>{{0, 0, Elements, 1}} : test.rectangles) {
            // Rectangles count from the start of the view, not of the buffer: left 70000 is buffer
            // element 70003, at byte 280012 for 4-byte elements.
            for (uint32_t element = First + rectangle.left; element < First + rectangle.right; ++element) {
                // Takes the value's low bytes on a little-endian host, so R8 gets the one byte
                // 0x5A.
                std::memcpy(&expected[size_t{element} * test.elementBytes], &test.value, test.elementBytes);
            }
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
        // The loop below would pass on an empty list, so at least one launch is required first.
        ASSERT_FALSE(executed.launches.empty());
        for (const sim::GpuLaunch& launch : executed.launches) {
            // D3D12 allows at most 65535 groups in each dimension of a dispatch, so the largest of
            // the three counts decides.
            EXPECT_LE(std::ranges::max(launch.groups), 65535u);
        }
    }
}

TEST_F(ComputeOperationsTest, TheApplicationKeepsItsBindingsAndCountsOnlyItsOwnThreads)
{
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(1)}, {});
    const sim::ComputePipeline pipeline{device, signature};
    const sim::DescriptorHeap views{device, DescriptorHeapType::CbvSrvUav, 4, sim::ShaderVisible};
    const auto buffer = sim::Buffer(device, 4 * 65536);
    const auto texture =
        sim::Texture(device, {.format = R32_UINT, .width = 256, .height = 128, .flags = ResourceFlag::UnorderedAccess});
    const auto other = sim::Texture(device, {.format = R32_UINT, .width = 256, .height = 128});
    const CpuDescriptorHandle uav = views.Write(0, sim::TextureUav(texture));
    const std::array<uint32_t, 4> values{1, 2, 3, 4};
    const TileCoordinate tile{};
    const TileRegionSize oneTile{.tileCount = 1};
    const auto heap =
        device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                      DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::PipelineStatistics, 1, 1});

    // The order matters: "none" comes first because its count of invocations becomes the baseline
    // for the others. The buffer copy stays within one buffer, from bytes 4096 to 5094 to bytes 64
    // to 1062, which don't overlap.
    const std::vector<std::pair<const char*, std::function<void(sim::CommandList&)>>> operations{
        {"none", [](sim::CommandList&) {}},
        {"buffer copy", [&](sim::CommandList& list) { sim::CopyBufferRegion(list, buffer, 64, buffer, 4096, 999); }},
        {"texture copy", [&](sim::CommandList& list) { sim::CopyTextureRegion(list, {texture}, {}, {other}); }},
        {"resource copy", [&](sim::CommandList& list) { sim::ResourceCopy(list, other, texture); }},
        {"clear",
         [&](sim::CommandList& list) {
             list.Call<ListSlot::ClearUnorderedAccessViewUint>(GpuDescriptorHandle{}, uav, texture.Get(), values.data(),
                                                               0u, nullptr);
         }},
        {"tile copy",
         [&](sim::CommandList& list) {
             list.Call<ListSlot::CopyTiles>(texture.Get(), &tile, &oneTile, buffer.Get(), uint64_t{0},
                                            static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
         }},
    };
    // Zero means not measured yet.
    uint64_t alone = 0;
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Pipeline statistics are eleven 64-bit counters, hence 88 bytes.
        const sim::Resource results = sim::Buffer(device, 88);
        Run([&](sim::CommandList& list) {
            list.SetDescriptorHeaps({views});
            list.SetComputeRootSignature(signature);
            list.SetPipelineState(pipeline);
            list.Call<ListSlot::SetComputeRoot32BitConstant>(0u, 0x5EED, 0u);
            list.Call<ListSlot::BeginQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
            // The same dispatch brackets the operation, and no binding is set again in between.
            // The second one therefore works with whatever the operation left behind, and
            // comparing the two shows whether pipeline, root constant and descriptor heap were
            // restored.
            list.Dispatch(3);
            operation(list);
            list.Dispatch(3);
            list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
            list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::PipelineStatistics, 0u, 1u, results.Get(),
                                                  uint64_t{0});
        });
        const sim::GpuLaunch &first = executed.launches.front(), &last = executed.launches.back();
        // The application's two dispatches account for two launches. A third proves that the
        // operation really went through compute; otherwise the comparisons below would say nothing
        // about it.
        EXPECT_GT(executed.launches.size(), std::string_view(name) == "none" ? 1u : 2u);
        EXPECT_EQ(last.kernelAddress, first.kernelAddress);
        EXPECT_EQ(last.data.bytes, first.data.bytes) << "the same root arguments";
        // An operation may use descriptors from a heap other than the application's, so the
        // surface base has to be back before the application's next dispatch.
        EXPECT_EQ(last.state.Base(StateBase::BindlessSurface), first.state.Base(StateBase::BindlessSurface));

        // Compute shader invocations are the eleventh counter, at byte 80. The query spans the
        // operation, so an internal launch that was counted would raise the number above the
        // baseline.
        const uint64_t invocations = Load<uint64_t>(results.Bytes().data() + 10 * sizeof(uint64_t));
        if (alone == 0) {
            alone = invocations;
            EXPECT_NE(alone, 0u);
        }
        EXPECT_EQ(invocations, alone);
    }
}

TEST_F(ComputeOperationsTest, KernelsThatMapThroughATableHaveARootSignatureOfThreeViewsButNoCode)
{
    ComputePipelineCache& cache = ObjectOf(device.Get()).ComputeShaders().Cache();
    // Index 1 is the signature with three views, index 0 the one with two. Asking again must give
    // the same handle, so a signature is made once and then shared.
    const RootSignatureHandle threeViews = cache.CopyRootSignature(1);
    ASSERT_TRUE(threeViews && ObjectOrNull(threeViews));
    EXPECT_NE(threeViews, cache.CopyRootSignature(0));
    EXPECT_EQ(cache.CopyRootSignature(1), threeViews);
    for (const uint32_t kernel : {13u, 32u, 46u, 70u}) {
        // S_OK comes back only if Get returns normally, so this demands that asking for one of
        // these kernels fails with E_INVALIDARG, even though their root signature can be had.
        EXPECT_EQ(Catching([&] {
                      cache.Get(ComputeFamily::CopyShaderSet, kernel);
                      return S_OK;
                  }),
                  E_INVALIDARG)
            << kernel;
    }
}

/// A kernel's views hold elements of as many components as its format: one for R8, R16 and R32.
TEST_F(ComputeOperationsTest, ACopyKernelDeclaresTheElementOfItsFormat)
{
    ComputePipelineCache& cache = ObjectOf(device.Get()).ComputeShaders().Cache();
    struct Row {
        uint32_t kernel;
        std::string_view defines;
    };
    // The defines have to match in text, order and line ends, as they are the head of the
    // program's source. Kernels 9 and 42 differ in COPY_OFFSETS alone, and 72 is the row with
    // groups 16 wide.
    const Row rows[] = {
        {0, "#define COPY_ELEMENT uint\n#define COPY_SHAPE 1\n#define COPY_OFFSETS 0\n#define COPY_GROUP_WIDTH 1\n"},
        {9, "#define COPY_ELEMENT uint\n#define COPY_SHAPE 2\n#define COPY_OFFSETS 0\n#define COPY_GROUP_WIDTH 1\n"},
        {25, "#define COPY_ELEMENT uint2\n#define COPY_SHAPE 3\n#define COPY_OFFSETS 0\n#define COPY_GROUP_WIDTH 1\n"},
        {42, "#define COPY_ELEMENT uint\n#define COPY_SHAPE 2\n#define COPY_OFFSETS 1\n#define COPY_GROUP_WIDTH 1\n"},
        {54, "#define COPY_ELEMENT uint2\n#define COPY_SHAPE 2\n#define COPY_OFFSETS 1\n#define COPY_GROUP_WIDTH 1\n"},
        {60, "#define COPY_ELEMENT uint4\n#define COPY_SHAPE 3\n#define COPY_OFFSETS 1\n#define COPY_GROUP_WIDTH 1\n"},
        {72, "#define COPY_ELEMENT uint\n#define COPY_SHAPE 4\n#define COPY_OFFSETS 0\n#define COPY_GROUP_WIDTH 16\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kernel);
        const PipelineState& state = ObjectOf(cache.Get(ComputeFamily::CopyShaderSet, row.kernel).pipeline);
        // Goes from the cached pipeline back to the shader it was created with, so the check
        // covers the program actually in use and not just a table of names.
        const Shader* shader = Required(PipelineAs<ComputePipelineState>(&state)).Desc().shader;
        ASSERT_NE(shader, nullptr);
        const std::vector<uint32_t> expected = ShaderModel51ProgramOf({row.defines, Embedded::TexelCopyHlsl});
        EXPECT_THAT(std::span(shader->Source().bytecode, expected.size()), testing::ElementsAreArray(expected));
    }
}

/// Each family binds one table of writable views from u0 and its constants from b0, as many as its kernels read.
TEST_F(ComputeOperationsTest, EachFamilyHasTheRootSignatureThatItsKernelsRead)
{
    ComputePipelineCache& cache = ObjectOf(device.Get()).ComputeShaders().Cache();
    struct Row {
        RootSignatureHandle signature;
        uint32_t views;
        uint32_t constants;
    };
    // Kernel 0 stands for its family in the clear and tile copy sets, while the copy set is asked
    // for its two signatures directly, as the second has kernels that can't be fetched.
    const Row rows[] = {
        {cache.Get(ComputeFamily::UavClearShaderSet, 0).rootSignature, 1, 4},
        {cache.CopyRootSignature(0), 2, 6},
        {cache.CopyRootSignature(1), 3, 6},
        {cache.Get(ComputeFamily::TileCopyShaderSet, 0).rootSignature, 2, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(&row - rows);
        const std::span<const RootParameter> parameters = ObjectOf(row.signature).Parameters();
        // Parameter 0 is the table and parameter 1 the constants. These are ASSERTs because the
        // lines after them index the array and read the member that the type selects, which would
        // mean nothing for another type.
        ASSERT_EQ(parameters.size(), 2u);
        ASSERT_EQ(parameters[0].type, RootParameterType::DescriptorTable);
        ASSERT_EQ(parameters[0].table.rangeCount, 1u);
        const DescriptorRange& range = parameters[0].table.ranges[0];
        EXPECT_EQ(std::tuple(range.type, range.descriptorCount, range.baseShaderRegister, range.registerSpace),
                  std::tuple(DescriptorRangeType::UnorderedAccess, row.views, 0u, 0u));
        ASSERT_EQ(parameters[1].type, RootParameterType::Constants);
        EXPECT_EQ(std::tuple(parameters[1].constants.valueCount, parameters[1].constants.shaderRegister,
                             parameters[1].constants.registerSpace),
                  std::tuple(row.constants, 0u, 0u));
    }
}

TEST_F(ComputeOperationsTest, ASecondCopyCreatesNoPipeline)
{
    // The device's entries, with pipeline creation counted on the way through.
    using Create = DeviceSlot::CreatePipelineStateV3;
    // Static because the replacement entry has to be a plain function pointer: its lambda can't
    // capture, so it reaches the original entry and the counter through static storage.
    static Create::Function* create = nullptr;
    static int created;
    // A static outlives the test body, so a repeated run in the same process would otherwise go on
    // from the old count.
    created = 0;
    const InternalEntries& entries = ObjectOf(device.Get()).ComputeShaders().Cache().Entries();
    // A copy of the table, so the device's own entries stay as they are for everything else that
    // uses them.
    DeviceCoreTable counting = *entries.deviceTable;
    // Must be fetched before Set replaces it; afterwards it would be the wrapper, which would then
    // call itself without end.
    create = counting.Get<Create>();
    counting.Set<Create>(
        [](DeviceHandle owner, const PipelineStateArgsV2* args, PipelineStateHandle made, ShaderCacheHandle cache) {
            ++created;
            return create(owner, args, made, cache);
        });
    InternalEntries countingEntries = entries;
    // Points at a local, which is declared before `shaders` and so is destroyed after it.
    countingEntries.deviceTable = &counting;
    // A separate instance over the counting entries, so pipelines that the device's own instance
    // makes are neither counted nor reused.
    InternalComputeShaders shaders(countingEntries);

    const auto from = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 16});
    const auto to = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 16});
    const auto buffer = sim::Buffer(device, 65536); // The tile's whole block.
    const Resource &source = ObjectOf(from.Get()), &destination = ObjectOf(to.Get()), &bytes = ObjectOf(buffer.Get());
    for (int copy = 0; copy < 2; ++copy) {
        Run([&](sim::CommandList& list) {
            // Copies between two adjacent ranges of 2048 bytes in one buffer, so source and target
            // don't overlap.
            shaders.CopyBuffer(Inside(list), bytes, 2048, bytes, 0, 2048);
            shaders.ResourceCopy(Inside(list), destination, source);
            const TileCoordinate start{};
            const TileRegionSize size{.tileCount = 1};
            shaders.CopyTiles(Inside(list), source, start, size, bytes, 0,
                              static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
        });
        // Checked in both passes: the three operations bring the count to 3 in the first, and it
        // has to be still 3 after the second.
        EXPECT_EQ(created, 3) << "one pipeline for each kernel, made by the first copy";
    }
}

/// A list that prefers the GPGPU pipeline, on a queue of its own, for a device that is made anew.
struct ComputeQueue : TestQueue {
    void Copy(const sim::Resource& to, const sim::Resource& from, uint64_t size) const
    {
        Run([&](sim::CommandList& list) {
            // Set around the copy alone, so that the preference is in force when the copy picks
            // its pipeline and is off again before Run carries on with the list.
            Inside(list).pipelineChoice = true;
            sim::CopyBufferRegion(list, to, 0, from, 0, size);
            Inside(list).pipelineChoice = false;
        });
    }
};

TEST(ComputeOperations, ACreationThatFailedIsTriedAgainByTheNextCopy)
{
    const Bytes data = Noise(4096, 9);
    // Moves the fault one step further on each pass and has no fixed end: the loop stops at the
    // first pass in which the copy finishes before reaching it.
    for (uint64_t passing = 0;; ++passing) {
        SCOPED_TRACE(passing);
        // A new device per pass, because pipelines cached by an earlier pass would spare the copy
        // the very creations that should fail.
        const ComputeQueue test;
        const auto source = sim::Buffer(test.device, data), target = sim::Buffer(test.device, 4096);
        // Armed after the buffers exist, so that the fault falls in the copy and not in the setup.
        sim::Faults::Arm(passing);
        const HRESULT first = sim::ResultOf([&] { test.Copy(target, source, 4096); });
        // False means that the fault was never reached, so the copy must have succeeded. Requiring
        // `passing` above 0 shows that there was at least one step to fail, without which the test
        // would prove nothing.
        if (!sim::Faults::Disarm()) {
            EXPECT_EQ(first, S_OK);
            EXPECT_GT(passing, 0u);
            break;
        }
        // Whatever failed, the next copy makes what is missing and copies every byte.
        test.Copy(target, source, 4096);
        EXPECT_TRUE(SameBytes(target.Bytes(), data));
    }
}

} // namespace
} // namespace NUVRA
