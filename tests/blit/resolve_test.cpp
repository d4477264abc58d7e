/*
 * Checks multisample resolves from end to end: each test records resolve calls on a simulated
 * command list, runs it, and then inspects both the commands that came out and the bytes left in
 * the textures. The fixture's Run hands over a list and leaves the outcome in executed, where a
 * later Run's outcome replaces the earlier one, so a test looks at its results before it runs
 * again. Expected texels are worked out on the CPU from the noise that was put in the source, and
 * destinations are mostly scrambled first so that a stray write shows. Several tests change a
 * resource's auxFlags, or a switch of the device, to force one path, and that state has to be in
 * place before the call is recorded. In a draw's pixel table, surface 0 is the destination and
 * surface 1 the source.
 */
#include "base/bytes.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "hw/memory_commands.h"
#include "hw/shader_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/rla/rla.h"
#include "tests/support/blit_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

// Adds to the blit fixture one texture shape and one plain resolve call that most tests share.
// Tests that need mips, slices or other extents build their own textures.
class ResolveTest : public BlitTest {
protected:
    // The extents are fixed at 16 by 8, and the loops of the tests rely on it when they turn a
    // texel into an offset: (y * 16 + x) * 4 for four-byte elements. With one sample it also makes
    // destinations that carry the same flags as the source.
    sim::Resource Multisampled(DxgiFormat format, uint32_t samples, Flags<ResourceFlag> flags)
    {
        return sim::Texture(device,
                            {.format = format, .width = 16, .height = 8, .sampleCount = samples, .flags = flags});
    }

    // Covers subresource 0 on both sides, with no offset or rectangle, and runs the list before it
    // returns, so the caller can read executed and the target at once. Tests that expect a refusal
    // use Try on a list of their own instead.
    void Resolve(const sim::Resource& destination, const sim::Resource& source, DxgiFormat format)
    {
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ResourceResolveSubresource>(destination.Get(), 0, source.Get(), 0, format);
        });
    }
};

// The kernel reads the source's multisample data where it has some.
TEST_F(ResolveTest, AverageIsTheMeanOfTheSamples)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    // A reference to the driver's own object behind the API handle: changing its flags below
    // changes what the next recorded resolve sees.
    Resource& samplesOf = *ObjectOrNull(source.Get());
    ASSERT_TRUE(samplesOf.auxFlags.Has(AuxFlag::Multisample));
    const AuxFlags own = samplesOf.auxFlags;
    // Two passes over one source: with its own flags the resolve picks kernel 89, and with the
    // flags cleared kernel 41, though both average four samples. The flags are set before the
    // samples are written, so data and flags agree within a pass.
    for (const auto& [flags, kernel] : {std::pair{own, 89u}, {AuxFlags{}, 41u}}) {
        SCOPED_TRACE(kernel);
        samplesOf.auxFlags = flags;
        const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
        std::array<Bytes, 4> samples;
        for (uint32_t sample = 0; sample < 4; ++sample) {
            // The seed includes the kernel number, so the passes use seeds 89 to 92 and 41 to 44,
            // and the second pass cannot succeed on samples left by the first.
            samples[sample] = Noise(16 * 8 * 4, sample + kernel);
            source.WriteTexels(samples[sample], {.sample = sample});
        }
        Resolve(target, source, R8G8B8A8_UNORM);

        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{kernel, 16, 8, 0xC7}}));
        const Bytes resolved = target.Texels();
        ASSERT_EQ(resolved.size(), samples[0].size());
        for (size_t at = 0; at < resolved.size(); ++at) {
            uint32_t sum = 0;
            for (const Bytes& sample : samples) {
                sum += std::to_integer<uint32_t>(sample[at]);
            }
            // The mean is kept as a fraction, since four bytes such as 1, 2, 2 and 2 give 1.75.
            // The tolerance of one step then accepts either neighbouring integer, so the test does
            // not depend on how the kernel rounds.
            const double mean = sum / 4.0;
            ASSERT_NEAR(std::to_integer<uint32_t>(resolved[at]), mean, 1.0) << at;
        }
    }
    // Gives the resource back the flags it was created with, since the second pass left them
    // empty.
    samplesOf.auxFlags = own;
}

// Mip 1 of a 32 by 16 texture is 16 by 8, exactly the size of the source, so a whole resolve fits
// there. Had the call ignored the destination subresource, mip 0 would have changed, which the
// last check would notice.
TEST_F(ResolveTest, WholeResolveGoesToTheMipOfTheDestination)
{
    const auto source = Multisampled(R32_FLOAT, 2, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R32_FLOAT, .width = 32, .height = 16, .mipLevels = 2});
    const Bytes top = Scramble(target, {.mip = 0});
    for (uint32_t sample = 0; sample < 2; ++sample) {
        Bytes texels(16 * 8 * 4);
        for (size_t at = 0; at < texels.size(); at += 4) {
            // 1.0 and 3.0 average to 2.0, which a float holds exactly, so the result can be
            // compared without a tolerance. Neither sample alone gives that value.
            Store(&texels[at], sample == 0 ? 1.0f : 3.0f);
        }
        source.WriteTexels(texels, {.sample = sample});
    }
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 1, source.Get(), 0, R32_FLOAT);
    });
    EXPECT_EQ(InternalDraws().at(0).width, 16u);
    const Bytes mip = target.Texels({.mip = 1});
    for (size_t at = 0; at < mip.size(); at += 4) {
        ASSERT_EQ(Load<float>(&mip[at]), 2.0f) << at;
    }
    EXPECT_TRUE(SameBytes(target.Texels({.mip = 0}), top));
}

// A whole resolve averages, and there is no averaging kernel for integer elements. The refusal has
// to come back from the call itself and leave no draw behind, not merely show up when the list is
// executed.
TEST_F(ResolveTest, WithoutAKernelNothingIsRecorded)
{
    const auto integers = Multisampled(R32_UINT, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(target.Get(), 0, integers.Get(), 0, R32_UINT),
                  E_INVALIDARG);
        // A format value given as a bare number takes the same way out as a real format that has
        // no kernel.
        EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(target.Get(), 0, integers.Get(), 0, DxgiFormat{200}),
                  E_INVALIDARG);
    });
    EXPECT_TRUE(executed.draws.empty());
}

