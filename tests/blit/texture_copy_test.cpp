/*
 * Checks texture copies on a simulated GPU in two ways: by comparing the bytes that arrive with an
 * expectation built on the CPU, and by reading the commands, draws and surface states that ran. A
 * test makes resources on the fixture's device, fills them with Scramble or Noise, records its
 * copies in Run and then compares. Run leaves its log in executed, and the next Run replaces it,
 * so a log is examined or copied out before then. In the tests that run on both paths, Drawn tells
 * whether copies appear as draws or as launches.
 */
#include "base/align.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "tests/support/blit_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;
using sim::TextureDesc;

// Takes the description by value, so the caller's own stays as it was. Once it is a volume,
// depthOrArraySize counts depth slices, which share one subresource per mip: 20 x 10 x 6 texels
// with two mips make two subresources, and mip 1 is 10 x 5 x 3.
TextureDesc Volume(TextureDesc desc)
{
    desc.dimension = ResourceDimension::Texture3D;
    return desc;
}

// An odd width of 9 cannot be divided into elements of two or four texels, so the draws of such a
// texture keep the full 9 x 7 in the tests below.
TextureDesc DepthBuffer(DxgiFormat format)
{
    return {.format = format, .width = 9, .height = 7, .flags = ResourceFlag::AllowDepthStencil};
}

/// A subresource that goes up through a footprint and comes back, and the part of each row that the footprint holds.
struct RoundTripCase {
    TextureDesc texture;
    // Names the same place as the index below, for Texels instead of for the copy. The index is
    // mip + slice * mips + plane * mips * slices, and the two must agree, or the test compares
    // another place than the one it wrote.
    sim::Subresource at;
    uint32_t subresource;
    // Format, width, height and depth are what a case chooses; RoundTrip overwrites both pitches.
    CopyFootprint footprint;
    // Counted in elements, not texels. Mip 1 of a 132 x 68 BC1 texture is 66 x 34 texels, which
    // fill 17 x 9 blocks of 8 bytes, so a row has 136 bytes and there are 9 rows.
    uint32_t rowBytes;
    uint32_t rows;
};

// Adds to the blit fixture a round trip through buffers and a count of draws per batch. Tests that
// depend on draws use it directly; those that hold for either path use the parameterised form
// below.
class TextureCopyTest : public BlitTest {
protected:
    /// Uploads noise through a footprint, reads it back through another, and returns what was uploaded, packed.
    Bytes RoundTrip(const sim::Resource& texture, uint32_t subresource, CopyFootprint footprint, uint32_t rowBytes,
                    uint32_t rows)
    {
        // The two footprints start at different places in their buffers, so a copy that mixed up
        // the offsets would show in the bytes.
        constexpr uint64_t UploadOffset = 512, ReadBackOffset = 1024;
        footprint.rowPitch = AlignUp(rowBytes, 256);
        // One row more than a slice holds, so that slices do not follow each other without a gap.
        // Rows of 20 bytes, 5 to a slice, get a row pitch of 256 and a slice pitch of 1536 instead
        // of 1280.
        footprint.slicePitch = footprint.rowPitch * (rows + 1);
        // Sized for the later of the two starts. The upload begins 512 bytes earlier and so fits
        // in a buffer of the same size.
        const size_t size = ReadBackOffset + size_t{footprint.slicePitch} * footprint.depth;
        const Bytes data = Noise(size, subresource + 1);
        // The expectation starts as the read-back buffer's first contents, from another seed than
        // the upload. Bytes that the copy must leave alone are thereby part of the comparison.
        Bytes expected = Noise(size, 99), packed;
        const auto upload = sim::Buffer(device, data), readBack = sim::Buffer(device, expected);
        // Both copies go into one list, so the read-back depends on the upload before it having
        // reached the texture within that list.
        Run([&](auto& list) {
            sim::CopyTextureRegion(list, {texture, subresource}, {}, {upload, UploadOffset, footprint});
            sim::CopyTextureRegion(list, {readBack, ReadBackOffset, footprint}, {}, {texture, subresource});
        });

        // The row number runs on through the slices. With 5 rows to a slice, row 7 is row 2 of
        // slice 1 and starts at 1536 + 2 * 256 = 2048 from the footprint's start.
        for (uint32_t row = 0; row < rows * footprint.depth; ++row) {
            const size_t start = row / rows * footprint.slicePitch + row % rows * footprint.rowPitch;
            const auto uploaded = std::span(data).subspan(UploadOffset + start, rowBytes);
            std::ranges::copy(uploaded, &expected[ReadBackOffset + start]);
            packed.insert(packed.end(), uploaded.begin(), uploaded.end());
        }
        // The whole buffer is compared, with the padding after each row, the spare row of each
        // slice and the 1024 bytes in front.
        EXPECT_TRUE(SameBytes(readBack.Bytes(), expected));
        return packed;
    }

    /// How many draws ran between each two of the syncs that end a batch.
    std::vector<size_t> BatchSizes() const
    {
        // The last entry is the batch that is still open. Each draw adds one to it, and a sync
        // that ends a batch opens the next.
        std::vector<size_t> sizes{0};
        for (const auto& command : executed.commands) {
            sizes.back() += command.Is<PrimitiveCommand>();
            // A sync that follows another with no draw between them closes nothing, so the result
            // holds no zeros.
            if (command.Is<PipelineSyncCommand>() && command.dwords[1] == 0xC0C && sizes.back() != 0) {
                sizes.push_back(0);
            }
        }
        // Drops the entry that was opened last. Draws after the final batch-ending sync go with
        // it, so a batch is counted when such a sync follows it, and a list without one gives an
        // empty result.
        sizes.pop_back();
        return sizes;
    }
};

using TextureCopyOnBothPathsTest = OnBothPaths<TextureCopyTest>;
VELNA_ON_BOTH_PATHS(TextureCopyOnBothPathsTest);

// Uploads to one mip, slice or plane and reads it back, for texel sizes from 1 to 16 bytes,
// blocks, volumes, planes, depth, and rows too wide for one surface.
TEST_P(TextureCopyOnBothPathsTest, UploadAndReadBackReturnTheSameBytes)
{
    using Case = RoundTripCase;
    // Mip 1 of slice 1 in a texture of two slices with three mips each: index 1 + 1 * 3 = 4, and
    // 50 x 22 halves to 25 x 11. The odd width keeps the narrower formats from filling whole wider
    // elements.
    const auto plain = [](DxgiFormat format, uint32_t bytes) {
        return Case{{format, 50, 22, 2, 3}, {1, 1}, 4, {format, 25, 11, 1}, 25 * bytes, 11};
    };
    for (const Case& test : {
             // Twelve bytes is the one size here that is no power of two; the last case repeats it
             // with rows of 6000 texels, which are 18000 words and more than the 16384 elements a
             // surface can be wide.
             plain(R8_UNORM, 1),
             plain(B5G6R5_UNORM, 2),
             plain(R8G8B8A8_UNORM, 4),
             plain(R16G16B16A16_FLOAT, 8),
             plain(R32G32B32_FLOAT, 12),
             plain(R32G32B32A32_FLOAT, 16),
             Case{{BC1_UNORM, 132, 68, 1, 2}, {1}, 1, {BC1_UNORM, 68, 36, 1}, 17 * 8, 9},
             Case{Volume({R16_FLOAT, 20, 10, 6, 2}), {1}, 1, {R16_FLOAT, 10, 5, 3}, 20, 5},
             Case{Volume({R32_UINT, 40, 20, 5, 1, 1, {}, TextureLayout::StandardSwizzle64K}),
                  {},
                  0,
                  {R32_UINT, 40, 20, 5},
                  160,
                  20},
             Case{{NV12, 36, 20, 2}, {0, 1, 0}, 1, {R8_TYPELESS, 36, 20, 1}, 36, 20},
             Case{{NV12, 36, 20, 2}, {0, 1, 1}, 3, {R8G8_TYPELESS, 18, 10, 1}, 36, 10},
             Case{{P010, 36, 20}, {0, 0, 1}, 1, {R16G16_TYPELESS, 18, 10, 1}, 72, 10},
             Case{DepthBuffer(D32_FLOAT_S8X24_UINT), {}, 0, {R32_TYPELESS, 9, 7, 1}, 36, 7},
             Case{{R32G32B32_UINT, 6000, 2}, {}, 0, {R32G32B32_UINT, 6000, 2, 1}, 72000, 2},
         }) {
        SCOPED_TRACE(static_cast<int>(test.texture.format));
        // The footprint's format may differ from the texture's: a plane of NV12 or P010 and the
        // depth of a depth-stencil texture are named by the typeless format of that plane alone.
        // Slice 1 of the second NV12 plane is index 3, after both slices of the first.
        const auto texture = sim::Texture(device, test.texture);
        const Bytes uploaded = RoundTrip(texture, test.subresource, test.footprint, test.rowBytes, test.rows);
        // The round trip alone would pass if upload and read-back missed the mip in the same way.
        // This comparison looks at the texture itself, at the place that the case names.
        EXPECT_TRUE(SameBytes(texture.Texels(test.at), uploaded));
    }
}

