/*
 * Writes views of small resources into one-descriptor heaps and checks which of them are accepted.
 * Each test builds its views with lambdas, lists them beside the expected verdict and hands the
 * table to the fixture's Check, which puts garbage in the descriptor, writes the view and then
 * asks the test's own predicate whether the descriptor is null. Many of the refused rows lie one
 * step past a limit or use numbers so large that a sum or product wraps round to something that
 * would fit. The rows share the single descriptor of their heap, so a predicate speaks only of the
 * row written last.
 */
#include "resources/target_descriptors.h"
#include "tests/resources/view_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;
using enum ResourceFlag;
using enum ViewDimension;

// As a count it can ask for all that is left. As a first index or a mip it lies far past the end,
// and adding 2 to it in 32 bits wraps to 1.
constexpr uint32_t All = ~0u;

/// Views whose ranges lie at the edge of their resources or past it. One past is refused through the device's error
/// callback and leaves the view of nothing where garbage was; the edge itself is a view like any other.
class ViewBoundsTest : public ResourceTest {
protected:
    template <class Args>
    HRESULT Create(const sim::DescriptorHeap& heap, const Args& view) const
    {
        // The garbage is not a null descriptor, so a refused view passes the null check only if
        // the refusal really wrote one.
        std::ranges::fill_n(heap.Cpu(), 184, std::byte{0xEE});
        return sim::ResultOf([&] { heap.Write(0, view); });
    }

    /// Checks that each view is refused and nulled, or kept.
    template <class Args>
    void Check(const sim::DescriptorHeap& heap, std::initializer_list<std::pair<Args, bool>> cases,
               const std::function<bool()>& isNull)
    {
        int row = 0;
        for (const auto& [view, fits] : cases) {
            SCOPED_TRACE(testing::Message() << "row " << row++);
            // Has to come before isNull, which looks at the descriptor that this call writes. For
            // a view that fits, only the result and the descriptor not being null are checked, not
            // its contents.
            EXPECT_EQ(Create(heap, view), fits ? S_OK : E_INVALIDARG);
            EXPECT_EQ(isNull(), !fits);
        }
    }

    /// A sampled view of nothing still flags a format that the sampler does not list.
    bool SurfaceIsNull() const
    {
        // Works on a copy and clears bit 15 of its second dword alone. All sixteen dwords are
        // compared, so garbage left in any of them shows.
        SurfaceDwords dwords = Load<SurfaceDwords>(views.Cpu());
        dwords[1] &= ~0x8000u;
        return dwords == NullDwords;
    }

    // 4096 bytes make 1024 elements of 4 bytes, 256 of 16 bytes, or 341 whole ones of 12 bytes;
    // the rows probe these limits.
    const sim::Resource buffer = sim::Buffer(device, 4096);
    // Twice as long as the viewed buffer, so that a counter offset measured against the wrong one
    // of the two would be noticed.
    const sim::Resource counter = sim::Buffer(device, 8192);
    // Six slices are exactly one cube, and the last mip is 2.
    const sim::Resource array = sim::Texture(
        device, {.format = R8G8B8A8_UNORM, .depthOrArraySize = 6, .mipLevels = 3, .flags = AllowRenderTarget});
    const sim::Resource single = sim::Texture(device, {.format = R8G8B8A8_UNORM, .flags = AllowRenderTarget});
    // The depth halves with each mip: 8, 4 and 2 slices for mips 0, 1 and 2.
    const sim::Resource volume = sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                                       .depthOrArraySize = 8,
                                                       .mipLevels = 3,
                                                       .flags = UnorderedAccess | AllowRenderTarget,
                                                       .dimension = ResourceDimension::Texture3D});
    const sim::Resource depth =
        sim::Texture(device, {.format = D32_FLOAT, .depthOrArraySize = 2, .mipLevels = 2, .flags = AllowDepthStencil});
    sim::DescriptorHeap views{device, DescriptorHeapType::CbvSrvUav, 1};
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 1};
    sim::DescriptorHeap depths{device, DescriptorHeapType::Dsv, 1};
};

