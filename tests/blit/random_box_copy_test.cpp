/*
 * Copies random boxes between textures and buffer footprints on a simulated device, and compares
 * the outcome byte for byte with the same copy made on plain arrays. MakeSide builds a destination
 * and a source whose elements are equally large; CopyOneBox picks a box that fits both, runs the
 * copy, repeats it on the destination's model and compares the whole destination. Sizes and
 * positions are counted in elements, which are blocks for the block formats, and become texels
 * only in descriptions, footprints, boxes and points. All choices come from one generator, so a
 * round depends on the rounds before it.
 */
#include "tests/support/blit_fixture.h"

#include <random>

namespace NUVRA {
namespace {

using enum DxgiFormat;

// `bytes` is the size of one element, which is a texel or a whole block of blockWidth by
// blockHeight texels. BC1_UNORM holds 4 by 4 texels in 8 bytes, so it pairs with R32G32_UINT,
// which holds one.
struct Format {
    DxgiFormat format;
    uint32_t bytes;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    Flags<ResourceFlag> possibleFlags;
};

constexpr auto Target = ResourceFlag::AllowRenderTarget;

/// Any two formats with elements of one size can be copied between.
constexpr Format Formats[] = {
    {R8_UNORM, 1},
    {A8_UNORM, 1, 1, 1, Target},
    {R16_FLOAT, 2},
    {R8G8_SINT, 2, 1, 1, Target},
    {R16_TYPELESS, 2, 1, 1, ResourceFlag::AllowDepthStencil},
    {R8G8B8A8_UNORM_SRGB, 4, 1, 1, Target},
    {R11G11B10_FLOAT, 4, 1, 1, Target},
    {R9G9B9E5_SHAREDEXP, 4},
    {YUY2, 4, 2, 1},
    {R16G16B16A16_SNORM, 8, 1, 1, Target},
    {R32G32_UINT, 8, 1, 1, Target},
    {BC1_UNORM, 8, 4, 4},
    {R32G32B32_FLOAT, 12},
    {R32G32B32A32_FLOAT, 16, 1, 1, Target},
    {BC7_UNORM, 16, 4, 4},
};

/// Elements on three axes, and the bytes that hold them.
struct Image {
    size_t Offset(sim::Point at) const { return start + at[2] * slicePitch + at[1] * rowPitch + at[0] * format.bytes; }

    Format format;
    sim::Point size;
    size_t start;
    size_t rowPitch;
    size_t slicePitch;
    Bytes bytes;
};

/// A texture or a footprint, with a model of all its contents.
struct Side {
    sim::Resource resource;
    std::optional<CopyFootprint> footprint;
    std::vector<sim::Subresource> subresources;
    // A texture has one image per subresource, in the order of `subresources`. A footprint has a
    // single image and leaves `subresources` empty.
    std::vector<Image> images;
    uint32_t chosen = 0;

    Image& Chosen() { return images[chosen]; }
    sim::TextureLocation Location() const
    {
        return footprint ? sim::TextureLocation(resource, images[0].start, *footprint)
                         : sim::TextureLocation(resource, chosen);
    }
};

class RandomBoxCopyTest : public BlitTest {
protected:
    uint32_t Below(size_t limit) { return static_cast<uint32_t>(random_() % limit); }

    /// Often a multiple of 4 or 16, so that wide elements are chosen too.
    uint32_t Rounded(uint32_t value) { return value - value % granularity_; }

    Side MakeFootprint(const Format& format, ResourceDimension dimension)
    {
        Image image{format, RandomSize(dimension), Below(4) == 0 ? 4 * Below(100) : 512 * Below(3)};
        // Rows start at multiples of 256 bytes from `start`: 70 elements of 4 bytes take 280 and
        // get a pitch of 512.
        image.rowPitch = (image.size[0] * format.bytes + 255) / 256 * 256;
        image.slicePitch = image.rowPitch * (image.size[1] + Below(2));
        // The 64 bytes behind the last slice, the row padding and the bytes before `start` belong
        // to the model too, so a copy that strays into them is noticed.
        image.bytes = Noise(image.Offset({0, 0, image.size[2]}) + 64, Below(1000) + 1);
        return {.resource = sim::Buffer(device, image.bytes),
                .footprint =
                    CopyFootprint{format.format, image.size[0] * format.blockWidth, image.size[1] * format.blockHeight,
                                  image.size[2], uint32_t(image.rowPitch), uint32_t(image.slicePitch)},
                .images = {image}};
    }