// The kernel follows the format's class, the operation and the sample count; each side is described in the
// layout library's format for the class, on the plane that the class names.
TEST_F(ResolveTest, KernelAndFormatsFollowTheResolveFormat)
{
    struct Case {
        DxgiFormat resource;
        Flags<ResourceFlag> flags;
        DxgiFormat format;
        uint32_t samples;
        uint32_t mode; ///< 0 for the whole resolve.
        uint32_t kernel;
        // Zero stands for a default: a zero source code means the layout format of the resolve
        // format itself, and a zero target code means the same code as the source. Only the 24-bit
        // depth cases need two codes, 0xAD to read and 0xB4 to write.
        uint32_t sourceCode, targetCode;
        bool stencil;
    };
    const auto depth = ResourceFlag::AllowDepthStencil, colour = ResourceFlag::AllowRenderTarget;
    const SourceRect rectangle{0, 0, 16, 8};
    // Within one operation on one class of format, kernels lie four apart for each doubling of the
    // sample count: the integer minimum is 153 for four samples of stencil and 157 for eight of
    // R32_UINT. Stencil therefore shares the integer kernels, while 24-bit depth has a set of its
    // own. Mode 6 selects 41, the same kernel as the average of four samples.
    for (const Case& test : {
             Case{D24_UNORM_S8_UINT, depth, R24_UNORM_X8_TYPELESS, 8, 0, 173, 0xAD, 0xB4, false},
             Case{D24_UNORM_S8_UINT, depth, R24_UNORM_X8_TYPELESS, 2, 1, 181, 0xAD, 0xB4, false},
             Case{D24_UNORM_S8_UINT, depth, R24_UNORM_X8_TYPELESS, 16, 2, 209, 0xAD, 0xB4, false},
             Case{D24_UNORM_S8_UINT, depth, X24_TYPELESS_G8_UINT, 4, 1, 153, 0x6A, 0x6A, true},
             Case{D24_UNORM_S8_UINT, depth, X24_TYPELESS_G8_UINT, 4, 2, 137, 0x6A, 0x6A, true},
             Case{D32_FLOAT_S8X24_UINT, depth, X32_TYPELESS_G8X24_UINT, 2, 2, 133, 0x6A, 0x6A, true},
             Case{D32_FLOAT_S8X24_UINT, depth, R32_FLOAT_X8X24_TYPELESS, 4, 0, 41, 0xAE, 0xAE, false},
             Case{R32_UINT, colour, R32_UINT, 8, 1, 157, 0, 0, false},
             Case{R8G8B8A8_UNORM, colour, R8G8B8A8_UNORM, 2, 1, 53, 0, 0, false},
             Case{R8G8B8A8_UNORM, colour, R8G8B8A8_UNORM, 16, 2, 81, 0, 0, false},
             Case{R8G8B8A8_UNORM, colour, R8G8B8A8_UNORM, 8, 3, 45, 0, 0, false},
             Case{R8G8B8A8_UNORM, colour, R8G8B8A8_UNORM, 4, 6, 41, 0, 0, false},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(test.format) << " " << test.samples << " " << test.mode);
        const auto source = Multisampled(test.resource, test.samples, test.flags);
        const auto target = Multisampled(test.resource, 1, test.flags);
        // Without this a colour source could take a kernel for compressed samples, such as 89 in
        // place of 41, and the table would have to depend on which resources get auxiliary data.
        ObjectOrNull(source.Get())->auxFlags = {};
        Run([&](sim::CommandList& list) {
            // Mode 0 cannot be passed on to the region call, where it means decompression and not
            // an average. The table uses it to choose the whole-resource call instead.
            if (test.mode == 0) {
                list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 0, source.Get(), 0, test.format);
            } else {
                list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0,
                                                                      &rectangle, test.format, test.mode);
            }
        });
        ASSERT_EQ(executed.draws.size(), 1u);
        EXPECT_EQ(InternalDraws().at(0).kernel, test.kernel);
        // The layout library translates its own format codes into surface formats, so the table
        // holds library codes and the comparison goes through the same translation instead of
        // repeating hardware values.
        const RlaContext& rla = ObjectOf(device.Get()).Owner().Context().rla.Context();
        const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
        const Resource& from = *ObjectOrNull(source.Get());
        const Resource& to = *ObjectOrNull(target.Get());
        // The order of the two lines matters: the target's default is the source code after its
        // own default has been applied. For R32_UINT both end up as the layout format of R32_UINT.
        const uint32_t sourceCode =
            test.sourceCode ? test.sourceCode : static_cast<uint32_t>(FormatInfo(test.format).layoutFormat);
        const uint32_t targetCode = test.targetCode ? test.targetCode : sourceCode;
        EXPECT_EQ(surfaces.at(1).Get(SurfaceState::Format), rla.GetSurfaceFormat(RlaFormat{sourceCode}));
        EXPECT_EQ(surfaces.at(0).Get(SurfaceState::Format), rla.GetSurfaceFormat(RlaFormat{targetCode}));
        // Stencil lives in a surface with an address of its own. A view with the right format but
        // the address of the depth plane would read the wrong bytes, and only this check would
        // tell.
        EXPECT_EQ(surfaces.at(1).Get(SurfaceState::BaseAddress),
                  test.stencil ? from.stencilSurface.gpuAddress : from.GpuAddress());
        EXPECT_EQ(surfaces.at(0).Get(SurfaceState::BaseAddress),
                  test.stencil ? to.stencilSurface.gpuAddress : to.GpuAddress());
    }
}

// An array is resolved one slice at a time: the slice of the source subresource goes to the mip and slice of the
// destination subresource, and nothing else changes.
TEST_F(ResolveTest, AnArrayIsResolvedSliceBySlice)
{
    const auto source = sim::Texture(device, {.format = R32_FLOAT,
                                              .width = 16,
                                              .height = 8,
                                              .depthOrArraySize = 2,
                                              .sampleCount = 2,
                                              .flags = ResourceFlag::AllowRenderTarget});
    // With the flags cleared the two-sample source takes kernel 37, expected below, and not a
    // kernel for compressed samples.
    ObjectOrNull(source.Get())->auxFlags = {};
    const auto target =
        sim::Texture(device, {.format = R32_FLOAT, .width = 32, .height = 16, .depthOrArraySize = 3, .mipLevels = 2});
    std::vector<Bytes> before;
    for (uint32_t slice = 0; slice < 3; ++slice) {
        for (uint32_t mip = 0; mip < 2; ++mip) {
            // Pushed slice by slice with the mips inside, so the entry for a slice and mip is
            // slice * 2 + mip. The loop at the end walks in the same order and counts along with
            // at.
            before.push_back(Scramble(target, {.mip = mip, .slice = slice}));
        }
    }
    for (uint32_t slice = 0; slice < 2; ++slice) {
        for (uint32_t sample = 0; sample < 2; ++sample) {
            Bytes texels(16 * 8 * 4);
            for (size_t at = 0; at < texels.size(); at += 4) {
                // Slice 0 holds 1 and 3, slice 1 holds 11 and 13. The means are 2 and 12, so the
                // result tells which slice was read as well as whether both samples were.
                Store(&texels[at], static_cast<float>(10 * slice + 2 * sample + 1));
            }
            source.WriteTexels(texels, {.slice = slice, .sample = sample});
        }
    }
    // Mip 1 and slice 2 of the target; slice 1 of the source.
    Run([&](sim::CommandList& list) {
        // Subresources count the mips first: with two mips, 5 is 2 * 2 + 1, slice 2 and mip 1. The
        // source has a single mip, so its subresource 1 is simply slice 1.
        list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 5, source.Get(), 1, R32_FLOAT);
    });
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_EQ(InternalDraws().at(0), (InternalDraw{37, 16, 8, 216}));
    const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
    EXPECT_EQ(surfaces.at(0).Get(SurfaceState::TargetMip), 1u);
    EXPECT_EQ(surfaces.at(0).Get(SurfaceState::FirstArrayElement), 2u);
    // Both depth fields are stored minus one: the target has three slices and so reads 2, and the
    // source has two and reads 1. The first element alone selects the slice, as the extent is not
    // cut down to it.
    EXPECT_EQ(surfaces.at(0).Get(SurfaceState::DepthMinusOne), 2u);
    // The layout gives an array the depth of its slices, and the view of either side spans that depth.
    EXPECT_EQ(surfaces.at(0).Get(SurfaceState::ViewExtentMinusOne), 2u);
    EXPECT_EQ(surfaces.at(1).Get(SurfaceState::FirstArrayElement), 1u);
    EXPECT_EQ(surfaces.at(1).Get(SurfaceState::DepthMinusOne), 1u);
    EXPECT_EQ(surfaces.at(1).Get(SurfaceState::ViewExtentMinusOne), 1u);
    EXPECT_EQ(surfaces.at(1).Get(SurfaceState::Arrayed), 1u);
    // This is a whole resolve of a source without auxiliary data, the case that otherwise has
    // uniform flow, yet here the source is an array and the flag has to be off.
    EXPECT_EQ(executed.All<PixelShaderStateCommand>().back().Get(PixelShaderStateCommand::UniformFlow), 0u);
    size_t at = 0;
    for (uint32_t slice = 0; slice < 3; ++slice) {
        for (uint32_t mip = 0; mip < 2; ++mip, ++at) {
            SCOPED_TRACE(testing::Message() << slice << " " << mip);
            const Bytes texels = target.Texels({.mip = mip, .slice = slice});
            if (slice != 2 || mip != 1) {
                EXPECT_TRUE(SameBytes(texels, before[at]));
                continue;
            }
            for (size_t offset = 0; offset < texels.size(); offset += 4) {
                ASSERT_EQ(Load<float>(&texels[offset]), 12.0f) << offset;
            }
        }
    }
}