TEST_F(ViewBoundsTest, UnorderedAccessViewsStayWithinTheirBufferOrTexture)
{
    using Uav = UnorderedAccessViewArgs;
    const auto raw = [&](uint64_t first, uint32_t count) {
        return Uav{buffer, R32_TYPELESS, Buffer, {.buffer = {{}, first, count, 0, 0, BufferViewFlag::Raw}}};
    };
    const auto structured = [&](uint64_t first, uint32_t count, uint32_t stride) {
        return Uav{buffer, UNKNOWN, Buffer, {.buffer = {{}, first, count, stride, 0, {}}}};
    };
    // UNKNOWN with no stride has its limit at 256 elements, as elements of 16 bytes would.
    const auto typed = [&](DxgiFormat format, uint64_t first, uint32_t count) {
        return Uav{buffer, format, Buffer, {.buffer = {{}, first, count, 0, 0, {}}}};
    };
    // Starts from a view of the whole buffer, which fits, so that the counter offset alone decides
    // the verdict.
    const auto counted = [&](uint64_t offset) {
        Uav view = raw(0, 1024);
        view.buffer.counter = counter;
        view.buffer.counterOffset = offset;
        return view;
    };
    const auto texture = [&](const sim::Resource& resource, ViewDimension dimension, MipSlices slices) {
        return Uav{resource, R8G8B8A8_UNORM, dimension, {.texture = {slices, 0}}};
    };
    // raw(1020, 4) ends at byte 4096, the end itself. An empty view must still start inside: 1023
    // passes, 1024 does not. In 64 bits ~0 + 2 wraps to 1, and (1 << 62) * 4 wraps to 0.
    // structured(340, 1, 12) ends at byte 4092, the next one at 4104. The counter takes 4 bytes,
    // so 8188 is its last offset. Mip 1 of the volume has 4 slices, hence 3 passes and 4 fails.
    // The last two rows pair a resource with a view of the other kind.
    Check<Uav>(views,
               {
                   {raw(1020, 4), true},
                   {raw(1021, 4), false},
                   {raw(1023, 0), true},
                   {raw(1024, 0), false},
                   {raw(~0ull, 2), false},
                   {raw(1ull << 62, 4), false},
                   {raw(0, All), false},
                   {structured(340, 1, 12), true},
                   {structured(341, 1, 12), false},
                   {structured(0, 1, All), false},
                   {structured(1ull << 62, 1, 16), false},
                   {typed(R32_UINT, 1023, 1), true},
                   {typed(R32_UINT, 1023, 2), false},
                   {typed(UNKNOWN, 255, 1), true},
                   {typed(UNKNOWN, 256, 1), false},
                   {counted(8188), true},
                   {counted(8189), false},
                   {counted(~0ull), false},
                   {texture(array, Texture2D, {2, 5, 1}), true},
                   {texture(array, Texture2D, {3, 0, 1}), false},
                   {texture(array, Texture2D, {0, 6, 1}), false},
                   {texture(array, Texture2D, {0, 0, 7}), false},
                   {texture(array, Texture2D, {0, 0, 0}), false},
                   {texture(array, Texture2D, {0, All, 2}), false},
                   {texture(array, Texture1D, {0, 1, All}), false},
                   {texture(volume, Texture3D, {1, 3, 1}), true},
                   {texture(volume, Texture3D, {1, 0, All}), true},
                   {texture(volume, Texture3D, {1, 4, 1}), false},
                   {texture(volume, Texture3D, {1, 0, 5}), false},
                   {texture(volume, Texture3D, {All, 0, 1}), false},
                   {texture(buffer, Texture2D, {0, 0, 1}), false},
                   {Uav{array, R32_TYPELESS, Buffer, {.buffer = {{}, 0, 1, 0, 0, BufferViewFlag::Raw}}}, false},
               },
               [&] { return SurfaceIsNull(); });
}