// A layout library may round each mip to eight or sixteen rows; the copies find the mips and planes where it put them.
TEST_P(TextureCopyOnBothPathsTest, MipsInLargerGroupsOfRowsAreCopiedWhereTheyLie)
{
    using Case = RoundTripCase;
    for (const uint32_t alignment : {8u, 16u}) {
        sim::RlaProbe rla;
        // Set before the textures of this round are made, since their layouts are what the
        // alignment is meant to change. Each alignment gets a probe of its own.
        rla.verticalAlignment = alignment;
        for (const Case& test : {
                 // Mip 2 of slice 1 is index 2 + 3 = 5, and 50 x 22 becomes 12 x 5 there. Five
                 // rows fill neither eight nor sixteen, so the rounding matters for where the next
                 // mip lies.
                 Case{{R8G8B8A8_UNORM, 50, 22, 2, 3}, {2, 1}, 5, {R8G8B8A8_UNORM, 12, 5, 1}, 48, 5},
                 Case{Volume({R16_FLOAT, 20, 10, 6, 2}), {1}, 1, {R16_FLOAT, 10, 5, 3}, 20, 5},
                 Case{{NV12, 36, 20, 2}, {0, 1, 1}, 3, {R8G8_TYPELESS, 18, 10, 1}, 36, 10},
             }) {
            SCOPED_TRACE(testing::Message() << alignment << " " << static_cast<int>(test.texture.format));
            const auto texture = sim::Texture(device, test.texture), copy = sim::Texture(device, test.texture);
            const Bytes uploaded = RoundTrip(texture, test.subresource, test.footprint, test.rowBytes, test.rows);
            EXPECT_TRUE(SameBytes(texture.Texels(test.at), uploaded));
            // The same place must also be found by a copy of the whole resource, where both sides
            // share the changed layout.
            Run([&](auto& list) { sim::ResourceCopy(list, copy, texture); });
            EXPECT_TRUE(SameBytes(copy.Texels(test.at), uploaded));
        }
    }
}

// A layout that is copied through a linear footprint has the mip of the source's subresource copied whole, each side
// read from its start with its own row pitch.
TEST_P(TextureCopyOnBothPathsTest, ALinearFootprintLayoutIsCopiedAWholeMipFromItsStart)
{
    sim::RlaProbe rla;
    rla.linearFootprints = true;
    // Copies the bytes out, so that what was there before the copy can still be compared after the
    // list has run.
    const auto memory = [&](const sim::Resource& texture, size_t size) {
        const std::span<std::byte> bytes = runtime.memory.Translate(texture.GpuAddress());
        return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
    };
    const TextureDesc one{R8G8B8A8_UNORM, 20, 10};
    const auto source = sim::Texture(device, one), target = sim::Texture(device, one);
    Scramble(source);
    Scramble(target);
    const size_t pitch = ObjectOf(target.Get()).RlaLayout().GetPitch();
    // One pitch serves for both textures below, so the test stops here if their rows are not
    // equally far apart.
    ASSERT_EQ(pitch, ObjectOf(source.Get()).RlaLayout().GetPitch());
    const Bytes from = memory(source, 10 * pitch);
    Bytes expected = memory(target, 10 * pitch);
    // Only the 20 * 4 = 80 texel bytes of each row come from the source. The rest of each pitch
    // stays as the target had it, so a copy that moved whole pitches would fail.
    for (size_t row = 0; row < 10; ++row) {
        std::copy_n(&from[row * pitch], 20 * 4, &expected[row * pitch]);
    }
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target, 0}, {}, {source, 0}); });
    EXPECT_TRUE(SameBytes(memory(target, 10 * pitch), expected));

    // The rectangle is the footprint of the mip that the subresource names: the 5 rows of mip 1 of slice 1 here.
    const TextureDesc chain{R8G8B8A8_UNORM, 20, 10, 2, 2};
    const auto first = sim::Texture(device, chain), second = sim::Texture(device, chain);
    Run([&](auto& list) { sim::CopyTextureRegion(list, {second, 3}, {}, {first, 3}); });
    // The rectangle can be examined where the copy is a draw; on the other path this second copy
    // is merely run.
    if (Drawn()) {
        const std::vector<InternalDraw> draws = InternalDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].height, 5u);
    }
}

// Fills every subresource and sample of the source, copies the whole resource and checks that each
// arrived. On the drawing path it also checks how the draws divide into batches and what the first
// one looks like.
TEST_P(TextureCopyOnBothPathsTest, ResourceCopyDrawsEverySubresourceOnce)
{
    struct Case {
        TextureDesc desc;
        // The draws in each batch, in order. A texture of 2048 slices gives 2038 and 10; a volume
        // as deep with a second mip of 1024 slices gives 3072 draws, 3062 in the first batch and
        // 10 in the second.
        std::vector<size_t> batches;
        // Its width is in elements of the copy. A row of 64 texels of 4 bytes goes as 16 elements
        // of four texels when plain, but as 64 when the texture is a render target; blocks count
        // as one element, so 132 x 68 becomes 33 x 17.
        InternalDraw firstDraw;
        // Stated by the case, since the loop below needs it to count the subresources; a format
        // with one plane can leave it out.
        uint32_t planes = 1;
    };
    for (const Case& test : std::initializer_list<Case>{
             {{R8G8B8A8_UNORM, 64, 32, 2, 3}, {6}, {11, 16, 32, 2}},
             {{R8G8B8A8_SNORM, 64, 32, 1, 1, 1, ResourceFlag::AllowRenderTarget}, {1}, {11, 64, 32, 203}},
             {{R8_UNORM, 3, 2, 2048}, {2038, 10}, {11, 3, 2, 323}},
             {Volume({R8_UNORM, 3, 2, 2048, 2}), {2038 + 1024, 10}, {11, 3, 2, 323}},
             {{R16_UINT, 10, 6, 2, 1, 4}, {2}, {22, 10, 6, 269}},
             {{BC3_UNORM, 132, 68, 1, 8}, {8}, {11, 33, 17, 2}},
             {{NV12, 36, 20, 2}, {4}, {11, 36, 20, 323}, 2},
             {{OPAQUE_420, 36, 20, 2}, {6}, {11, 36, 20, 323}, 3},
             {{R32G32B32_FLOAT, 6000, 4, 1, 2}, {3}, {11, 16384, 4, 215}},
         }) {
        // In the last case mip 0 has rows of 18000 words and takes two draws, while mip 1 with
        // 9000 words takes one, which makes three. In the case with four samples each slice is one
        // draw for all its samples.
        SCOPED_TRACE(static_cast<int>(test.desc.format));
        const auto source = sim::Texture(device, test.desc), target = sim::Texture(device, test.desc);
        std::vector<std::pair<sim::Subresource, Bytes>> contents;
        // The depth of a volume belongs to its mip and does not multiply the subresources.
        const uint32_t slices = test.desc.dimension == ResourceDimension::Texture3D ? 1 : test.desc.depthOrArraySize;
        for (uint32_t i = 0; i < test.desc.mipLevels * slices * test.planes * test.desc.sampleCount; ++i) {
            // Takes the running number apart, fastest part first: mip, slice, plane, sample. With
            // 2 mips, 3 slices and 2 planes, 9 gives layer 4, so mip 1, slice 1 and plane 1.
            const uint32_t layer = i / test.desc.mipLevels, rest = layer / slices;
            const sim::Subresource at{i % test.desc.mipLevels, layer % slices, rest % test.planes, rest / test.planes};
            contents.emplace_back(at, Scramble(source, at));
        }

        Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
        if (Drawn()) {
            EXPECT_EQ(BatchSizes(), test.batches);
            // Uses at, so a log without any draw throws instead of reading past the end.
            EXPECT_EQ(InternalDraws().at(0), test.firstDraw);
        }
        for (const auto& [at, texels] : contents) {
            // An assertion, so the first wrong subresource ends the test; a copy of 2048 slices
            // could otherwise report each of them.
            ASSERT_TRUE(SameBytes(target.Texels(at), texels)) << "mip " << at.mip << ", slice " << at.slice;
        }
    }
}

// Copies between textures with different numbers of mips or slices, in both directions for mips,
// and expects the common part to change and the rest of the target to stay.
TEST_P(TextureCopyOnBothPathsTest, OnlyTheMipsAndSlicesThatBothSidesHaveAreCopied)
{
    struct Case {
        TextureDesc from, to;
        // What each path needs for the same work. Two slices take two draws but one launch. The
        // volumes share two mips, with 2 and 1 slices in common, which is three draws or two
        // launches.
        size_t draws, launches;
    };
    for (const Case& test : std::initializer_list<Case>{
             {{.mipLevels = 6}, {.mipLevels = 2}, 2, 2},
             {{.mipLevels = 2}, {.mipLevels = 6}, 2, 2},
             {{.depthOrArraySize = 2}, {.depthOrArraySize = 4}, 2, 1},
             {Volume({R32_UINT, 16, 8, 2, 2}), Volume({R32_UINT, 16, 8, 4, 3}), 3, 2},
         }) {
        SCOPED_TRACE(testing::Message() << test.to.mipLevels << " mips, " << test.to.depthOrArraySize << " slices");
        const auto source = sim::Texture(device, test.from), target = sim::Texture(device, test.to);
        const bool volume = test.to.dimension == ResourceDimension::Texture3D;
        const uint32_t mips = std::min(test.from.mipLevels, test.to.mipLevels);
        const uint32_t slices = volume ? 1 : test.to.depthOrArraySize;
        std::vector<std::pair<sim::Subresource, Bytes>> expected;
        for (uint32_t mip = 0; mip < test.to.mipLevels; ++mip) {
            for (uint32_t slice = 0; slice < slices; ++slice) {
                // The target is filled first and its bytes are kept as the expectation, so
                // subresources that the copy must not touch are checked as well.
                Bytes texels = Scramble(target, {mip, slice});
                // A volume has a single slice index, so its depth is dealt with by the length of
                // the copied bytes instead.
                if (mip < mips && slice < (volume ? 1 : test.from.depthOrArraySize)) {
                    const Bytes copied = Scramble(source, {mip, slice});
                    // Of a volume only the depth slices that the source has.
                    std::copy(copied.begin(), copied.begin() + std::min(copied.size(), texels.size()), texels.begin());
                }
                expected.emplace_back(sim::Subresource{mip, slice}, texels);
            }
        }
        Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
        // Picks the log of the path that ran; the other count is not examined.
        EXPECT_EQ(Drawn() ? executed.draws.size() : executed.launches.size(), Drawn() ? test.draws : test.launches);
        for (const auto& [at, texels] : expected) {
            EXPECT_TRUE(SameBytes(target.Texels(at), texels)) << "mip " << at.mip << ", slice " << at.slice;
        }
    }
}