// A texture placed in a channel has the host's memory, which the GPU cannot reach, on either side of a resolve.
TEST_F(ResolveTest, ATexturePlacedInAChannelIsRefused)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = Multisampled(R8G8B8A8_UNORM, 1, ResourceFlag::AllowRenderTarget);
    // The channel's memory is mapped for the host, which lets the last check look at it directly.
    const auto channel = sim::ExtensionChannel(device, 65536);
    const auto inChannel =
        sim::Resource::Placed(channel, 0, sim::TextureDesc{.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    const SourceRect rectangle{0, 0, 4, 4};
    // The first pair puts the channel texture on the writing side, the second on the reading side.
    // Each goes through both entry points, because a check made in only one of them would let the
    // other through.
    for (const auto& [to, from] : {std::pair(&inChannel, &source), {&target, &inChannel}}) {
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::ResourceResolveSubresource>(to->Get(), 0u, from->Get(), 0u, R8G8B8A8_UNORM);
        }));
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::ResourceResolveSubresourceRegion>(to->Get(), 0u, 0u, 0u, from->Get(), 0u,
                                                                        &rectangle, R8G8B8A8_UNORM, 0u);
        }));
    }
    // Compares the whole channel with zero bytes, so a refused resolve that had written any other
    // value into the host's memory would be found.
    EXPECT_EQ(Bytes(channel.Map(), channel.Map() + 65536), Bytes(65536));
}

// Mode 2 keeps the largest value of each channel separately, not the samples of one winning texel.
// The first call does the work; the reversed rectangle and the unsupported mode that follow have
// to leave no draw and no change.
TEST_F(ResolveTest, RegionTakesTheMaximumAtItsPlace)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    const Bytes before = Scramble(target);
    std::array<Bytes, 4> samples;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        samples[sample] = Noise(16 * 8 * 4, sample + 20);
        source.WriteTexels(samples[sample], {.sample = sample});
    }
    // The first rectangle is 8 by 4 texels. The second has its left edge at 10 and its right edge
    // at 2, so it covers nothing and must not be read as the same area mirrored.
    const SourceRect rectangle{2, 2, 10, 6}, reversed{10, 2, 2, 6};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 4, 1, source.Get(), 0, &rectangle,
                                                              R8G8B8A8_UNORM, 2);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, &reversed,
                                                              R8G8B8A8_UNORM, 2);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, nullptr,
                                                              R8G8B8A8_UNORM, 4);
    });
    EXPECT_EQ(executed.draws.size(), 1u);
    Bytes expected = before;
    for (uint32_t y = 2; y < 6; ++y) {
        for (uint32_t x = 2; x < 10; ++x) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                std::byte most{};
                for (const Bytes& sample : samples) {
                    // Starting from zero is right for a maximum of unsigned bytes, as no sample
                    // can be smaller.
                    most = std::max(most, sample[(y * 16 + x) * 4 + channel]);
                }
                // The rectangle begins at (2, 2) and the offset is (4, 1), so every texel moves
                // two to the right and one up: source (2, 2) lands at (4, 1) and source (9, 5) at
                // (11, 4).
                expected[((y - 1) * 16 + x + 2) * 4 + channel] = most;
            }
        }
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

// A rectangle that reaches past the top left of the source is read from the source's first texel, which lands at the
// offset in the destination, whichever way the region is resolved.
TEST_F(ResolveTest, ARegionWithNegativeEdgesStartsAtTheSourcesCorner)
{
    struct Case {
        DxgiFormat format;
        Flags<ResourceFlag> flags;
        uint32_t mode;
    };
    constexpr uint32_t Samples = 4, Width = 16, DestX = 5, DestY = 4;
    // After clipping, 4 by 3 texels remain, from (0, 0) to (3, 2). They land at (5, 4), the offset
    // as given; it is not pushed on by the 3 columns and 2 rows that were cut off, which would
    // have given (8, 6).
    const SourceRect rectangle{-3, -2, 4, 3};
    for (const Case& test : {Case{R8G8B8A8_UNORM, ResourceFlag::AllowRenderTarget, 2},
                             Case{D32_FLOAT, ResourceFlag::AllowDepthStencil, 0}}) {
        SCOPED_TRACE(test.mode);
        const bool decompress = test.mode == 0;
        const auto source = Multisampled(test.format, Samples, test.flags);
        // Decompression keeps the sample count, so its target needs four samples, while the
        // maximum writes to a texture of one.
        const auto target = Multisampled(test.format, decompress ? Samples : 1, test.flags);
        std::array<Bytes, Samples> from, before;
        for (uint32_t sample = 0; sample < Samples; ++sample) {
            from[sample] = Scramble(source, {.sample = sample});
            // The single-sample target has no samples 1 to 3 to fill, so their entries in before
            // stay empty and are never compared.
            if (decompress || sample == 0) {
                before[sample] = Scramble(target, {.sample = sample});
            }
        }
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, DestX, DestY, source.Get(), 0,
                                                                  &rectangle, test.format, test.mode);
        });
        // Each sample is copied where the samples are decompressed; the bytes of the samples are at most that of
        // the four where the maximum is taken.
        for (uint32_t sample = 0; sample < (decompress ? Samples : 1); ++sample) {
            Bytes expected = before[sample];
            for (uint32_t y = 0; y < 3; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    for (uint32_t byte = 0; byte < 4; ++byte) {
                        const size_t at = (y * Width + x) * 4 + byte;
                        std::byte value = from[sample][at];
                        for (const Bytes& other : from) {
                            // For decompression the value stays that of the sample being checked.
                            // For the maximum the loop visits all four samples, and meeting the
                            // starting one again does no harm.
                            value = decompress ? value : std::max(value, other[at]);
                        }
                        expected[((DestY + y) * Width + DestX + x) * 4 + byte] = value;
                    }
                }
            }
            EXPECT_TRUE(SameBytes(target.Texels({.sample = sample}), expected)) << sample;
        }
    }
}

// Decompression copies every sample of the rectangle, as it is, to the offset.
TEST_F(ResolveTest, DecompressionCopiesEachSampleOfTheRectangle)
{
    constexpr uint32_t Samples = 4, Width = 80, Height = 48, DestX = 3, DestY = 5;
    // Both sides are made alike, since decompression copies sample n of one side to sample n of
    // the other and needs the same count on both.
    const auto make = [&] {
        return sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                     .width = Width,
                                     .height = Height,
                                     .sampleCount = Samples,
                                     .flags = ResourceFlag::AllowRenderTarget});
    };
    const auto source = make(), target = make();
    std::array<Bytes, Samples> from, before;
    for (uint32_t sample = 0; sample < Samples; ++sample) {
        from[sample] = Scramble(source, {.sample = sample});
        before[sample] = Scramble(target, {.sample = sample});
    }
    // From (8, 8) to (72, 40) is 64 by 32 texels, the size that the draw has to report. At (3, 5)
    // it ends at column 67 and row 37, inside the 80 by 48 target, so nothing is cut off and
    // scrambled texels remain on all sides.
    const SourceRect rectangle{8, 8, 72, 40};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, DestX, DestY, source.Get(), 0,
                                                              &rectangle, R8G8B8A8_UNORM, 0);
    });
    // One draw is enough for all samples, so kernel 22 has to cover the four of them itself and no
    // draw per sample is recorded.
    ASSERT_EQ(InternalDraws().size(), 1u);
    EXPECT_EQ(InternalDraws().at(0).kernel, 22u);
    EXPECT_EQ(InternalDraws().at(0).width, 64u);
    EXPECT_EQ(InternalDraws().at(0).height, 32u);
    for (uint32_t sample = 0; sample < Samples; ++sample) {
        Bytes expected = before[sample];
        for (uint32_t y = 0; y < 32; ++y) {
            // Each row is copied in one piece, as 64 texels of four bytes lie next to each other.
            // For y = 0 the source offset is (8 * 80 + 8) * 4 = 2592 and the destination offset (5
            // * 80 + 3) * 4 = 1612.
            std::copy_n(&from[sample][((8 + y) * Width + 8) * 4], 64 * 4, &expected[((DestY + y) * Width + DestX) * 4]);
        }
        EXPECT_TRUE(SameBytes(target.Texels({.sample = sample}), expected)) << sample;
    }
}