TEST_F(ViewBoundsTest, ShaderResourceViewsReadOnlyWhatTheirResourceHas)
{
    using Srv = ShaderResourceViewArgs;
    const auto raw = [&](uint64_t first, uint32_t count) {
        return Srv{buffer, R32_TYPELESS, Buffer, IdentityMapping, {.buffer = {first, count, 0, BufferViewFlag::Raw}}};
    };
    // Takes the mips before the slices, while the view's own members have the first slice between
    // the first mip and the mip count.
    const auto planar = [&](uint32_t mip, uint32_t mips, uint32_t first, uint32_t size) {
        return Srv{array, R8G8B8A8_UNORM, Texture2D, IdentityMapping, {.texture2D = {mip, first, mips, size, 0, 0}}};
    };
    // The first face counts single slices, but the size counts whole cubes of six.
    const auto cube = [&](uint32_t firstFace, uint32_t cubes) {
        return Srv{array, R8G8B8A8_UNORM, TextureCube, IdentityMapping, {.cube = {0, 1, firstFace, cubes, 0}}};
    };
    // planar(1, 3, 0, 1) asks for mips 1 to 3 where 2 is the last. One cube from face 1 would end
    // at face 7 of 6. 0x40000000 cubes have 0x1'8000'0000 faces, more than 32 bits hold. The
    // volume's mip All plus one mip wraps to 0.
    Check<Srv>(views,
               {
                   {raw(1023, 1), true},
                   {raw(1023, 2), false},
                   {raw(~0ull, 1), false},
                   {planar(2, 1, 5, 1), true},
                   {planar(0, All, 0, 6), true},
                   {planar(1, 3, 0, 1), false},
                   {planar(3, 1, 0, 1), false},
                   {planar(0, 0, 0, 1), false},
                   {planar(0, 1, 6, 1), false},
                   {planar(0, 1, 1, All), false},
                   {cube(0, 1), true},
                   {cube(0, 2), false},
                   {cube(1, 1), false},
                   {cube(0, 0x40000000), false},
                   {Srv{volume, R8G8B8A8_UNORM, Texture3D, IdentityMapping, {.texture3D = {2, 1, 0}}}, true},
                   {Srv{volume, R8G8B8A8_UNORM, Texture3D, IdentityMapping, {.texture3D = {All, 1, 0}}}, false},
               },
               [&] { return SurfaceIsNull(); });
}

TEST_F(ViewBoundsTest, TargetsAndDepthViewsStayWithinTheirResource)
{
    using Rtv = RenderTargetViewArgs;
    const auto slices = [&](const sim::Resource& resource, ViewDimension dimension, MipSlices range) {
        return Rtv{resource, R8G8B8A8_UNORM, dimension, {.texture = {range, 0}}};
    };
    const auto elements = [&](uint64_t first, uint32_t count) {
        return Rtv{buffer, R8G8B8A8_UNORM, Buffer, {.buffer = {first, count}}};
    };
    // The 4-byte format gives 1024 elements again. 0xFFFFFFFE + 3 wraps to 1, which would pass for
    // a range that ends inside. Here a cube's range is given in faces, so six from 0 fit and six
    // from 1 do not. Mip 2 of the volume has 8 >> 2 = 2 slices, which makes slice 1 the last.
    Check<Rtv>(targets,
               {
                   {elements(1023, 1), true},
                   {elements(1023, 2), false},
                   {elements(1024, 0), false},
                   {elements(~0ull, 1), false},
                   {slices(single, Texture2D, {0, 0, 1}), true},
                   {slices(single, Texture2D, {0, 0, 100}), false},
                   {slices(array, Texture2D, {0, 0xFFFFFFFE, 3}), false},
                   {slices(array, Texture1D, {3, 0, 1}), false},
                   {slices(array, TextureCube, {0, 0, 6}), true},
                   {slices(array, TextureCube, {0, 1, 6}), false},
                   {slices(volume, Texture3D, {2, 1, 1}), true},
                   {slices(volume, Texture3D, {2, 2, 1}), false},
               },
               [&] { return RtvDescriptor::At(targets.Cpu()).surface == SurfaceState::Null(); });

    using Dsv = DepthStencilViewArgs;
    const auto depthSlices = [&](ViewDimension dimension, MipSlices range) {
        return Dsv{.resource = depth, .format = D32_FLOAT, .dimension = dimension, .slices = range};
    };
    // With two slices and two mips, index 1 is the last of both. All + 2 wraps to 1, and a range
    // of no slices is refused as well.
    Check<Dsv>(depths,
               {
                   {depthSlices(Texture2D, {1, 1, 1}), true},
                   {depthSlices(Texture2D, {0, 2, 1}), false},
                   {depthSlices(Texture2D, {0, 0, 3}), false},
                   {depthSlices(Texture2D, {2, 0, 1}), false},
                   {depthSlices(Texture1D, {0, All, 2}), false},
                   {depthSlices(TextureCube, {0, 0, 0}), false},
               },
               [&] { return DsvDescriptor::At(depths.Cpu()).resource == nullptr; });
}

} // namespace
} // namespace NUVRA