// Of a source smaller than the destination, the texels that it has; the rest of the destination keeps its bytes.
TEST_P(TextureCopyOnBothPathsTest, ALargerDestinationKeepsWhatTheSourceDoesNotCover)
{
    const auto source = sim::Texture(device, {R32_UINT, 8, 8}), target = sim::Texture(device, {R32_UINT, 16, 16});
    const Bytes copied = Scramble(source);
    Bytes expected = Scramble(target);
    for (size_t row = 0; row < 8; ++row) {
        // Rows of 8 texels are 32 bytes in the source and the target's rows are 64 bytes apart, so
        // row 3 goes from byte 96 to byte 192. The right half and the lower eight rows stay as
        // they were.
        std::copy_n(copied.begin() + row * 8 * 4, 8 * 4, expected.begin() + row * 16 * 4);
    }
    Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

// Runtimes refuse such a copy, but a driver that is given one must not write beyond the destination.
TEST_P(TextureCopyOnBothPathsTest, ASmallerDestinationTakesOnlyTheSlicesAndDepthItHas)
{
    struct Case {
        TextureDesc from, to;
        uint32_t depth; ///< Of a volume's first mip, which both have.
    };
    for (const Case& test : std::initializer_list<Case>{
             {{R32_UINT, 64, 64, 4}, {R32_UINT, 64, 64, 2}, 1},
             {Volume({R32_UINT, 32, 32, 8}), Volume({R32_UINT, 32, 32, 4}), 4},
         }) {
        SCOPED_TRACE(test.from.depthOrArraySize);
        // The target lies inside a larger buffer with known bytes on both sides of it, 64 KB
        // before and at least 128 KB after, so that a write outside its memory becomes visible.
        constexpr uint64_t Offset = 0x10000;
        const uint64_t size = sim::AllocationInfoOf(device, test.to).dataSize;
        const Bytes background = Noise(Offset + size + 0x20000, 12);
        const auto heap = sim::Buffer(device, background);
        const auto source = sim::Texture(device, test.from);
        // Shares the memory of the heap, so reading the heap later shows what the copy wrote to
        // the texture and around it.
        const auto target = sim::Resource::Placed(heap, Offset, test.to);
        const bool volume = test.to.dimension == ResourceDimension::Texture3D;
        std::vector<Bytes> slices;
        // Only as many source slices are filled as the target can take; the others have nothing to
        // be compared with.
        for (uint32_t slice = 0; slice < (volume ? 1 : test.to.depthOrArraySize); ++slice) {
            slices.push_back(Scramble(source, {.slice = slice}));
        }
        // Taken after the target has been placed and the source filled, so any difference later
        // comes from the copy itself.
        const Bytes outside = heap.Bytes();
        Run([&](auto& list) { sim::ResourceCopy(list, target, source); });

        const Bytes after = heap.Bytes();
        EXPECT_TRUE(
            SameBytes(Bytes(after.begin(), after.begin() + Offset), Bytes(outside.begin(), outside.begin() + Offset)));
        EXPECT_TRUE(SameBytes(Bytes(after.begin() + Offset + size, after.end()),
                              Bytes(outside.begin() + Offset + size, outside.end())));
        for (uint32_t slice = 0; slice < slices.size(); ++slice) {
            const Bytes& copied = slices[slice];
            // A volume comes back as one run of bytes over its whole depth. The source's 8 slices
            // of 32 x 32 x 4 bytes are 32768 bytes, of which 4 / 8, the first 16384, must be in
            // the target.
            const size_t bytes = volume ? copied.size() * test.depth / test.from.depthOrArraySize : copied.size();
            EXPECT_TRUE(SameBytes(target.Texels({.slice = slice}), Bytes(copied.begin(), copied.begin() + bytes)));
        }
    }
}

// Depth and stencil are subresources 0 and 1 of one texture, and a copy of the whole resource has
// to carry both. The opened resource at the end shows the case where the stencil is not copied.
TEST_P(TextureCopyOnBothPathsTest, StencilIsCopiedWhereBothSidesHaveIt)
{
    const TextureDesc desc = DepthBuffer(D24_UNORM_S8_UINT);
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const Bytes depth = Scramble(source);
    const CopyFootprint stencil{R8_TYPELESS, 9, 7, 1, 256, 7 * 256};
    // Scramble above filled the depth; this upload puts noise into the stencil. Without it the
    // comparison of the two stencils would say little.
    RoundTrip(source, 1, stencil, 9, 7);

    Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
    // One draw for the depth and one for the stencil, on either path, as the expectation does not
    // depend on Drawn.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, 9, 7, 215}, {11, 9, 7, 323}}));
    EXPECT_TRUE(SameBytes(target.Texels(), depth));
    // Reads a stencil out through a buffer. It runs a list of its own and so replaces the log,
    // which is why the draws are examined before it is called.
    const auto stencilOf = [&](const sim::Resource& texture) {
        const auto buffer = sim::Buffer(device, stencil.slicePitch);
        Run([&](auto& list) { sim::CopyTextureRegion(list, {buffer, 0, stencil}, {}, {texture, 1}); });
        return buffer.Bytes();
    };
    EXPECT_TRUE(SameBytes(stencilOf(target), stencilOf(source)));

    const auto opened = sim::Resource::Opened(device, target);
    Run([&](auto& list) {
        sim::ResourceCopy(list, opened, source);
        sim::CopyTextureRegion(list, {opened, 1}, {}, {source, 1});
    });
    // The two copies into the opened resource draw once in all, for the depth. Neither the whole
    // copy nor the one that names subresource 1 adds a draw for the stencil.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, 9, 7, 215}}));
}

// Takes the same picture from joined planes to separate ones, between separate ones and back. Each
// copy reads what the one before it wrote in the same list, so their order and the syncs between
// them count.
TEST_P(TextureCopyOnBothPathsTest, SeparatePlanesAreCopiedToAndFromJoinedOnes)
{
    const TextureDesc joined{NV12, 36, 20}, separate{NV12, 36, 20, 1, 1, 1, {}, TextureLayout::StandardSwizzle64K};
    const auto source = sim::Texture(device, joined), target = sim::Texture(device, joined);
    const auto first = sim::Texture(device, separate), second = sim::Texture(device, separate);
    const Bytes luma = Scramble(source), chroma = Scramble(source, {.plane = 1});
    Run([&](auto& list) {
        sim::ResourceCopy(list, first, source);
        sim::ResourceCopy(list, second, first);
        sim::ResourceCopy(list, target, second);
    });
    // Each separate plane holds its own texels, not only the round trip.
    for (const sim::Resource* separated : {&first, &second}) {
        EXPECT_TRUE(SameBytes(separated->Texels(), luma));
        EXPECT_TRUE(SameBytes(separated->Texels({.plane = 1}), chroma));
    }
    EXPECT_TRUE(SameBytes(target.Texels(), luma));
    EXPECT_TRUE(SameBytes(target.Texels({.plane = 1}), chroma));
}

// A subresource index counts the slices of the first plane before those of the second.
TEST_P(TextureCopyOnBothPathsTest, ASliceOfASeparatePlaneIsCopiedFromItsOwnSurface)
{
    const TextureDesc joined{NV12, 36, 20}, separate{NV12, 36, 20, 3, 1, 1, {}, TextureLayout::StandardSwizzle64K};
    const auto planes = sim::Texture(device, separate), target = sim::Texture(device, joined);
    std::vector<Bytes> chroma;
    for (uint32_t slice = 0; slice < 3; ++slice) {
        // All three chroma slices are filled, so that taking the wrong one gives other bytes than
        // slice 1 and is noticed.
        chroma.push_back(Scramble(planes, {.slice = slice, .plane = 1}));
    }
    const Bytes luma = Scramble(planes, {.slice = 2});
    Run([&](auto& list) {
        sim::CopyTextureRegion(list, {target, 0}, {}, {planes, 2});
        // Plane 1 begins after the three slices of plane 0, so its slice 1 is index 3 + 1 = 4.
        // Counted the other way round, plane before slice, 4 would be a different place.
        sim::CopyTextureRegion(list, {target, 1}, {}, {planes, 3 + 1});
    });
    EXPECT_TRUE(SameBytes(target.Texels(), luma));
    EXPECT_TRUE(SameBytes(target.Texels({.plane = 1}), chroma[1]));
}

// Follows the element sizes of both planes through two steps: from one texture with separate
// planes to another, then back to joined planes.
TEST_P(TextureCopyOnBothPathsTest, EachSeparatePlaneIsCopiedInElementsOfItsOwnSize)
{
    const TextureDesc joined{NV12, 36, 20}, separate{NV12, 36, 20, 1, 1, 1, {}, TextureLayout::StandardSwizzle64K};
    const auto source = sim::Texture(device, joined), target = sim::Texture(device, joined);
    const auto first = sim::Texture(device, separate), second = sim::Texture(device, separate);
    const Bytes luma = Scramble(source), chroma = Scramble(source, {.plane = 1});
    // In a list of its own, so that its draws are not among the four that are examined below.
    Run([&](auto& list) { sim::ResourceCopy(list, first, source); });
    Run([&](auto& list) {
        for (uint32_t plane : {0, 1}) {
            sim::CopyTextureRegion(list, {second, plane}, {}, {first, plane});
        }
        for (uint32_t plane : {0, 1}) {
            sim::CopyTextureRegion(list, {target, plane}, {}, {second, plane});
        }
    });
    if (Drawn()) {
        // The chroma plane holds pairs of bytes; between two such planes they may go four at a time.
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{
                                       {11, 36, 20, 323}, {11, 9, 10, 215}, {11, 36, 20, 323}, {11, 18, 10, 269}}));
    }
    EXPECT_TRUE(SameBytes(target.Texels(), luma));
    EXPECT_TRUE(SameBytes(target.Texels({.plane = 1}), chroma));
}