// A resolve format that names the whole depth and stencil resource moves the stencil plane here,
// while a format that names only the depth moves that plane. The plane that is not copied must
// keep its bytes, so both are compared in each case that has both.
TEST_F(ResolveTest, DecompressionCopiesADepthOrStencilPlaneInItsOwnElements)
{
    struct Case {
        DxgiFormat resource;
        DxgiFormat format;
        bool stencil;
        // The draw treats a plane as plain integers of its element size: 215 goes with the
        // four-byte depth elements, 269 with the two-byte ones and 323 with the single bytes of
        // stencil. A bit-exact copy needs this, as a conversion could change the values.
        uint32_t drawnFormat;
    };
    constexpr uint32_t Samples = 4, Width = 16;
    const SourceRect rectangle{1, 1, 4, 3};
    constexpr uint32_t DestX = 5, DestY = 4;
    for (const Case& test : {
             Case{D24_UNORM_S8_UINT, D24_UNORM_S8_UINT, true, 323},
             Case{D32_FLOAT_S8X24_UINT, D32_FLOAT_S8X24_UINT, true, 323},
             Case{D32_FLOAT_S8X24_UINT, R32_FLOAT_X8X24_TYPELESS, false, 215},
             Case{D32_FLOAT, D32_FLOAT, false, 215},
             Case{D16_UNORM, D16_UNORM, false, 269},
         }) {
        SCOPED_TRACE(static_cast<int>(test.format));
        const auto source = Multisampled(test.resource, Samples, ResourceFlag::AllowDepthStencil);
        const auto target = Multisampled(test.resource, Samples, ResourceFlag::AllowDepthStencil);
        std::array<Bytes, Samples> depthBefore;
        for (uint32_t sample = 0; sample < Samples; ++sample) {
            Scramble(source, {.sample = sample});
            depthBefore[sample] = Scramble(target, {.sample = sample});
        }
        // The stencil plane is a surface beside the texture's main one, so the test fills it and
        // reads it back through the GPU's bus at its address, not through Texels.
        const ResourceSurface& sourceStencil = ObjectOrNull(source.Get())->stencilSurface;
        const ResourceSurface& targetStencil = ObjectOrNull(target.Get())->stencilSurface;
        Bytes stencilFrom, stencilBefore;
        if (test.stencil) {
            // The addresses and sizes below are used without further checks, so the case stops
            // here if either side has no separate stencil surface.
            ASSERT_TRUE(sourceStencil && targetStencil);
            stencilFrom = Noise(sourceStencil.size, 40);
            stencilBefore = Noise(targetStencil.size, 41);
            gpu.Bus().WriteBytes(sourceStencil.gpuAddress, stencilFrom);
            gpu.Bus().WriteBytes(targetStencil.gpuAddress, stencilBefore);
        }
        std::array<Bytes, Samples> depthFrom;
        for (uint32_t sample = 0; sample < Samples; ++sample) {
            depthFrom[sample] = source.Texels({.sample = sample});
        }

        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, DestX, DestY, source.Get(), 0,
                                                                  &rectangle, test.format, 0);
        });
        // The rectangle from (1, 1) to (4, 3) is 3 by 2 elements, whichever plane is copied.
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{22, 3, 2, test.drawnFormat}}));

        // Only the rectangle of the plane that is copied changes, by whole elements of that plane.
        std::array<Bytes, Samples> depthExpected = depthBefore;
        Bytes stencilExpected = stencilBefore;
        const uint32_t depthBytes = test.resource == D16_UNORM ? 2 : 4;
        // The target's layout serves for offsets in the source's stencil too, since both textures
        // are made from the same description. It is followed only in the cases that have a stencil
        // surface.
        const RlaResourceInfo* stencilLayout = targetStencil.rlaInfo;
        for (uint32_t sample = 0; sample < Samples; ++sample) {
            for (uint32_t y = 0; y < 2; ++y) {
                for (uint32_t x = 0; x < 3; ++x) {
                    if (test.stencil) {
                        const auto at = [&](uint32_t column, uint32_t row) {
                            // Samples are stacked in the plane QPitch rows apart, and a stencil
                            // element is one byte, so the column is added unscaled. Column 5 of
                            // row 4 in sample 1 is at (QPitch + 4) * Pitch + 5. Using the layout's
                            // pitch instead of the texture's width takes padding into account.
                            return (sample * stencilLayout->GetQPitch() + row) * stencilLayout->GetPitch() + column;
                        };
                        stencilExpected[at(DestX + x, DestY + y)] = stencilFrom[at(1 + x, 1 + y)];
                    } else {
                        std::copy_n(&depthFrom[sample][((1 + y) * Width + 1 + x) * depthBytes], depthBytes,
                                    &depthExpected[sample][((DestY + y) * Width + DestX + x) * depthBytes]);
                    }
                }
            }
            // In the stencil cases depthExpected is still the scrambled content, so this also
            // proves that copying stencil leaves depth alone.
            EXPECT_TRUE(SameBytes(target.Texels({.sample = sample}), depthExpected[sample])) << sample;
        }
        if (test.stencil) {
            Bytes stencilAfter(targetStencil.size);
            // The whole surface is compared, padding included, so a write outside the rectangle is
            // found even where no texel lies.
            gpu.Bus().ReadBytes(targetStencil.gpuAddress, stencilAfter);
            EXPECT_TRUE(SameBytes(stencilAfter, stencilExpected));
        }
    }
}

// A resolve, whole or of a region, is bracketed by the invalidation and then the flush that writes to the scratch page.
TEST_F(ResolveTest, SyncsBeforeAndAfterInvalidateFirst)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    const SourceRect rectangle{0, 0, 4, 4};
    // The modes cover the three ways a region goes: decompression, the maximum and the average.
    // Each must have the same pair of syncs around it.
    for (const uint32_t mode : {0u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, &rectangle,
                                                                  R8G8B8A8_UNORM, mode);
        });
        const std::vector<uint32_t> syncs = SyncsOf(executed);
        // Two separate pairs need at least four entries. Stopping here also keeps the step back of
        // two from the end within the vector.
        ASSERT_GE(syncs.size(), 4u);
        EXPECT_EQ(std::vector(syncs.end() - 2, syncs.end()), (std::vector<uint32_t>{0xC0C, 0x10105021}));
        // The search returns the first place where the pair occurs. The check above has found it
        // at the very end, so a first place that differs from it means that the pair was also
        // recorded earlier, before the draw.
        EXPECT_NE(std::ranges::search(syncs, std::vector<uint32_t>{0xC0C, 0x10105021}).begin(), syncs.end() - 2)
            << "and before";
        // The last sync is the flush of the closing pair, and its address has to be the device's
        // own scratch page, not one of the resources.
        const auto scratch = executed.All<PipelineSyncCommand>().back();
        EXPECT_EQ(scratch.Get(PipelineSyncCommand::Address), ObjectOf(device.Get()).Pools().postSyncPage.Address());
    }
}