    Side MakeTexture(const Format& format, ResourceDimension dimension)
    {
        const sim::Point size = RandomSize(dimension);
        const bool isVolume = dimension == ResourceDimension::Texture3D;
        const uint32_t slices = isVolume ? 1 : 1 + Below(3);
        sim::TextureDesc desc{format.format, size[0] * format.blockWidth, size[1] * format.blockHeight,
                              uint16_t(size[2] * slices), uint16_t(1 + Below(std::bit_width(size[0])))};
        desc.dimension = dimension;
        if (dimension == ResourceDimension::Texture2D && Below(2) == 0) {
            desc.flags = format.possibleFlags;
        }

        Side side{sim::Texture(device, desc)};
        for (uint32_t index = 0; index < slices * desc.mipLevels; ++index) {
            const sim::Subresource at{index % desc.mipLevels, index / desc.mipLevels};
            // Shrinks in texels and then rounds up to whole blocks: 5 blocks of 4 are 20 texels,
            // which at mip 2 are 5 and need 2 blocks. Shifting the block count itself would give
            // 1.
            const auto ofMip = [&](uint32_t blocks, uint32_t block) {
                return (std::max(blocks * block >> at.mip, 1u) + block - 1) / block;
            };
            const sim::Point mip{ofMip(size[0], format.blockWidth), ofMip(size[1], format.blockHeight),
                                 ofMip(size[2], 1)};
            const size_t rowBytes = size_t{mip[0]} * format.bytes;
            side.subresources.push_back(at);
            side.images.push_back({format, mip, 0, rowBytes, rowBytes * mip[1], Scramble(side.resource, at)});
        }
        side.chosen = Below(side.images.size());
        return side;
    }

    Side MakeSide(uint32_t elementBytes, ResourceDimension dimension)
    {
        const Format* format;
        // The loop ends because elementBytes comes from the same table, and both sizes that have 4
        // by 4 blocks also have a format one row high for 1D.
        do {
            format = &Formats[Below(std::size(Formats))];
        } while (format->bytes != elementBytes ||
                 (dimension == ResourceDimension::Texture1D && format->blockHeight > 1));
        return Below(4) == 0 ? MakeFootprint(*format, dimension) : MakeTexture(*format, dimension);
    }

    void CopyOneBox()
    {
        // Has to be set before the sides are made, since RandomSize reads it.
        granularity_ = std::array{1u, 4u, 16u}[Below(3)];
        const uint32_t elementBytes = Formats[Below(std::size(Formats))].bytes;
        const auto dimension = std::array{ResourceDimension::Texture1D, ResourceDimension::Texture2D,
                                          ResourceDimension::Texture2D, ResourceDimension::Texture3D}[Below(4)];
        Side destination = MakeSide(elementBytes, dimension), source = MakeSide(elementBytes, dimension);
        Image &to = destination.Chosen(), &from = source.Chosen();

        sim::Point extent, target, origin;
        for (size_t axis = 0; axis < extent.size(); ++axis) {
            // The extent is at least 1: where rounding gives 0, the unrounded value stays.
            // Rounding a start down cannot push the box over the end: with 40 elements, extent 16
            // and granularity 16, a draw of 24 becomes 16, and the box ends at 32.
            const uint32_t any = 1 + Below(std::min(to.size[axis], from.size[axis]));
            extent[axis] = Rounded(any) != 0 ? Rounded(any) : any;
            target[axis] = Rounded(Below(to.size[axis] - extent[axis] + 1));
            origin[axis] = Rounded(Below(from.size[axis] - extent[axis] + 1));
        }
        // The box is in texels of the source and the point in texels of the destination, so each
        // is scaled by its own block size.
        const uint32_t width = from.format.blockWidth, height = from.format.blockHeight;
        const Box box{origin[0] * width,
                      origin[1] * height,
                      origin[2],
                      (origin[0] + extent[0]) * width,
                      (origin[1] + extent[1]) * height,
                      origin[2] + extent[2]};
        const sim::Point point{target[0] * to.format.blockWidth, target[1] * to.format.blockHeight, target[2]};
        Run([&](auto& list) {
            // An extent equal to the source leaves 0 as the only origin, so leaving the box out
            // means the same copy.
            sim::CopyTextureRegion(list, destination.Location(), point, source.Location(),
                                   extent == from.size ? std::nullopt : std::optional(box));
        });

        for (uint32_t z = 0; z < extent[2]; ++z) {
            for (uint32_t y = 0; y < extent[1]; ++y) {
                std::copy_n(&from.bytes[from.Offset({origin[0], origin[1] + y, origin[2] + z})],
                            extent[0] * elementBytes, &to.bytes[to.Offset({target[0], target[1] + y, target[2] + z})]);
            }
        }
        // Compares the subresources that were not chosen as well, which must keep their contents.
        for (size_t i = 0; i < destination.images.size(); ++i) {
            const sim::Resource& resource = destination.resource;
            ASSERT_TRUE(
                SameBytes(destination.footprint ? resource.Bytes() : resource.Texels(destination.subresources[i]),
                          destination.images[i].bytes))
                << "subresource " << i << ", format " << int(from.format.format) << " to " << int(to.format.format);
        }
    }

private:
    sim::Point RandomSize(ResourceDimension dimension)
    {
        return {Rounded(Below(70)) + granularity_, dimension == ResourceDimension::Texture1D ? 1 : 1 + Below(40),
                dimension == ResourceDimension::Texture3D ? 1 + Below(6) : 1};
    }

    // The fixed seed repeats the same rounds on each run, so a failing round number can be
    // reproduced by running the rounds up to it.
    std::mt19937 random_{20240611};
    uint32_t granularity_ = 1;
};

using RandomBoxCopyOnBothPathsTest = OnBothPaths<RandomBoxCopyTest>;
VELNA_ON_BOTH_PATHS(RandomBoxCopyOnBothPathsTest);

TEST_P(RandomBoxCopyOnBothPathsTest, MatchesAPlainModel)
{
    for (int round = 0; round < 1000 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        CopyOneBox();
    }
}

} // namespace
} // namespace NUVRA