// The draw is expected on both paths, without asking Drawn. A single draw of 10 x 6 has to carry
// all four samples of each texel.
TEST_P(TextureCopyOnBothPathsTest, RegionOfSamplesIsAlwaysDrawn)
{
    const TextureDesc desc{R16_UINT, 10, 6, 1, 1, 4};
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    std::vector<Bytes> samples;
    for (uint32_t sample = 0; sample < desc.sampleCount; ++sample) {
        samples.push_back(Scramble(source, {.sample = sample}));
    }
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {}, {source}); });
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{22, 10, 6, 269}}));
    for (uint32_t sample = 0; sample < desc.sampleCount; ++sample) {
        EXPECT_TRUE(SameBytes(target.Texels({.sample = sample}), samples[sample])) << sample;
    }
}

// A box of 2039 slices is one more than a batch of draws takes here, and its target starts at
// slice 1. On the other path a single launch covers the whole depth.
TEST_P(TextureCopyOnBothPathsTest, DeepBoxGoesInBatchesAndReversedBoxIsEmpty)
{
    const TextureDesc desc = Volume({R8_UINT, 1, 1, 2040});
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const Bytes texels = Scramble(source);
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {0, 0, 1}, {source}, Box{0, 0, 0, 1, 1, 2039}); });
    EXPECT_EQ(Drawn() ? BatchSizes() : std::vector<size_t>{executed.launches.size()},
              (Drawn() ? std::vector<size_t>{2038, 1} : std::vector<size_t>{1}));
    // Slice n of the source lands in slice n + 1. The first slice of the target is expected to be
    // zero still, so nothing may be written in front of the point.
    EXPECT_TRUE(SameBytes(target.Texels(), Overlaid(Bytes(2040), 1, texels, 0, 2039)));

    Run([&](auto& list) {
        // Each box ends before it starts along one axis: left 1 and right 0, top 1 and bottom 0,
        // front 5 and back 4. An unsigned difference would wrap to a huge extent; the copy must
        // record no work at all.
        for (const Box& box : {Box{1, 0, 0, 0, 1, 1}, Box{0, 1, 0, 1, 0, 1}, Box{0, 0, 5, 1, 1, 4}}) {
            sim::CopyTextureRegion(list, {target}, {}, {source}, box);
        }
    });
    EXPECT_TRUE(executed.draws.empty());
    EXPECT_TRUE(executed.launches.empty());
}

// Texels of 12 bytes are drawn as three 32-bit words each, which makes a wide row wider than a
// surface and forces strips.
TEST_P(TextureCopyOnBothPathsTest, WideBoxOfThreeWordTexelsIsCopiedInStripsFromItsOwnStart)
{
    constexpr uint32_t Width = 6000, TexelBytes = 12;
    const TextureDesc desc{R32G32B32_FLOAT, Width, 2};
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const Bytes texels = Scramble(source);
    Bytes expected = Scramble(target);
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {50, 1, 0}, {source}, Box{100, 0, 0, 5900, 1, 1}); });
    if (Drawn()) {
        // 5800 texels are 17400 words.
        ASSERT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, 16384, 1, 215}, {11, 1016, 1, 215}}));
        const auto sourceBase = [&](size_t draw) {
            return executed.draws[draw].pixelTable.surfaces[1].Get(SurfaceState::BaseAddress);
        };
        // The second strip's surface starts 16384 words of 4 bytes, or 65536 bytes, after the
        // first, although that is not a whole number of 12-byte texels.
        EXPECT_EQ(sourceBase(1) - sourceBase(0), 16384u * 4);
        // A surface of its own has no mip tail.
        for (const auto& draw : executed.draws) {
            EXPECT_EQ(draw.pixelTable.surfaces[0].Get(SurfaceState::MipTailStart), 15u);
            EXPECT_EQ(draw.pixelTable.surfaces[1].Get(SurfaceState::MipTailStart), 15u);
        }
    }
    // Source texel 100 of row 0 goes to texel 50 of row 1, and a row is 6000 texels, so the target
    // begins at (6000 + 50) * 12 bytes.
    std::copy_n(&texels[100 * TexelBytes], 5800 * TexelBytes, &expected[(Width + 50) * TexelBytes]);
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

// A row of exactly the widest a surface can be is described whole, and the copy is placed within it.
TEST_F(TextureCopyTest, ARowAsWideAsASurfaceCanBeIsNotCutIntoStrips)
{
    constexpr uint32_t Width = 16384;
    constexpr size_t TexelBytes = 4;
    const TextureDesc desc{R32_UINT, Width, 1};
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const Bytes texels = Scramble(source);
    Bytes expected = Scramble(target);
    // Odd places and width, so that the texels are copied one to an element.
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {201, 0, 0}, {source}, Box{101, 0, 0, 152, 1, 1}); });
    // One draw of 152 - 101 = 51 texels, while both surfaces describe the full 16384 columns. The
    // places 101 and 201 are therefore offsets within the surface and not new base addresses.
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_EQ(InternalDraws().at(0).width, 51u);
    const auto& surfaces = executed.draws[0].pixelTable.surfaces;
    EXPECT_EQ(surfaces.at(0).Get(SurfaceState::WidthMinusOne), Width - 1);
    EXPECT_EQ(surfaces.at(1).Get(SurfaceState::WidthMinusOne), Width - 1);
    std::copy_n(&texels[101 * TexelBytes], 51 * TexelBytes, &expected[201 * TexelBytes]);
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

// Where texels are copied two or four to an element, a layout's alignment of sixteen columns is one of eight or four
// elements.
TEST_F(TextureCopyTest, ColumnsInSixteensAreCountedInTheElementsOfTheCopy)
{
    sim::RlaProbe rla;
    rla.horizontalAlignment = 16;
    struct Case {
        DxgiFormat format;
        uint32_t width;
        // Sixteen columns are 8 elements when texels go in pairs, 4 when they go in fours and 16
        // when they go singly; the codes 2, 1 and 3 are what the surfaces must hold for these.
        uint32_t alignmentCode;
    };
    // Rows of 6 texels of 16 bits go as pairs in 32-bit elements, rows of 4 bytes as one 32-bit element, and rows of
    // 5 texels of 32 bits as they are.
    for (const Case& test : {Case{R16_UINT, 6, 2}, Case{R8_UINT, 4, 1}, Case{R32_UINT, 5, 3}}) {
        SCOPED_TRACE(static_cast<int>(test.format));
        const TextureDesc desc{test.format, test.width, 4};
        const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
        const Bytes texels = Scramble(source);
        Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {}, {source}, std::nullopt); });
        ASSERT_EQ(executed.draws.size(), 1u);
        // Surface 0 is the target and surface 1 the source. Both are seen in the same elements, so
        // both need the converted alignment.
        for (const size_t side : {0u, 1u}) {
            EXPECT_EQ(executed.draws[0].pixelTable.surfaces.at(side).Get(SurfaceState::HorizontalAlignment),
                      test.alignmentCode);
        }
        EXPECT_TRUE(SameBytes(target.Texels(), texels));
    }
}