// The kernel's flow stays uniform only in a whole resolve of a source without auxiliary data.
TEST_F(ResolveTest, OnlyAWholeResolveOfPlainSamplesHasUniformFlow)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    Resource& samples = *ObjectOrNull(source.Get());
    const SourceRect rectangle{0, 0, 8, 8};
    // Runs one resolve and returns the flag from the last pixel shader state in the list, the one
    // in effect for the kernel's draw. The region uses mode 3, an average like the whole resolve,
    // so the two calls differ in the rectangle and not in the operation.
    const auto uniform = [&](bool region) {
        Run([&](sim::CommandList& list) {
            if (region) {
                list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0,
                                                                      &rectangle, R8G8B8A8_UNORM, 3);
            } else {
                list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 0, source.Get(), 0, R8G8B8A8_UNORM);
            }
        });
        return executed.All<PixelShaderStateCommand>().back().Get(PixelShaderStateCommand::UniformFlow);
    };
    if (samples.auxFlags.Has(AuxFlag::Multisample)) {
        EXPECT_EQ(uniform(false), 0u);
    }
    const AuxFlags own = samples.auxFlags;
    // From here the source counts as plain samples, and the two remaining calls differ only in
    // whether a region is given: 1 without, 0 with.
    samples.auxFlags = {};
    EXPECT_EQ(uniform(false), 1u);
    EXPECT_EQ(uniform(true), 0u);
    samples.auxFlags = own;
}

// The samples of a depth layout are interleaved, those of a colour layout not; both keep the standard pattern. The
// source carries the resource's clear colour itself, the target none, and neither names a clear-value record, even
// where both sides have auxiliary data.
TEST_F(ResolveTest, SurfacesOfAResolveDescribeTheSamplesOfTheirLayouts)
{
    struct Case {
        DxgiFormat resource;
        Flags<ResourceFlag> flags;
        DxgiFormat format;
    };
    for (const Case& test : {Case{D24_UNORM_S8_UINT, ResourceFlag::AllowDepthStencil, R24_UNORM_X8_TYPELESS},
                             Case{R8G8B8A8_UNORM, ResourceFlag::AllowRenderTarget, R8G8B8A8_UNORM}}) {
        SCOPED_TRACE(static_cast<int>(test.format));
        const auto source = Multisampled(test.resource, 4, test.flags);
        const auto target = Multisampled(test.resource, 1, test.flags);
        Resource& from = *ObjectOrNull(source.Get());
        if (test.resource == R8G8B8A8_UNORM) {
            // Without auxiliary data on both sides, the missing clear-value address checked at the
            // end would prove nothing, so these conditions are required first.
            ASSERT_TRUE(from.auxFlags.Has(AuxFlag::Multisample));
            ASSERT_TRUE(ObjectOrNull(target.Get())->clearValueSurface.gpuAddress != 0) << "a fast-clearable target";
        }
        // Each channel gets a different value, so swapped channels are noticed. -1.0 and 3.5 lie
        // outside the range of a UNORM format, so a view that clamped the colour would fail as
        // well.
        from.clearValue.color = {0.25f, -1.0f, 3.5f, 1.0f};
        // Taken from the usage flags of the layout, since it is the layout that decides how
        // samples are stored. The next line ties the result back to the format of the case.
        const bool depth =
            from.RlaLayout().GetFlags()->usage.HasAny(RlaUsageFlag::Depth | RlaUsageFlag::SeparateStencil);
        EXPECT_EQ(depth, test.resource == D24_UNORM_S8_UINT);
        Resolve(target, source, test.format);
        const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
        // The mask keeps bit 6 and the lowest three bits. Depth gives 0x42 and colour 0x02, so the
        // two differ in bit 6 alone, which is set for interleaved samples.
        EXPECT_EQ(surfaces.at(1).dwords[4] & 0x47, depth ? 0x42u : 0x02u);
        for (uint32_t channel = 0; channel < 4; ++channel) {
            // Compared as bit patterns, since the state holds raw floats: 0.25 has to appear as
            // 0x3E800000 and -1.0 as 0xBF800000.
            EXPECT_EQ(surfaces.at(1).dwords[12 + channel], std::bit_cast<uint32_t>(from.clearValue.color[channel]));
            EXPECT_EQ(surfaces.at(0).dwords[12 + channel], 0u);
        }
        for (const SurfaceState& side : surfaces) {
            EXPECT_EQ(side.Get(SurfaceState::HasClearValueAddress), 0u);
        }
    }
}

// The source names its multisample data only where its flags say that it has some; the target names its own
// whenever it has any, compressed or not.
TEST_F(ResolveTest, EachSideNamesItsAuxiliaryData)
{
    const auto texture = [&](uint32_t samples) {
        return sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                     .width = 16,
                                     .height = 16,
                                     .sampleCount = samples,
                                     .flags = ResourceFlag::AllowRenderTarget});
    };
    const auto source = texture(4), target = texture(1);
    Resource& from = *ObjectOrNull(source.Get());
    const Resource& to = *ObjectOrNull(target.Get());
    ASSERT_TRUE(from.auxFlags.Has(AuxFlag::Multisample));
    ASSERT_TRUE(to.auxFlags.Has(AuxFlag::CompressedColor));
    // Checks the four fields that describe auxiliary data together. A null surface means that the
    // side must name none, and then address, pitch and array pitch all have to be zero along with
    // the mode.
    const auto expectAux = [](const SurfaceState& state, const ResourceSurface* aux, uint32_t mode) {
        EXPECT_EQ(state.Get(SurfaceState::AuxiliaryMode), mode);
        // The field leaves out the low 12 bits, so the expected address is rounded down to a 4 KiB
        // boundary: 0x12345 would be compared as 0x12000.
        EXPECT_EQ(state.Get(SurfaceState::AuxAddress), aux ? aux->gpuAddress & ~uint64_t{0xFFF} : 0);
        EXPECT_EQ(state.Get(SurfaceState::AuxPitchMinusOne), aux ? aux->rlaInfo->GetAuxPitch() - 1 : 0);
        EXPECT_EQ(state.Get(SurfaceState::AuxArrayPitch), aux ? aux->rlaInfo->GetAuxQPitch() : 0);
    };
    const AuxFlags own = from.auxFlags;
    // Only the source's flags change between the passes. The target is expected to be described in
    // the same way both times, while the source goes from mode 1 with its surface to mode 0 with
    // nothing.
    for (const bool withSamples : {true, false}) {
        SCOPED_TRACE(withSamples);
        from.auxFlags = withSamples ? own : AuxFlags{};
        Resolve(target, source, R8G8B8A8_UNORM);
        EXPECT_EQ(InternalDraws().at(0).kernel, withSamples ? 89u : 41u);
        const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
        expectAux(surfaces.at(0), &to.auxSurface, 5);
        expectAux(surfaces.at(1), withSamples ? &from.auxSurface : nullptr, withSamples ? 1 : 0);
    }
    from.auxFlags = own;
}