// Later mips lie to the right of the mip before them, so a mip is copied in wider elements only where that mip's
// width divides into whole aligned elements too.
TEST_F(TextureCopyTest, MipsAreWidenedOnlyWhereTheMipBeforeThemDividesEvenly)
{
    struct Case {
        uint32_t width;
        std::vector<InternalDraw> draws;
    };
    for (const Case& test : {
             // The mips are 24, 12, 6 and 3 texels wide. The first two go four to an element, as 6
             // and 3; mip 2 goes as 6 single texels, although 6 is even, because of the 12 texels
             // of the mip before it.
             Case{24, {{11, 6, 8, 2}, {11, 3, 4, 2}, {11, 6, 2, 215}, {11, 3, 1, 215}}},
             Case{100, {{11, 25, 8, 2}, {11, 25, 4, 135}, {11, 25, 2, 215}, {11, 12, 1, 215}}},
         }) {
        SCOPED_TRACE(test.width);
        const TextureDesc desc{R8G8B8A8_UNORM, test.width, 8, 1, 4};
        const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
        std::vector<Bytes> mips;
        for (uint32_t mip = 0; mip < 4; ++mip) {
            mips.push_back(Scramble(source, {mip}));
        }
        // From 100 the widths go to 50, 25 and 12. These become 25 elements of four, 25 pairs, 25
        // single texels, and 12 single texels although 12 divides by four, since the 25 before it
        // does not.
        Run([&](auto& list) {
            for (uint32_t mip = 0; mip < 4; ++mip) {
                sim::CopyTextureRegion(list, {target, mip}, {}, {source, mip});
            }
        });
        EXPECT_EQ(InternalDraws(), test.draws);
        for (uint32_t mip = 0; mip < 4; ++mip) {
            EXPECT_TRUE(SameBytes(target.Texels({mip}), mips[mip])) << mip;
        }
    }
}

/// What a copy sends to the GPU, but for where its commands and their state lie in memory: the commands in order, the
/// syncs, each draw with its kernel, target format and scissors, and its surface states and vertices.
struct SentToGpu {
    // Views of the names, not copies. A value is still compared after another Run has replaced its
    // log, so the text behind the names has to outlast that log.
    std::vector<std::string_view> commands;
    std::vector<uint32_t> syncs;
    std::vector<InternalDraw> draws;
    std::vector<ScissorRectRecord> scissors;
    std::vector<SurfaceState> surfaces;
    std::vector<std::byte> vertices;

    // Takes the internal draws from the caller, by value, since they come from the fixture and not
    // from the log. Both arguments must belong to the same run.
    SentToGpu(const sim::ExecutionLog& log, std::vector<InternalDraw> internalDraws)
        : commands(log.Names()), syncs(SyncsOf(log)), draws(std::move(internalDraws))
    {
        for (const sim::GpuDraw& draw : log.draws) {
            // The first scissor of each draw is the one recorded. Surfaces and vertices of all
            // draws are joined into one list each, in the order of the draws.
            scissors.push_back(draw.dynamic.scissors[0]);
            surfaces.insert(surfaces.end(), draw.pixelTable.surfaces.begin(), draw.pixelTable.surfaces.end());
            vertices.insert(vertices.end(), draw.rectangleVertices.bytes.begin(), draw.rectangleVertices.bytes.end());
        }
    }

    // The defaulted comparison covers each field, so a field added to the struct takes part in it
    // without further change.
    friend bool operator==(const SentToGpu&, const SentToGpu&) = default;
};

// A copy between a footprint in a buffer and one mip of a plain texture is written from what the two resources keep.
// Without what the texture keeps for it, the same copy takes the general road, which must send the same to the GPU:
// on both sides of the line that chooses the road, uploads and read-backs alike.
TEST_F(TextureCopyTest, AFootprintCopyOfOneMipSendsWhatTheGeneralRoadSends)
{
    struct Case {
        const char* name;
        TextureDesc texture;
        uint32_t subresource;
        CopyFootprint footprint; ///< Its pitches are filled in.
        uint64_t offset = 0;
        // The same box is used in both directions, so it has to make sense for the footprint and
        // for the mip alike.
        std::optional<Box> box; ///< Of the footprint in an upload, of the mip in a read-back.
        sim::Point point{};
    };
    // Nine mips take 256 x 256 down to a single texel.
    const TextureDesc mips{R8G8B8A8_UNORM, 256, 256, 1, 9};
    for (const Case& test : std::initializer_list<Case>{
             {"one mip of many", mips, 2, {R8G8B8A8_UNORM, 64, 64, 1}},
             {"a slice of an array", {R8_UNORM, 50, 22, 3, 2}, 3, {R8_UNORM, 25, 11, 1}, 512},
             {"a box to a point", mips, 1, {R8G8B8A8_UNORM, 40, 30, 1}, 256, Box{3, 2, 0, 20, 9, 1}, {5, 4, 0}},
             {"an offset that narrows the elements", mips, 0, {R8G8B8A8_UNORM, 33, 7, 1}, 258},
             {"a single row", mips, 3, {R16G16B16A16_FLOAT, 32, 1, 1}, 64},
             {"wide texels", {R32G32B32A32_UINT, 30, 20}, 0, {R32G32B32A32_UINT, 30, 20, 1}, 1024},
             {"a linear texture", {R32_UINT, 64, 16, 1, 1, 1, {}, TextureLayout::RowMajor}, 0, {R32_UINT, 64, 16, 1}},
             {"a mip of a linear texture",
              {R8G8B8A8_UNORM, 100, 8, 1, 3, 1, {}, TextureLayout::RowMajor},
              1,
              {R8G8B8A8_UNORM, 8, 4, 1}},
             {"an empty box", mips, 0, {R8G8B8A8_UNORM, 8, 8, 1}, 0, Box{4, 0, 0, 4, 8, 1}},
             {"a box of two slices", mips, 0, {R8G8B8A8_UNORM, 8, 8, 1}, 0, Box{0, 0, 0, 8, 8, 2}},
             {"too wide for elements of one byte", {R8G8B8A8_UNORM, 5000, 2}, 0, {R8G8B8A8_UNORM, 5000, 2, 1}, 1},
             {"three-word texels", {R32G32B32_FLOAT, 20, 10}, 0, {R32G32B32_FLOAT, 20, 10, 1}},
             {"blocks", {BC1_UNORM, 64, 32}, 0, {BC1_UNORM, 64, 32, 1}},
             {"a volume", Volume({R16_FLOAT, 20, 10, 6}), 0, {R16_FLOAT, 10, 5, 3}},
             {"compressed colour",
              {R8G8B8A8_UNORM, 64, 32, 1, 1, 1, ResourceFlag::AllowRenderTarget},
              0,
              {R8G8B8A8_UNORM, 64, 32, 1}},
             {"depth", DepthBuffer(D32_FLOAT), 0, {R32_TYPELESS, 9, 7, 1}},
         }) {
        // The cases lie on both sides of the choice. For instance, 5000 texels of 4 bytes at
        // offset 1 would need 20000 elements of one byte, more than the 16384 of a surface, while
        // offset 258 still allows elements of two bytes.
        CopyFootprint footprint = test.footprint;
        footprint.rowPitch =
            AlignUp(footprint.width * std::max(FormatInfo(footprint.format).BytesPerElement(), 1u), 256);
        // Rows of 64 texels with 4 bytes give a pitch of 256 and a slice of 16384 bytes. Width is
        // counted in texels even for blocks, which leaves their rows more room than they fill, and
        // an element size of zero counts as one byte.
        footprint.slicePitch = footprint.rowPitch * footprint.height;
        const auto texture = sim::Texture(device, test.texture);
        // The 4096 bytes to spare let a box reach beyond the footprint. The box of two slices
        // needs a second slice of 8 * 256 = 2048 bytes, which must lie in the buffer for the copy
        // to be made.
        const auto buffer = sim::Buffer(device, Noise(test.offset + footprint.slicePitch * footprint.depth + 4096));
        // A reference into the texture's own object, so changing the flag changes how later copies
        // see this texture. The texture must live as long as it is used.
        LayoutDescription& kept = *ObjectOrNull(texture.Get())->mainDescription;
        // Remembered instead of assumed, since the flag may be false to begin with. Setting it to
        // true would send a texture down a road that it does not qualify for.
        const bool plain = kept.hasPlainTexels;

        for (const bool upload : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.name << (upload ? ", upload" : ", read-back"));
            const sim::TextureLocation inBuffer(buffer, test.offset, footprint), inTexture(texture, test.subresource);
            const auto copy = [&](sim::CommandList& list) {
                if (upload) {
                    sim::CopyTextureRegion(list, inTexture, test.point, inBuffer, test.box);
                } else {
                    sim::CopyTextureRegion(list, inBuffer, test.point, inTexture, test.box);
                }
            };
            // Runs the copy and takes its log at once, as the second call replaces what the first
            // one left.
            const auto sent = [&] {
                const sim::ExecutionLog& ran = Run(copy);
                return SentToGpu(ran, InternalDraws());
            };
            kept.hasPlainTexels = false;
            const SentToGpu general = sent();
            // Put back before the second run, and so also in place for the read-back that follows
            // the upload.
            kept.hasPlainTexels = plain;
            EXPECT_EQ(sent(), general);
        }
    }
}