// Where the layout stores the samples in a physical layout, a depth side is that layout read as one sample, and the
// rectangle reaches to the end of its physical extents.
TEST_F(ResolveTest, DecompressionOfAPhysicalLayoutCopiesTheSamplesAsStored)
{
    sim::RlaProbe probe;
    // Switched on before any texture of the test is created, as the layouts are what it affects.
    // The check of QPitch below confirms that it took hold; with other layouts the row arithmetic
    // would not apply.
    probe.physicalLayouts = true;
    // Read as one sample, the four samples of 8 rows make a single image of 16 by 32. Physical row
    // 8 is the first row of sample 1.
    constexpr uint32_t Samples = 4, Width = 16, Height = 8, Rows = Samples * Height;
    const auto source = Multisampled(D32_FLOAT, Samples, ResourceFlag::AllowDepthStencil);
    const auto target = Multisampled(D32_FLOAT, Samples, ResourceFlag::AllowDepthStencil);
    ASSERT_EQ(ObjectOrNull(source.Get())->RlaLayout().GetQPitch(), Height) << "the samples lie one after the other";
    // The physical rows: those of sample 0, then those of sample 1, and so on.
    const auto stored = [&](const sim::Resource& texture) {
        Bytes rows;
        for (uint32_t sample = 0; sample < Samples; ++sample) {
            const Bytes texels = texture.Texels({.sample = sample});
            rows.insert(rows.end(), texels.begin(), texels.end());
        }
        return rows;
    };
    for (uint32_t sample = 0; sample < Samples; ++sample) {
        Scramble(source, {.sample = sample});
        Scramble(target, {.sample = sample});
    }
    const Bytes from = stored(source), before = stored(target);
    // The first rectangle gives only the starting corner, as its right and bottom edges are
    // replaced by the physical ones. The reversed one has its left edge beyond its right, and the
    // narrow one has both at 2, so each covers nothing.
    const SourceRect rectangle{1, 1, 4, 3}, reversed{4, 1, 1, 3}, narrow{2, 1, 2, 3};
    constexpr uint32_t DestX = 5, DestY = 4;
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, DestX, DestY, source.Get(), 0,
                                                              &rectangle, D32_FLOAT, 0);
        // Widening to the physical extents must not turn an empty rectangle into a copy.
        for (const SourceRect* empty : {&reversed, &narrow}) {
            list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, empty,
                                                                  D32_FLOAT, 0);
        }
    });
    // One sample, from (1, 1) to the end of the physical extents, in 32-bit elements.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, Width - 1, Rows - 1, 215}}));
    const SurfaceState& to = executed.draws.at(0).pixelTable.surfaces.at(0);
    const SurfaceState& read = executed.draws.at(0).pixelTable.surfaces.at(1);
    for (const SurfaceState* side : {&to, &read}) {
        EXPECT_EQ(side->Get(SurfaceState::WidthMinusOne), Width - 1);
        EXPECT_EQ(side->Get(SurfaceState::HeightMinusOne), Rows - 1);
    }
    Bytes expected = before;
    for (uint32_t y = DestY; y < Rows; ++y) {
        for (uint32_t x = DestX; x < Width; ++x) {
            // The target takes only the part that fits behind the offset (5, 4): 11 columns and 28
            // rows of the 15 by 31 drawn. Target (x, y) comes from source (x - 4, y - 3), and rows
            // run on across samples: row 8, the first of sample 1, receives row 5 of sample 0.
            std::copy_n(&from[((y - DestY + 1) * Width + x - DestX + 1) * 4], 4, &expected[(y * Width + x) * 4]);
        }
    }
    EXPECT_TRUE(SameBytes(stored(target), expected));

    // A colour source has no footprint, and its whole mip is widened all the same.
    const auto colour = Multisampled(R32_UINT, Samples, ResourceFlag::AllowRenderTarget);
    const auto colourTarget = Multisampled(R32_UINT, Samples, ResourceFlag::AllowRenderTarget);
    Run([&](sim::CommandList& list) {
        // No rectangle means the whole mip, so the draw covers all 16 columns and 32 physical rows
        // from the corner.
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(colourTarget.Get(), 0, 0, 0, colour.Get(), 0, nullptr,
                                                              R32_UINT, 0);
    });
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, Width, Rows, 215}}));

    // A later slice of an array with one mip is still that mip, the first, at its full physical extents.
    const sim::TextureDesc arrayed{.format = R32_UINT,
                                   .width = Width,
                                   .height = Height,
                                   .depthOrArraySize = 2,
                                   .sampleCount = Samples,
                                   .flags = ResourceFlag::AllowRenderTarget};
    const auto slices = sim::Texture(device, arrayed), sliceTarget = sim::Texture(device, arrayed);
    Run([&](sim::CommandList& list) {
        // With one mip, subresource 1 is the second slice. If it were taken for mip 1, the extents
        // would be halved and the draw would be smaller than 16 by 32.
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(sliceTarget.Get(), 1, 0, 0, slices.Get(), 1, nullptr,
                                                              R32_UINT, 0);
    });
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, Width, Rows, 215}}));
}

// A compressed side is marked as written in its own state record, in the resource's own format whatever the resolve
// format, and names that record; a side without auxiliary data is not marked.
TEST_F(ResolveTest, DecompressionMarksTheCompressedSide)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(
        device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 16, .flags = ResourceFlag::AllowRenderTarget});
    const Resource& compressed = *ObjectOrNull(target.Get());
    ASSERT_TRUE(compressed.auxFlags.Has(AuxFlag::CompressedColor));
    // The source has samples but no compressed colour, so exactly one marking write is expected
    // below and it must belong to the target.
    ASSERT_FALSE(ObjectOrNull(source.Get())->auxFlags.Has(AuxFlag::CompressedColor));
    const uint64_t record = compressed.clearValueSurface.gpuAddress;
    Run([&](sim::CommandList& list) {
        // The resolve format is the integer one while the texture was created as UNORM. That
        // difference is what lets the record's format, checked below, show which of the two was
        // used.
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, nullptr,
                                                              R8G8B8A8_UINT, 0);
    });
    std::vector<uint64_t> marked;
    for (const auto& write : executed.All<MemoryWriteImmCommand>()) {
        // Other immediate writes may be in the list, so only those that store 1 are collected.
        // Comparing the whole vector then demands a single mark, at the compressed field of the
        // target's record.
        if (write.Get(MemoryWriteImmCommand::Value) == 1) {
            marked.push_back(write.Get(MemoryWriteImmCommand::Address));
        }
    }
    EXPECT_EQ(marked, (std::vector<uint64_t>{TruncatedAddress(record + offsetof(AuxStateRecord, compressed))}));
    // Reads the record back from memory after the run: the write must have been executed and not
    // only recorded, and the description beside it has to stand there too.
    EXPECT_EQ(gpu.Bus().Read<AuxStateRecord>(record).compressed, 1u);
    EXPECT_EQ(SurfaceState{{gpu.Bus().Read<AuxStateRecord>(record).surfaceDescription}}.Get(SurfaceState::Format),
              static_cast<uint32_t>(SurfaceFormat::R8G8B8A8Unorm));
    const SurfaceState& state = executed.draws.at(0).pixelTable.surfaces.at(0);
    EXPECT_EQ(state.Get(SurfaceState::AuxiliaryMode), 5u);
    EXPECT_EQ(state.Get(SurfaceState::ClearValueAddress), TruncatedAddress(record));
}

// While antiAliasActive is set, the operation asked for no longer matters: the maximum, the
// decompression and the average all become a copy of sample 0. Mode 4 still draws nothing, and the
// region's offset and rectangle are still respected.
TEST_F(ResolveTest, WhileTheFilterReplacesSamplesResolvesAreCopies)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 16, .height = 8});
    std::array<Bytes, 4> samples;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        samples[sample] = Scramble(source, {.sample = sample});
    }
    const Bytes before = Scramble(target);
    const SourceRect rectangle{2, 2, 10, 6};
    std::atomic<bool>& replaced = ObjectOf(device.Get()).Filters().antiAliasActive;
    // The switch belongs to the device and is read through a reference, so it stays on for both
    // runs and is turned off once the last one has returned.
    replaced = true;
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 4, 1, source.Get(), 0, &rectangle,
                                                              R8G8B8A8_UNORM, 2);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, nullptr,
                                                              R8G8B8A8_UNORM, 4);
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, &rectangle,
                                                              R8G8B8A8_UNORM, 0);
    });
    // Sample 0 moves, as in a copy from a resource that has only one.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>(2, {11, 8, 4, 0xC7})));
    Bytes expected = before;
    for (uint32_t y = 2; y < 6; ++y) {
        std::copy_n(&samples[0][(y * 16 + 2) * 4], 8 * 4, &expected[((y - 1) * 16 + 4) * 4]);
    }
    // The copies overlap: the first covers columns 4 to 11 of rows 1 to 4, the second columns 0 to
    // 7 of rows 0 to 3. The second loop must therefore come after the first, as the later call
    // wins where both have written.
    for (uint32_t y = 2; y < 6; ++y) {
        std::copy_n(&samples[0][(y * 16 + 2) * 4], 8 * 4, &expected[((y - 2) * 16) * 4]);
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));

    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresource>(target.Get(), 0, source.Get(), 0, R8G8B8A8_UNORM);
    });
    replaced = false;
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, 16, 8, 0xC7}}));
    // The target has to equal sample 0 exactly. An average of four scrambled samples would not.
    EXPECT_TRUE(SameBytes(target.Texels(), samples[0]));
}

// Whatever a caller passes, a resolve reads within the mip of the source and writes within the mip of the destination
// that it names, or it is refused before anything is recorded, and the list goes on recording.
TEST_F(ResolveTest, PlacesAndSubresourcesBeyondEitherSideAreRefused)
{
    const auto source = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    const auto samples = Multisampled(R8G8B8A8_UNORM, 4, ResourceFlag::AllowRenderTarget);
    // With one sample there is nothing to resolve, so this source takes the route of a plain copy,
    // which needs the same bounds checks as the kernels. The entries that start with "copied" use
    // it.
    const auto single = Multisampled(R8G8B8A8_UNORM, 1, ResourceFlag::AllowRenderTarget);
    const auto target = Multisampled(R8G8B8A8_UNORM, 1, ResourceFlag::AllowRenderTarget);
    const auto buffer = sim::Buffer(device, 4096);
    std::array<Bytes, 4> from;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        from[sample] = Scramble(source, {.sample = sample});
    }
    // Nothing may be written to samples at all, as each call that names it is refused. Its last
    // sample is kept as evidence.
    const Bytes before = Scramble(target), samplesBefore = Scramble(samples, {.sample = 3});
    constexpr uint32_t Largest = ~0u;
    constexpr int32_t Widest = std::numeric_limits<int32_t>::max();
    constexpr SourceRect Half{0, 0, 8, 4};
    struct Region {
        const char* what;
        const sim::Resource* to;
        uint32_t toSubresource;
        uint32_t x, y;
        const sim::Resource* from;
        uint32_t fromSubresource;
        // An empty optional is turned into a null pointer in the call, which stands for the whole
        // source.
        std::optional<SourceRect> rectangle;
        // The maximum is the default, so an entry names a mode only where it needs another way
        // through the code.
        uint32_t mode = 2;
    };
    // The wrapping entries aim at checks done in 32 bits: x = 4294967292 plus a width of 8 wraps
    // to 4, which looks as if it fitted into 16 columns, and y = 4294967295 plus 4 wraps to 3. The
    // nearer ones miss by one, such as 9 + 8 = 17 columns or 5 + 4 = 9 rows.
    const Region regions[] = {
        {"a place whose right edge wraps", &target, 0, Largest - 3, 0, &source, 0, Half},
        {"a place whose bottom edge wraps", &target, 0, 0, Largest, &source, 0, Half},
        {"a place at the right edge", &target, 0, 16, 0, &source, 0, SourceRect{0, 0, 1, 1}},
        {"a place one texel too far right", &target, 0, 9, 0, &source, 0, Half},
        {"a place one row too low", &target, 0, 0, 5, &source, 0, Half},
        {"the whole source one texel in", &target, 0, 1, 0, &source, 0, std::nullopt, 3},
        {"a rectangle one texel wider than the source", &target, 0, 0, 0, &source, 0, SourceRect{0, 0, 17, 4}},
        {"a rectangle one row taller than the source", &target, 0, 0, 0, &source, 0, SourceRect{0, 0, 8, 9}},
        {"the widest rectangle", &target, 0, 0, 0, &source, 0, SourceRect{0, 0, Widest, Widest}},
        {"a source subresource one past the last", &target, 0, 0, 0, &source, 1, Half},
        {"the largest source subresource", &target, 0, 0, 0, &source, Largest, Half},
        {"a destination subresource one past the last", &target, 1, 0, 0, &source, 0, Half},
        {"the largest destination subresource", &target, Largest, 0, 0, &source, 0, Half},
        {"a buffer for the destination", &buffer, 0, 0, 0, &source, 0, Half},
        {"a buffer for the source", &target, 0, 0, 0, &buffer, 0, Half},
        {"decompressed to a place whose right edge wraps", &samples, 0, Largest - 3, 0, &source, 0, Half, 0},
        {"decompressed from a rectangle wider than the source", &samples, 0, 0, 0, &source, 0, SourceRect{0, 0, 17, 4},
         0},
        {"copied to a place whose right edge wraps", &target, 0, Largest - 3, 0, &single, 0, Half},
        {"copied from a rectangle wider than the source", &target, 0, 0, 0, &single, 0, SourceRect{0, 0, 17, 4}},
        {"copied from a subresource one past the last", &target, 0, 0, 0, &single, 1, Half},
    };
    // The whole resolve has no place or rectangle to get wrong, but it takes the same subresource
    // numbers and resources, so those cases are repeated for it.
    const struct {
        const char* what;
        const sim::Resource* to;
        uint32_t toSubresource;
        const sim::Resource* from;
        uint32_t fromSubresource;
    } wholes[] = {
        {"a destination subresource one past the last", &target, 1, &source, 0},
        {"the largest destination subresource", &target, Largest, &source, 0},
        {"a source subresource one past the last", &target, 0, &source, 1},
        {"the largest source subresource", &target, 0, &source, Largest},
        {"copied from a subresource one past the last", &target, 0, &single, 1},
        {"a buffer for the destination", &buffer, 0, &source, 0},
        {"a buffer for the source", &target, 0, &buffer, 0},
    };
    constexpr SourceRect Resolved{2, 2, 10, 6};
    // Refused and accepted calls share one list on purpose: the valid resolve comes last and has
    // to work after all the refusals before it.
    Run([&](sim::CommandList& list) {
        for (const Region& test : regions) {
            SCOPED_TRACE(test.what);
            const SourceRect* rectangle = test.rectangle ? &*test.rectangle : nullptr;
            EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresourceRegion>(
                          test.to->Get(), test.toSubresource, test.x, test.y, test.from->Get(), test.fromSubresource,
                          rectangle, R8G8B8A8_UNORM, test.mode),
                      E_INVALIDARG);
        }
        for (const auto& test : wholes) {
            SCOPED_TRACE(test.what);
            EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(
                          test.to->Get(), test.toSubresource, test.from->Get(), test.fromSubresource, R8G8B8A8_UNORM),
                      E_INVALIDARG);
        }
        // The largest place that the destination holds.
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 8, 4, source.Get(), 0, &Resolved,
                                                              R8G8B8A8_UNORM, 2);
    });
    EXPECT_EQ(executed.draws.size(), 1u);
    Bytes expected = before;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                std::byte most{};
                for (const Bytes& sample : from) {
                    // The rectangle starts at (2, 2) and the place is (8, 4), so the loop's x and
                    // y count from the corner of the area on both sides: (0, 0) reads source (2,
                    // 2) and writes target (8, 4).
                    most = std::max(most, sample[((y + 2) * 16 + x + 2) * 4 + channel]);
                }
                expected[((y + 4) * 16 + x + 8) * 4 + channel] = most;
            }
        }
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
    EXPECT_TRUE(SameBytes(samples.Texels({.sample = 3}), samplesBefore));
}