// A list keeps what the last such copy drew, for an upload that repeats it. A copy that differs from the one before in
// any way draws what it draws in a list of its own.
TEST_F(TextureCopyTest, AFootprintCopyAfterAnotherDrawsItsOwnSides)
{
    const TextureDesc mips{R8G8B8A8_UNORM, 256, 256, 1, 9};
    const CopyFootprint footprint{R8G8B8A8_UNORM, 64, 64, 1, 256, 256 * 64};
    const auto buffer = sim::Buffer(device, Noise(2 * 256 * 64 + 4096));
    const auto first = sim::Texture(device, mips), second = sim::Texture(device, mips);
    const auto other = sim::Texture(device, {R8G8B8A8_UNORM, 128, 64, 1, 3});
    using Copy = std::function<void(sim::CommandList&)>;
    // The returned function refers to the texture and the buffer and holds the other arguments by
    // value. Both resources therefore have to outlive the cases, which run long after this call.
    const auto upload = [&](const sim::Resource& texture, uint32_t subresource, uint64_t offset, CopyFootprint shape,
                            sim::Point point = {}, std::optional<Box> box = std::nullopt) -> Copy {
        return [&texture, subresource, offset, shape, point, box, &buffer](sim::CommandList& list) {
            sim::CopyTextureRegion(list, {texture, subresource}, point, {buffer, offset, shape}, box);
        };
    };
    // Mip 2 is 64 x 64, exactly the footprint. Each case below changes one thing about this copy,
    // apart from the first, which repeats it.
    const Copy repeated = upload(first, 2, 0, footprint);
    const struct {
        const char* name;
        Copy next;
    } cases[] = {
        {"the same copy", repeated},
        {"another mip", upload(first, 1, 0, footprint)},
        {"another point", upload(first, 2, 0, footprint, {4, 2, 0})},
        {"a box", upload(first, 2, 0, footprint, {}, Box{0, 0, 0, 32, 16, 1})},
        {"another offset", upload(first, 2, 256, footprint)},
        {"a narrower footprint", upload(first, 2, 0, {R8G8B8A8_UNORM, 32, 64, 1, 256, 256 * 64})},
        {"another texture of the same shape", upload(second, 2, 0, footprint)},
        {"a texture of another shape", upload(other, 2, 0, {R8G8B8A8_UNORM, 32, 16, 1, 256, 256 * 16})},
        {"a read-back",
         [&](sim::CommandList& list) { sim::CopyTextureRegion(list, {buffer, 0, footprint}, {}, {first, 2}); }},
    };
    // Copies the surfaces and vertices out of a draw, so that the draw made alone can still be
    // compared once the next Run has replaced the log.
    const auto drawn = [](const sim::GpuDraw& draw) {
        return std::pair(std::vector(draw.pixelTable.surfaces.begin(), draw.pixelTable.surfaces.end()),
                         draw.rectangleVertices.bytes);
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Run(test.next);
        ASSERT_EQ(executed.draws.size(), 1u);
        const auto alone = drawn(executed.draws[0]);
        Run([&](sim::CommandList& list) {
            repeated(list);
            test.next(list);
        });
        // Exactly one draw for each of the two copies, which makes the draw at index 1 that of the
        // case.
        ASSERT_EQ(executed.draws.size(), 2u);
        EXPECT_EQ(drawn(executed.draws[1]), alone);
    }
}

// Resources placed at one address, and a copy that leaves the road between two such copies, draw as in lists of their
// own.
TEST_F(TextureCopyTest, AFootprintCopyToAnAliasDrawsItsOwnSides)
{
    const CopyFootprint footprint{R8G8B8A8_UNORM, 32, 32, 1, 256, 256 * 32};
    const auto buffer = sim::Buffer(device, Noise(256 * 64 + 4096));
    const TextureDesc wide{R8G8B8A8_UNORM, 256, 256, 1, 9}, narrow{R8G8B8A8_UNORM, 64, 512, 1, 4};
    // Room for both textures one after the other, although both start at 0, so the heap holds
    // either of them whichever is larger.
    const auto heap = sim::Buffer(device, Noise(sim::AllocationInfoOf(device, wide).dataSize +
                                                sim::AllocationInfoOf(device, narrow).dataSize + 0x10000));
    const auto first = sim::Resource::Placed(heap, 0, wide), alias = sim::Resource::Placed(heap, 0, narrow);
    // The function refers to texture, buffer and footprint, which all live until the end of the
    // test; the box is held by value.
    const auto upload = [&](const sim::Resource& texture, std::optional<Box> box = std::nullopt) {
        return [&texture, box, &buffer, &footprint](sim::CommandList& list) {
            sim::CopyTextureRegion(list, {texture, 2}, {}, {buffer, 0, footprint}, box);
        };
    };
    const auto drawn = [](const sim::GpuDraw& draw) {
        return std::pair(std::vector(draw.pixelTable.surfaces.begin(), draw.pixelTable.surfaces.end()),
                         draw.rectangleVertices.bytes);
    };
    // Runs with the roles exchanged, so that each shape is once the one drawn after the other.
    for (const auto& [texture, other] : {std::pair(&first, &alias), std::pair(&alias, &first)}) {
        Run(upload(*texture));
        ASSERT_EQ(executed.draws.size(), 1u);
        const auto alone = drawn(executed.draws[0]);
        const auto own = upload(*texture), aliased = upload(*other);
        Run([&](sim::CommandList& list) {
            aliased(list);
            own(list);
            aliased(list);
            // Leaves the road: the box is empty.
            upload(*texture, Box{0, 0, 0, 0, 0, 1})(list);
            own(list);
        });
        // The empty box adds no draw of its own. Index 1 is the first upload after one to the
        // alias, and the last draw is the upload that follows the empty copy.
        ASSERT_GE(executed.draws.size(), 4u);
        EXPECT_EQ(drawn(executed.draws[1]), alone);
        EXPECT_EQ(drawn(executed.draws.back()), alone);
    }
}

// A box of 8 x 4 texels goes from slice 3 to slice 20 of volumes that have no tiles mapped, so the
// test looks at the draw alone and compares no texels.
TEST_F(TextureCopyTest, SlicesOfAReservedVolumeAreSelectedByIndex)
{
    const TextureDesc desc = Volume({R32_UINT, 64, 64, 32});
    const auto source = sim::Resource::Reserved(device, desc), target = sim::Resource::Reserved(device, desc);
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {0, 0, 20}, {source}, Box{0, 0, 3, 8, 4, 4}); });
    ASSERT_EQ(InternalDraws(), (std::vector<InternalDraw>{{213, 8, 4, 215}}));

    const sim::GpuDraw& draw = executed.draws[0];
    const SurfaceState &to = draw.pixelTable.surfaces[0], &from = draw.pixelTable.surfaces[1];
    EXPECT_EQ(to.Get(SurfaceState::BaseAddress), TruncatedAddress(target.GpuAddress()));
    // The target slice is chosen by the surface, whose base stays at the start of the resource.
    // The source surface starts at slice 0, and slice 3 is named by the seventh float of the
    // vertices.
    EXPECT_EQ(to.Get(SurfaceState::FirstArrayElement), 20u);
    EXPECT_EQ(from.Get(SurfaceState::FirstArrayElement), 0u);
    // Both sides are seen as the whole volume, whatever slice they start at.
    for (const SurfaceState* side : {&to, &from}) {
        EXPECT_EQ(side->Get(SurfaceState::ViewExtentMinusOne), 31u);
    }
    EXPECT_EQ(draw.rectangleVertices.At<float>(6 * sizeof(float)), 3.0f);
}

TEST_F(TextureCopyTest, MipAndSliceOfAPlainTextureAreSelectedByIndex)
{
    // Three slices of three mips; mip 1 of slice 1 goes to mip 1 of slice 2.
    const TextureDesc desc{R8G8B8A8_UNORM, 64, 32, 3, 3};
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const Bytes texels = Scramble(source, {1, 1});
    // With three mips to a slice, index 7 is 2 * 3 + 1 and index 4 is 1 * 3 + 1, so both name mip
    // 1.
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target, 7}, {}, {source, 4}); });
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_TRUE(SameBytes(target.Texels({1, 2}), texels));

    // Surface 0 belongs to the target and surface 1 to the source, and each names its mip in a
    // different field.
    const struct {
        const sim::Resource& texture;
        Field mip;
        uint32_t slice;
        uint32_t following; ///< Slices after the selected one.
    } sides[] = {{target, SurfaceState::TargetMip, 2, 0}, {source, SurfaceState::MostDetailedMip, 1, 1}};
    for (size_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const SurfaceState& state = executed.draws[0].pixelTable.surfaces[side];
        EXPECT_EQ(state.Get(SurfaceState::BaseAddress), TruncatedAddress(sides[side].texture.GpuAddress()));
        EXPECT_EQ(state.Get(sides[side].mip), 1u);
        EXPECT_EQ(state.Get(SurfaceState::FirstArrayElement), sides[side].slice);
        EXPECT_EQ(state.Get(SurfaceState::DepthMinusOne), sides[side].following);
        EXPECT_EQ(state.Get(SurfaceState::ViewExtentMinusOne), sides[side].following);
        // The target's slice 2 is the last, so its view holds one slice and is not arrayed. The
        // source's slice 1 has one after it, so its view holds two and is.
        EXPECT_EQ(state.Get(SurfaceState::Arrayed), sides[side].following != 0 ? 1u : 0u);
    }
}

TEST_F(TextureCopyTest, EachSliceOfAFootprintInABufferIsReadFromItsOwnStart)
{
    // The slices lie a slice pitch apart that is no whole number of aligned rows, so each is a flat image of its own.
    constexpr uint32_t Offset = 512, SlicePitch = 256 * 7;
    const auto texture = sim::Texture(device, Volume({R16_FLOAT, 20, 10, 6}));
    const auto upload = sim::Buffer(device, Noise(Offset + 3 * SlicePitch));
    Run([&](auto& list) {
        sim::CopyTextureRegion(list, {texture}, {}, {upload, Offset, {R16_FLOAT, 10, 5, 3, 256, SlicePitch}});
    });
    ASSERT_EQ(executed.draws.size(), 3u);
    for (uint32_t z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        const SurfaceState& from = executed.draws[z].pixelTable.surfaces.at(1);
        EXPECT_EQ(from.Get<SurfaceType>(SurfaceState::Type), SurfaceType::Texture2D);
        EXPECT_EQ(from.Get(SurfaceState::DepthMinusOne), 0u);
        EXPECT_EQ(from.Get(SurfaceState::BaseAddress), TruncatedAddress(upload.GpuAddress() + Offset + z * SlicePitch));
    }
}