// Depth and stencil are planes of their own: the stencil's subresources follow the depth's, and no more.
TEST_F(ResolveTest, TheStencilPlaneHasSubresourcesOfItsOwn)
{
    const auto source = Multisampled(D24_UNORM_S8_UINT, 4, ResourceFlag::AllowDepthStencil);
    const auto target = Multisampled(D24_UNORM_S8_UINT, 1, ResourceFlag::AllowDepthStencil);
    const SourceRect rectangle{0, 0, 16, 8};
    // Uses the same subresource number on both sides, as their plane, mip and slice counts are
    // equal, and returns the result so that the caller can expect success or refusal.
    const auto resolve = [&](sim::CommandList& list, uint32_t subresource) {
        return list.Try<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), subresource, 0, 0, source.Get(),
                                                                    subresource, &rectangle, X24_TYPELESS_G8_UINT, 1);
    };
    Run([&](sim::CommandList& list) {
        // The texture has one mip and one slice, so depth takes subresource 0 and stencil 1.
        // Subresource 2 would be the first of a third plane, which does not exist.
        EXPECT_EQ(resolve(list, 1), S_OK);
        EXPECT_EQ(resolve(list, 2), E_INVALIDARG);
    });
    EXPECT_EQ(executed.draws.size(), 1u);
}

// Both sides are read and written in elements of the resolve format. A format wider than the elements that their
// layouts hold is refused before anything is recorded, so that nothing past the destination's rows is written, and the
// list goes on recording.
TEST_F(ResolveTest, AFormatWiderThanTheElementsOfEitherSideIsRefused)
{
    constexpr uint32_t Width = 256, Height = 64;
    const auto texture = [&](uint32_t samples, DxgiFormat format = R8G8B8A8_UNORM) {
        return sim::TextureDesc{.format = format,
                                .width = Width,
                                .height = Height,
                                .sampleCount = samples,
                                .flags = ResourceFlag::AllowRenderTarget};
    };
    const auto source = sim::Texture(device, texture(4));
    const auto wideSource = sim::Texture(device, texture(4, R32G32B32A32_UINT));
    // Each destination lies at the start of a larger buffer, whose bytes behind it belong to nobody else.
    const Bytes background = Noise(4 * Width * Height * 4 * 2, 31);
    const auto heap = sim::Buffer(device, background);
    const auto samplesHeap = sim::Buffer(device, background);
    // Placed at offset 0, so the size of the layout is also the offset in the buffer at which the
    // untouched bytes begin.
    const auto target = sim::Resource::Placed(heap, 0, texture(1));
    const auto samples = sim::Resource::Placed(samplesHeap, 0, texture(4));
    for (uint32_t sample = 0; sample < 4; ++sample) {
        Scramble(source, {.sample = sample});
    }
    const SourceRect whole{0, 0, Width, Height};
    // In 128-bit elements a row of 256 texels would take 4096 bytes where the destination's rows
    // hold 1024. In the last two cases the source does hold elements of the resolve format, so the
    // destination alone is the reason for the refusal.
    const struct {
        const char* what;
        const sim::Resource* to;
        const sim::Resource* from;
        DxgiFormat format;
        uint32_t mode;
    } cases[] = {
        {"the maximum in 128-bit elements", &target, &source, R32G32B32A32_UINT, 2},
        {"the average in 128-bit elements", &target, &source, R32G32B32A32_FLOAT, 3},
        {"decompressed in 64-bit elements", &samples, &source, R16G16B16A16_UINT, 0},
        {"the maximum from a wider source", &target, &wideSource, R32G32B32A32_UINT, 2},
        {"decompressed from a wider source", &samples, &wideSource, R32G32B32A32_UINT, 0},
    };
    Run([&](sim::CommandList& list) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.what);
            EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresourceRegion>(test.to->Get(), 0, 0, 0, test.from->Get(), 0,
                                                                           &whole, test.format, test.mode),
                      E_INVALIDARG);
        }
        EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresource>(target.Get(), 0, source.Get(), 0, R32G32B32A32_FLOAT),
                  E_INVALIDARG);
        // The resource's own format resolves.
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 0, 0, source.Get(), 0, &whole,
                                                              R8G8B8A8_UNORM, 2);
    });
    EXPECT_EQ(executed.draws.size(), 1u);
    // Each buffer is paired with the texture that lies in it. Both are checked, since the
    // decompression cases aim at samples and the others at target.
    for (const auto& [memory, placed] : {std::pair{&heap, &target}, {&samplesHeap, &samples}}) {
        const uint64_t size = ObjectOf(placed->Get()).RlaLayout().GetSize(RlaSizeKind::Total);
        // Makes sure that there are bytes left behind the texture. Otherwise the comparison of an
        // empty range would succeed and prove nothing.
        ASSERT_LT(size, background.size());
        const Bytes after = memory->Bytes();
        EXPECT_TRUE(std::equal(after.begin() + static_cast<ptrdiff_t>(size), after.end(),
                               background.begin() + static_cast<ptrdiff_t>(size)))
            << "nothing past the destination is written";
    }
}

// Runs the copying cases once for each path of the command list. These resolves use no resolve
// kernel, so the path chosen for the list's copies applies to them.
class ResolveOnBothPathsTest : public OnBothPaths<ResolveTest> {
protected:
    /// A copy is drawn, or launched on a list that prefers the GPGPU pipeline, as any other copy of the list.
    void ExpectCopiedOnTheListsPath() const
    {
        // Exactly one of the two records may be filled: with Drawn() true there are draws and no
        // launches, otherwise launches and no draws. Checking both sides also catches a copy that
        // was done twice.
        EXPECT_EQ(executed.draws.empty(), !Drawn());
        EXPECT_EQ(executed.launches.empty(), Drawn());
    }
};
// Instantiates the suite for both values of its parameter; the TEST_P cases below do not run
// without it.
VELNA_ON_BOTH_PATHS(ResolveOnBothPathsTest);

// R32_UINT with several samples is refused by a whole resolve, as it cannot be averaged. With one
// sample no average is needed, so the same format has to go through as a copy.
TEST_P(ResolveOnBothPathsTest, SingleSampleSourceIsCopied)
{
    const auto source = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const Bytes data = Scramble(source);
    Resolve(target, source, R32_UINT);
    ExpectCopiedOnTheListsPath();
    EXPECT_TRUE(SameBytes(target.Texels(), data));
}

// The region call with a single sample becomes a copy of the rectangle, and the texels around it
// must keep their scrambled values.
TEST_P(ResolveOnBothPathsTest, RegionOfOneSampleIsCopied)
{
    const auto source = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const auto target = sim::Texture(device, {.format = R32_UINT, .width = 16, .height = 8});
    const Bytes data = Scramble(source), before = Scramble(target);
    const SourceRect rectangle{0, 0, 3, 2};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ResourceResolveSubresourceRegion>(target.Get(), 0, 5, 5, source.Get(), 0, &rectangle,
                                                              R32_UINT, 0);
    });
    Bytes expected = before;
    for (uint32_t y = 0; y < 2; ++y) {
        // A row of the rectangle is 3 texels of four bytes, hence 12. Row 0 goes to row 5, column
        // 5, at byte (5 * 16 + 5) * 4 = 340.
        std::copy_n(&data[y * 16 * 4], 12, &expected[((y + 5) * 16 + 5) * 4]);
    }
    ExpectCopiedOnTheListsPath();
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

} // namespace
} // namespace NUVRA