TEST_F(TextureCopyTest, FootprintVolumeSpacesItsSlicesInAlignedRows)
{
    // The buffer's rows are aligned to four, eight or sixteen as its layout says, so five rows to a slice make eight
    // with four, even where a row is a single byte.
    struct Case {
        // The slice pitch counts here in rows: 1280 bytes at a row pitch of 256 are 5 rows, which
        // round up to 8 with an alignment of four or eight and to 16 with sixteen. A slice pitch
        // of 17 at a row pitch of 1 makes 32.
        uint32_t alignment, rowPitch, slicePitch, arrayPitch;
    };
    for (const Case& test : {Case{4, 256, 256 * 5, 8}, Case{4, 1, 5, 8}, Case{8, 256, 256 * 5, 8},
                             Case{8, 256, 256 * 9, 16}, Case{16, 256, 256 * 5, 16}, Case{16, 1, 17, 32}}) {
        SCOPED_TRACE(testing::Message() << test.alignment << " " << test.slicePitch);
        sim::RlaProbe rla;
        rla.verticalAlignment = test.alignment;
        const auto texture = sim::Texture(device, Volume({R8_UINT, 1, 5, 2}));
        const Bytes texels = Scramble(texture);
        const Bytes background = Noise(4096);
        const auto readBack = sim::Buffer(device, background);
        Run([&](auto& list) {
            sim::CopyTextureRegion(list, {readBack, 0, {R8_UINT, 1, 5, 2, test.rowPitch, test.slicePitch}}, {},
                                   {texture});
        });
        ASSERT_FALSE(executed.draws.empty());
        EXPECT_EQ(executed.draws[0].pixelTable.surfaces.at(0).Get(SurfaceState::ArrayPitch), test.arrayPitch);
        // Each slice still lands a slice pitch after the one before.
        Bytes expected = background;
        for (uint32_t row = 0; row < 10; ++row) {
            // Row 7 of the ten is row 2 of slice 1. With pitches of 256 and 1280 its one byte
            // lands at 1280 + 512 = 1792, whatever larger distance the surface states. Everything
            // else must still be background.
            expected[row / 5 * test.slicePitch + row % 5 * test.rowPitch] = texels[row];
        }
        EXPECT_TRUE(SameBytes(readBack.Bytes(), expected));
    }
}

// A buffer of 4 KB placed between others, and footprints of four rows of 64 bytes, 256 bytes apart, that reach past
// its end in every way that their numbers allow. Nothing of such a copy is written or read, either way round.
TEST_P(TextureCopyOnBothPathsTest, FootprintThatItsBufferDoesNotHoldIsRefused)
{
    constexpr uint64_t Length = 4096, Top = ~uint64_t{0};
    // Static, so that the function without captures below can copy it and its address can be
    // stored in a placement.
    static constexpr CopyFootprint Rows{R8G8B8A8_UNORM, 16, 4, 1, 256, 1024};
    // The last row counts with its 64 texel bytes and not with a full pitch, so four rows take 832
    // bytes instead of 1024.
    constexpr uint64_t RowsBytes = 3 * 256 + 64;
    const Bytes background = Noise(3 * Length, 7);
    const auto heap = sim::Buffer(device, background);
    const auto buffer = sim::Resource::Placed(heap, Length, sim::BufferDesc(Length));
    const auto texture = sim::Texture(device, {.width = 16, .height = 4});
    const Bytes texels = Scramble(texture);
    // Gives the valid footprint with one or two numbers changed, so that each case fails for the
    // reason it names.
    const auto with = [](auto change) {
        CopyFootprint footprint = Rows;
        change(footprint);
        return footprint;
    };
    const CopyLocation inTexture{texture};
    constexpr CopyPlacement Whole{CopyLocationKind::Subresource};
    for (const auto& [offset, footprint] : std::initializer_list<std::pair<uint64_t, CopyFootprint>>{
             {Length, Rows},
             {Length - RowsBytes + 4, Rows},
             {Top - 255, Rows},
             {0, with([](auto& f) { f.height = 17; })},
             {0, with([](auto& f) { f.depth = 5; })},
             {0, with([](auto& f) { f.rowPitch = ~0u; })},
             {0, with([](auto& f) { f.depth = ~0u, f.slicePitch = ~0u; })},
         }) {
        // At an offset of 4096 - 832 + 4 the last row ends 4 bytes past the buffer, and near the
        // top of the range the end wraps round 64 bits. A height of 17 needs 16 * 256 + 64 = 4160
        // bytes, and a depth of 5 needs 4 * 1024 + 832 = 4928.
        SCOPED_TRACE(testing::Message() << offset << " " << footprint.height << " " << footprint.depth);
        // The huge pitches show why the end is worked out in 64 bits. Three row pitches of ~0u
        // plus 64 would come to 61 in 32 bits, and the product of the huge depth and slice pitch
        // would come to 2; both would seem to fit.
        const CopyLocation inBuffer{buffer, offset};
        const CopyPlacement laidOut{CopyLocationKind::Footprint, &footprint};
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&inBuffer, laidOut, 0u, 0u, 0u, &inTexture, Whole, nullptr);
        }));
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&inTexture, Whole, 0u, 0u, 0u, &inBuffer, laidOut, nullptr);
        }));
    }
    // A box of more slices than the footprint has reads them one slice pitch after another.
    const CopyLocation atStart{buffer, 0};
    const CopyPlacement rows{CopyLocationKind::Footprint, &Rows};
    // The footprint itself is one slice deep and fits. The box asks for five, whose end would be
    // at 4 * 1024 + 832 = 4928 bytes.
    const Box deep{0, 0, 0, 16, 4, 5};
    EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
        return list.Try<ListSlot::CopyTextureRegion>(&inTexture, Whole, 0u, 0u, 0u, &atStart, rows, &deep);
    }));
    // A copy writes as many slices as it reads, from its point on, one slice pitch after another: here the fifth
    // would lie past the buffer.
    const auto volume = sim::Texture(device, Volume({R8G8B8A8_UNORM, 16, 4, 4}));
    static constexpr CopyFootprint Slices{R8G8B8A8_UNORM, 16, 4, 4, 256, 1024};
    const CopyLocation inVolume{volume};
    const CopyPlacement slices{CopyLocationKind::Footprint, &Slices};
    // One slice written at z = 4 starts at byte 4096, the very end. Four slices from z = 1 reach
    // the same fifth place, and z = ~0u lies far beyond it.
    for (const auto& [from, z] : {std::pair(&inTexture, 4u), {&inVolume, 1u}, {&inTexture, ~0u}}) {
        SCOPED_TRACE(z);
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&atStart, from == &inTexture ? rows : slices, 0u, 0u, z, from,
                                                         Whole, nullptr);
        }));
    }
    // Covers the whole heap, with the 4096 bytes on either side of the buffer, after all the
    // refused copies.
    EXPECT_TRUE(SameBytes(heap.Bytes(), background));
    EXPECT_TRUE(SameBytes(texture.Texels(), texels));

    // The last footprint that fits ends at the end of the buffer.
    Run([&](auto& list) { sim::CopyTextureRegion(list, {buffer, Length - RowsBytes, Rows}, {}, {texture}); });
    Bytes expected = background;
    for (size_t row = 0; row < 4; ++row) {
        // The buffer starts at 4096 in the heap, so the rows begin at 8192 - 832 = 7360, and the
        // last one ends at 7360 + 768 + 64 = 8192, the buffer's end.
        expected = Overlaid(expected, 2 * Length - RowsBytes + 256 * row, texels, 64 * row, 64);
    }
    EXPECT_TRUE(SameBytes(heap.Bytes(), expected));
}

// Indices past the last plane, mip or slice, on either side, of textures and of a buffer, which has one.
TEST_P(TextureCopyOnBothPathsTest, SubresourceThatTheResourceDoesNotHaveIsRefused)
{
    const auto array = sim::Texture(device, {.width = 8, .height = 8, .depthOrArraySize = 3, .mipLevels = 2});
    const auto depth = sim::Texture(device, DepthBuffer(D32_FLOAT));
    const auto planar = sim::Texture(device, {NV12, 8, 8});
    const auto buffer = sim::Buffer(device, 4096);
    const auto other = sim::Texture(device, {.width = 8, .height = 8});
    const Bytes texels = Scramble(other);
    constexpr CopyPlacement Whole{CopyLocationKind::Subresource};
    for (const auto& [resource, subresource] : std::initializer_list<std::pair<ResourceHandle, uint32_t>>{
             {array, 6}, {array, ~0u}, {depth, 1}, {planar, 2}, {buffer, 1}}) {
        SCOPED_TRACE(subresource);
        const CopyLocation past{resource, subresource}, fine{other};
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&past, Whole, 0u, 0u, 0u, &fine, Whole, nullptr);
        }));
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&fine, Whole, 0u, 0u, 0u, &past, Whole, nullptr);
        }));
    }
    EXPECT_TRUE(SameBytes(other.Texels(), texels));
    // The last of them takes the corner of the source that its mip holds.
    Run([&](auto& list) { sim::CopyTextureRegion(list, {array, 5}, {}, {other}); });
    Bytes corner;
    for (size_t row = 0; row < 4; ++row) {
        // A source row is 8 texels of 4 bytes, or 32 bytes, and the 4 x 4 mip takes the first 16
        // of them in each of the first four rows.
        corner.insert(corner.end(), texels.begin() + 32 * row, texels.begin() + 32 * row + 16);
    }
    EXPECT_TRUE(SameBytes(array.Texels({.mip = 1, .slice = 2}), corner));
}

// A layout library may keep the small mips of a reserved volume together in one tile, one behind another in depth,
// and then tells where such a mip starts by that tile and a slice of it.
TEST_P(TextureCopyOnBothPathsTest, MipsOfAReservedVolumeThatShareATileAreCopiedAtTheirOwnSlices)
{
    constexpr uint64_t Tile = 65536;
    // Stays in place for the whole test and is set before the volumes are made, as their layouts
    // depend on it.
    sim::RlaProbe rla;
    rla.volumeMipTails = true;
    // Tiles of 32 x 32 x 16 texels: mip 0 takes four, and mips 1, 2 and 3 (4, 2 and 1 slices deep) share one, from
    // its slices 0, 4 and 6.
    const TextureDesc desc = Volume({R32_UINT, 64, 64, 8, 4});
    const auto source = sim::Resource::Reserved(device, desc), target = sim::Resource::Reserved(device, desc);
    const sim::Heap sourceTiles(device, 8 * Tile), targetTiles(device, 8 * Tile);
    // A reserved resource has no memory until tiles are mapped, so this comes before the first
    // Scramble.
    queue.MapTiles(source, {}, {.tileCount = 7}, sourceTiles);
    queue.MapTiles(target, {}, {.tileCount = 7}, targetTiles);
    const auto plain = sim::Texture(device, desc);
    uint32_t packedMips = 0, packedTiles = 0;
    device.Call<DeviceSlot::GetMipPacking>(source.Get(), &packedMips, &packedTiles);
    // Makes sure that mips 1 to 3 do share one tile. Otherwise the copies below would say nothing
    // about slices within a tile.
    EXPECT_EQ(std::pair(packedMips, packedTiles), std::pair(3u, 1u));

    const Bytes fromReserved = Scramble(source, {.mip = 2}), fromPlain = Scramble(plain, {.mip = 3});
    // Mip 1 of the target lies in slices 0 to 3 of the shared tile, right before mip 2. A copy
    // that forgot the start of its mip would overwrite it.
    const Bytes background = Scramble(target, {.mip = 1});
    Run([&](auto& list) {
        sim::CopyTextureRegion(list, {target, 2}, {}, {source, 2});
        sim::CopyTextureRegion(list, {target, 3}, {}, {plain, 3});
    });
    if (Drawn()) {
        // Mip 2 is 16 x 16 with two slices and takes the first two draws; mip 3 has one slice and
        // takes the third.
        ASSERT_EQ(executed.draws.size(), 3u);
        // The destination starts at the slice of its mip, the source at that of its own.
        EXPECT_EQ(executed.draws[0].pixelTable.surfaces[0].Get(SurfaceState::FirstArrayElement), 4u);
        EXPECT_EQ(executed.draws[0].pixelTable.surfaces[1].Get(SurfaceState::FirstArrayElement), 4u);
        EXPECT_EQ(executed.draws[2].pixelTable.surfaces[0].Get(SurfaceState::FirstArrayElement), 6u);
    }
    EXPECT_TRUE(SameBytes(target.Texels({.mip = 2}), fromReserved));
    EXPECT_TRUE(SameBytes(target.Texels({.mip = 3}), fromPlain));
    EXPECT_TRUE(SameBytes(target.Texels({.mip = 1}), background));

    // And back out through a footprint.
    const auto readBack = sim::Buffer(device, 2 * 256 * 16);
    Run([&](auto& list) {
        sim::CopyTextureRegion(list, {readBack, 0, {R32_UINT, 16, 16, 2, 256, 256 * 16}}, {}, {target, 2});
    });
    const Bytes rows = readBack.Bytes();
    Bytes packed;
    for (uint32_t row = 0; row < 32; ++row) {
        // Each row has 16 texels, or 64 bytes, in a pitch of 256. The slice pitch is exactly 16
        // rows, so the 32 rows of both slices follow each other without a gap.
        packed.insert(packed.end(), rows.begin() + row * 256, rows.begin() + row * 256 + 64);
    }
    EXPECT_TRUE(SameBytes(packed, fromReserved));
}

// The buffer has room for the footprint, four rows 256 bytes apart, so the refusal is owed to the
// format. The call goes through Try so that its result can be compared with E_INVALIDARG.
TEST_F(TextureCopyTest, FootprintFormatWithoutElementsIsRefused)
{
    const auto texture = sim::Texture(device, {});
    const auto buffer = sim::Buffer(device, 4096);
    const sim::CommandList list(allocator);
    for (const uint32_t format : {116, 132, 134, 5000}) {
        const sim::TextureLocation to(texture), from(buffer, 0, {DxgiFormat{format}, 4, 4, 1, 256, 1024});
        EXPECT_EQ(list.Try<ListSlot::CopyTextureRegion>(&to.location, to.Placement(), 0, 0, 0, &from.location,
                                                        from.Placement(), nullptr),
                  E_INVALIDARG);
    }
}

// A compressed texture has a record in memory that describes the state of its auxiliary data.
// After either kind of copy both sides must be marked compressed there, and both surfaces must
// point to that record.
TEST_F(TextureCopyTest, CompressedSidesAreMarkedAndCopiedThroughTheirAuxData)
{
    const TextureDesc desc{.flags = ResourceFlag::AllowRenderTarget};
    const auto source = sim::Texture(device, desc), target = sim::Texture(device, desc);
    const auto recordOf = [](const sim::Resource& texture) {
        return TruncatedAddress(ObjectOrNull(texture.Get())->clearValueSurface.gpuAddress);
    };
    const Recording copies[] = {
        [&](sim::CommandList& list) { sim::CopyTextureRegion(list, {target}, {}, {source}); },
        [&](sim::CommandList& list) { sim::ResourceCopy(list, target, source); },
    };
    for (const Recording& copy : copies) {
        for (const sim::Resource* texture : {&source, &target}) {
            // Both records are reset before each copy. What the first copy wrote would otherwise
            // satisfy the checks after the second.
            gpu.Bus().Write(recordOf(*texture), AuxStateRecord{});
        }
        Run(copy);
        const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
        // Surface 0 is paired with the target and surface 1 with the source, the order in which a
        // draw binds them.
        for (const auto& [texture, state] : {std::pair(&target, surfaces[0]), std::pair(&source, surfaces[1])}) {
            const auto record = gpu.Bus().Read<AuxStateRecord>(recordOf(*texture));
            EXPECT_EQ(record.compressed, 1u);
            EXPECT_EQ(record.surfaceDescription, 0x231D7000u);
            EXPECT_EQ(state.Get(SurfaceState::AuxiliaryMode), 5u);
            EXPECT_EQ(state.Get(SurfaceState::ClearValueAddress), recordOf(*texture));
        }
    }
}

// The texels must arrive bit for bit, so the copy uses an integer view, chosen by the texture's
// format, in which no value is converted.
TEST_F(TextureCopyTest, CompressedSidesTakeAnIntegerFormatThatKeepsEveryValue)
{
    struct Case {
        DxgiFormat format;
        uint32_t drawn;
    };
    for (const Case& test : {
             Case{R8G8B8A8_SNORM, 203},
             Case{R11G11B10_FLOAT, 203},
             Case{B8G8R8X8_UNORM, 203},
             Case{B8G8R8X8_UNORM_SRGB, 203},
             Case{R16G16_SNORM, 207},
             Case{R16G16_FLOAT, 207},
             Case{R16G16B16A16_SNORM, 131},
             Case{R16G16B16A16_FLOAT, 131},
             Case{R8G8B8A8_UNORM, 199},
         }) {
        SCOPED_TRACE(static_cast<int>(test.format));
        const TextureDesc compressed{test.format, 64, 32, 1, 1, 1, ResourceFlag::AllowRenderTarget};
        const auto source = sim::Texture(device, compressed), target = sim::Texture(device, compressed);
        const auto plain = sim::Texture(device, {test.format, 64, 32});
        // The textures have to be compressed for the case to mean anything, so the test stops here
        // if the source is not.
        ASSERT_TRUE(ObjectOrNull(source.Get())->auxFlags.Has(AuxFlag::CompressedColor));
        // Both sides compressed, then one side at a time. A single compressed side is enough to
        // fix the format for the draw.
        Run([&](auto& list) {
            sim::CopyTextureRegion(list, {target}, {}, {source});
            sim::CopyTextureRegion(list, {plain}, {}, {source});
            sim::CopyTextureRegion(list, {target}, {}, {plain});
        });
        // The width stays 64 in all three draws, one texel to an element, where plain textures of
        // 4-byte texels are copied four to an element.
        EXPECT_EQ(InternalDraws(), std::vector<InternalDraw>(3, {11, 64, 32, test.drawn}));
    }
}

} // namespace
} // namespace NUVRA
