/*
 * Pins down, bit for bit, the descriptors that writing render-target and depth-stencil views
 * leaves in a simulated heap. A test builds a simulated resource, adjusts the driver's own
 * Resource through Inside where a case needs it, writes the view and compares packed dwords and
 * trailing fields with literals. The write computes the descriptor from the resource's state at
 * that moment, so layout answers, flags and protection must be set before it. Sizes and slice
 * counts are packed less one, which explains most of the odd-looking constants.
 */
#include "resources/target_descriptors.h"
#include "tests/resources/view_fixture.h"
#include "tests/support/raw_record.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;
using enum ResourceFlag;

// Each Written overload reuses one fixed slot, so a second call overwrites the heap bytes of the
// first. The descriptor comes back by value.
class TargetViewTest : public ResourceTest {
protected:
    // The second descriptor of a render-target heap is misaligned.
    RtvDescriptor Written(const RenderTargetViewArgs& view) { return RtvDescriptor::At(targets.Write(1, view)); }
    DsvDescriptor Written(const DepthStencilViewArgs& view) { return DsvDescriptor::At(depths.Write(0, view)); }

    // Three slots give the one under test a neighbour on either side.
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 3};
    sim::DescriptorHeap depths{device, DescriptorHeapType::Dsv, 1};
};

TEST_F(TargetViewTest, ARenderTargetTakesExactlyItsBytes)
{
    const sim::Resource texture = sim::Texture(device, {.depthOrArraySize = 6, .flags = AllowRenderTarget});
    const Resource& inside = Inside(texture);
    // Cpu(3) is one past the last slot, so the whole heap is filled. A byte that the write leaves
    // alone still reads 0xEE afterwards.
    std::ranges::fill(targets.Cpu(), targets.Cpu(3), std::byte{0xEE});
    const std::byte* stored = targets.Write(1, sim::TextureRtv(texture));

    const uint64_t address = texture.GpuAddress();
    const uint64_t aux = inside.auxSurface.gpuAddress;
    const uint64_t clear = inside.clearValueSurface.gpuAddress;
    // 0x003F003F is height and width less one, 64 by 64. The six slices appear as 5 twice, at bit
    // 21 of dword 3 and at bit 7 of dword 4, and 255 is the 256-byte pitch less one.
    EXPECT_EQ(Load<SurfaceDwords>(stored),
              (SurfaceDwords{0x331D7000, PolicyDword(51) | 16, 0x003F003F, 5 << 21 | 255, 5 << 7, 0, 16 << 16 | 5,
                             0x09770000, Low32(address), High32(address), Low32(aux) | 1 << 10, High32(aux),
                             Low32(clear), High32(clear)}));
    EXPECT_EQ(Load<uint64_t>(stored + 64), clear);
    EXPECT_EQ(Load<Resource*>(stored + 72), &inside);
    // Two flag bytes, both set for this view, end the descriptor; the 0xEE after them shows that
    // the write stops at offset 82.
    EXPECT_THAT((Load<std::array<uint8_t, 3>>(stored + 80)), ElementsAre(1, 1, 0xEE));
}

TEST_F(TargetViewTest, EachDimensionGetsItsOwnFields)
{
    const sim::Resource texture =
        sim::Texture(device, {.depthOrArraySize = 6, .mipLevels = 2, .flags = AllowRenderTarget});
    // The layout's answers are replaced before any view is written, because the expected dwords
    // depend on them.
    UnusualLayout layout(Inside(texture).RlaLayout());
    layout.AnswerCodes();

    struct Case {
        ViewDimension dimension;
        MipSlices slices;
        uint32_t dw0, dw3, dw4, dw5;
        bool whole, aux;
    };
    using enum ViewDimension;
    // The slices read mip, first slice, count. The cube's {0, 3, 2} gives dword 4 as 3 << 18 | 1
    // << 7 = 0xC0080, and its dword 3 also holds 1 at bit 21. The volume asks for 2 slices, yet
    // its dword 3 keeps 5 there, from all six. The 1D view counts as whole although the texture
    // has a second mip, unlike the depth views further down.
    for (const Case& test : {Case{Texture1D, {0, 0, 6}, 0x131D7000, 0xA000FF, 0x280, 0, true, false},
                             {Texture2D, {1, 0, 6}, 0x331D7000, 0xB800FF, 0x280, 0xC0901, false, true},
                             {Texture3D, {0, 0, 2}, 0x531D7000, 0xB800FF, 0x080, 0xC0900, false, true},
                             {TextureCube, {0, 3, 2}, 0x731D703F, 0x3800FF, 0xC0080, 0xC0900, false, false}}) {
        SCOPED_TRACE(test.dw0);
        const RtvDescriptor target =
            Written(RenderTargetViewArgs{texture, R8G8B8A8_UNORM, test.dimension, {.texture{test.slices}}});
        const SurfaceDwords& dwords = target.surface.dwords;
        EXPECT_THAT((std::array{dwords[0], dwords[3], dwords[4], dwords[5]}),
                    ElementsAre(test.dw0, test.dw3, test.dw4, test.dw5));
        EXPECT_EQ(target.wholeResource, test.whole);
        // The auxiliary fields and the clear-value address come together or not at all, so one
        // expected flag serves for both.
        EXPECT_EQ(std::pair(dwords[6] != 0, target.clearValueAddress != 0), std::pair(test.aux, test.aux));
    }

    const sim::Resource buffer = sim::Buffer(device, 4096);
    // The view starts at element 3, and 3 elements of 4 bytes are 12 bytes.
    const uint64_t address = buffer.GpuAddress() + 12;
    // The 200 elements are stored as 199, split across the size fields: the low seven bits, 0x47,
    // go in the width and the remaining 1 in the height, as 128 + 71 = 199. Dword 3 is the 4-byte
    // element size less one.
    EXPECT_EQ(Written(RenderTargetViewArgs{buffer, B8G8R8A8_UNORM, Buffer, {.buffer{3, 200}}}).surface.dwords,
              (SurfaceDwords{0x83014000, PolicyDword(51), 0x00010047, 3, 0, 0, 0, 0x09770000, Low32(address),
                             High32(address)}));

    // A target of blue-first texels is written as it is stored: only the views that shaders write swap its channels.
    const sim::Resource blueFirst = sim::Texture(device, {.format = B8G8R8A8_UNORM, .flags = AllowRenderTarget});
    // Binding to a member of the returned temporary keeps the whole descriptor alive until the
    // test ends.
    const SurfaceState& surface = Written(sim::TextureRtv(blueFirst)).surface;
    EXPECT_EQ(std::pair(surface.Get(SurfaceState::Format), surface.dwords[7]), std::pair(0x0C0u, 0x09770000u));
}

TEST_F(TargetViewTest, OnlyAPlainColorAuxiliarySurfaceMarksTheTarget)
{
    // The first element spells out std::pair because the list's type is deduced from it; the bare
    // braces after it could not supply one.
    for (const auto& [desc, marked] : {std::pair{TextureDesc{.flags = AllowRenderTarget}, true},
                                       {TextureDesc{.flags = AllowCrossAdapter}, false},
                                       {TextureDesc{.sampleCount = 4, .flags = AllowRenderTarget}, false}}) {
        const sim::Resource texture = sim::Texture(device, desc);
        EXPECT_EQ(Written(sim::TextureRtv(texture)).hasPlainColorAux, marked) << Inside(texture).auxFlags.Value();
    }
}

TEST_F(TargetViewTest, ATargetWithoutASurfaceIsNull)
{
    const sim::Resource video = sim::Texture(device, {.format = NV12, .layout = TextureLayout::StandardSwizzle64K});
    RenderTargetViewArgs missingPlane = sim::TextureRtv(video, 0, R8_UNORM);
    // NV12 has planes 0 and 1, so plane 2 names no surface even though the resource exists.
    missingPlane.texture.planeSlice = 2;
    for (const auto& view : {missingPlane, RenderTargetViewArgs{.dimension = ViewDimension::Texture2D}}) {
        EXPECT_EQ(Written(view).surface.dwords, NullDwords);
        EXPECT_EQ(Written(view).resource, nullptr);
    }
    // An unsupported dimension is an error, not a null descriptor, even when no resource is given.
    EXPECT_EQ(sim::ResultOf([&] { Written(RenderTargetViewArgs{.dimension = ViewDimension{6}}); }), E_INVALIDARG);
}

TEST_F(TargetViewTest, AnExtensionVolumeTargetTakesTheDepthOfItsMipFromTheLibrary)
{
    TextureDesc desc{.width = 64, .height = 64, .depthOrArraySize = 16, .mipLevels = 3, .flags = AllowRenderTarget};
    desc.dimension = ResourceDimension::Texture3D;
    const sim::Resource volume = sim::Texture(device, desc);
    Resource& inside = Inside(volume);
    // The flags are copied, changed and set back, so the layout keeps its other flags.
    RlaFlags flags = *inside.RlaLayout().GetFlags();
    flags.layout |= RlaLayoutFlag::ExtensionSurface;
    inside.RlaLayout().SetFlags(&flags);

    // The view asks for 5 slices; mip 0 has all 16 and mip 1 has 8.
    const auto written = [&](uint32_t mip) {
        return Written(RenderTargetViewArgs{volume, R8G8B8A8_UNORM, ViewDimension::Texture3D, {.texture{{mip, 0, 5}}}});
    };
    // The request for 5 slices is overridden: both depth fields hold 15, for the 16 slices of mip
    // 0, and so the view is whole.
    const RtvDescriptor whole = written(0);
    EXPECT_EQ(std::tuple(whole.wholeResource, whole.surface.dwords[3] >> 21, whole.surface.dwords[4] >> 7 & 0x7FF),
              std::tuple(true, 15u, 15u));
    // Mip 1 has 16 / 2 = 8 slices, stored as 7. The low four bits of dword 5 hold the mip.
    const RtvDescriptor part = written(1);
    EXPECT_EQ(std::tuple(part.wholeResource, part.surface.dwords[4] >> 7 & 0x7FF, part.surface.dwords[5] & 0xF),
              std::tuple(false, 7u, 1u));
}

// This test does without the fixture because each pass needs a device built from a different
// adapter record.
TEST(TargetWorkaroundTest, ClearsABitForNarrowNormalizedFormats)
{
    for (const bool flagged : {false, true}) {
        const TestDevice test(flagged ? RecordWithBits({{968, 3}}) : sim::DefaultAdapterRecord());
        const sim::DescriptorHeap heap(test.device, DescriptorHeapType::Rtv, 1);
        for (const DxgiFormat format : {R8_UNORM, R16_SNORM, R8G8_SINT}) {
            const sim::Resource texture = sim::Texture(test.device, {.format = format, .flags = AllowRenderTarget});
            const uint32_t bit = Load<SurfaceDwords>(heap.Write(0, sim::TextureRtv(texture)))[1] >> 31;
            // Bit 31 is normally 1. It drops to 0 when the record is flagged and the format is
            // normalized; the integer R8G8_SINT keeps it either way.
            EXPECT_EQ(bit, flagged && format != R8G8_SINT ? 0u : 1u);
        }
    }
}

TEST_F(TargetViewTest, ADepthViewHoldsItsThreeCommands)
{
    const ClearValue clearValue{.format = D24_UNORM_S8_UINT, .depthStencil{0.25f, 7}};
    const auto texture = sim::Resource::Committed(
        device,
        TextureDesc{
            .format = D24_UNORM_S8_UINT, .width = 128, .height = 32, .depthOrArraySize = 4, .flags = AllowDepthStencil},
        sim::GpuOnlyHeap, {.clearValue = clearValue});
    const Resource& inside = Inside(texture);
    const uint64_t stencil = inside.stencilSurface.gpuAddress;
    const ResourceSurface& hierarchy = inside.depthHierarchySurface;
    const auto policy = [](uint32_t usage) { return sim::CachePolicyOf(RlaUsage{usage}); };

    DepthStencilViewArgs args = sim::TextureDsv(texture);
    EXPECT_TRUE(Written(args).wholeResource);
    // Starting at slice 1 and taking 3 of the 4 slices is enough to make the view no longer whole.
    args.slices = {0, 1, 3};
    const DsvDescriptor view = Written(args);
    // Dword 4 packs height 32 and width 128 less one. Dword 5 has the slice count less one at bit
    // 21 and the first slice at bit 10; the mask 0x7E leaves out the policy's bit 0, which the
    // protected view below sets.
    EXPECT_THAT(view.depth.dwords,
                ElementsAre(0x78050006, 0x384C01FF, Low32(texture.GpuAddress()), High32(texture.GpuAddress()),
                            31 << 18 | 127 << 4, 2 << 21 | 1 << 10 | (policy(31) & 0x7E), 0, 2 << 21 | 8));
    EXPECT_THAT(view.stencil.dwords,
                ElementsAre(0x78060003, 1u << 31 | policy(54) << 22 | 127, Low32(stencil), High32(stencil), 8));
    EXPECT_THAT(view.hierarchy.dwords, ElementsAre(0x78070003, policy(43) << 25 | (hierarchy.rlaInfo->GetPitch() - 1),
                                                   Low32(hierarchy.gpuAddress), High32(hierarchy.gpuAddress),
                                                   hierarchy.rlaInfo->GetQPitch() / 4));
    EXPECT_EQ(view.stencilSurface.dwords, NullDwords);
    EXPECT_EQ(std::tuple(view.resource, view.sampleCount, view.wholeResource), std::tuple(&inside, 1u, false));
    EXPECT_EQ(Load<float>(depths.Cpu() + 148), 0.25f);
    EXPECT_EQ(view.clearValueAddress, inside.clearValueSurface.gpuAddress);

    // Changing just the dimension gives the view a stencil surface, which was null for the 2D
    // view. It describes the same 128 by 32 stencil memory with a pitch of 128.
    args.dimension = ViewDimension::Texture1D;
    EXPECT_EQ(Written(args).stencilSurface.dwords, (SurfaceDwords{0x250D4000, 0x80000008, 0x001F007F, 127, 0, 0, 0,
                                                                  0x09770000, Low32(stencil), High32(stencil)}));
}

TEST_F(TargetViewTest, ADepthViewOfOneOfSeveralMipsIsNeverWhole)
{
    const sim::Resource texture =
        sim::Texture(device, {.format = D32_FLOAT, .mipLevels = 2, .flags = AllowDepthStencil});
    UnusualLayout layout(Inside(texture).RlaLayout());
    layout.AnswerCodes();
    const DsvDescriptor view = Written(sim::TextureDsv(texture));
    EXPECT_FALSE(view.wholeResource);
    EXPECT_EQ(view.depth.dwords[6], 9u << 26);
    // D32_FLOAT has no stencil, so the command keeps its header and the rest is zero.
    EXPECT_THAT(view.stencil.dwords, ElementsAre(0x78060003, 0, 0, 0, 0));

    // The depth command holds the pair codes 1 and 2 as they are.
    layout.Answer<RlaInfoSlot::GetSurfacePair, 2u>();
    // The pair code sits in the top two bits, and each new answer needs a fresh write to show up.
    EXPECT_EQ(Written(sim::TextureDsv(texture)).depth.dwords[6], 9u << 26 | 2u << 30);
    layout.Answer<RlaInfoSlot::GetSurfacePair, 1u>();
    EXPECT_EQ(Written(sim::TextureDsv(texture)).depth.dwords[6], 9u << 26 | 1u << 30);
}

TEST_F(TargetViewTest, ADepthViewWithoutAResourceKeepsItsFormatAndWriteEnables)
{
    struct Case {
        DxgiFormat format;
        uint32_t dimension, flags, dw1;
    };
    // In dword 1, bit 28 enables depth writes and bit 27 stencil writes. Flag 1 removes the first,
    // so the format with stencil gives 0x68040000, and flags 3 remove both. The format code starts
    // at bit 18: 1 for 32-bit float, 3 for 24-bit and 5 for 16-bit depth.
    for (const Case& test : {Case{D16_UNORM, 3, 0, 0x30140000},
                             {D32_FLOAT, 2, 0, 0x30040000},
                             {D32_FLOAT_S8X24_UINT, 5, 1, 0x68040000},
                             // The whole 24-bit family, and the 16-bit typeless form.
                             {R24G8_TYPELESS, 3, 3, 0x200C0000},
                             {X24_TYPELESS_G8_UINT, 3, 3, 0x200C0000},
                             {R16_TYPELESS, 3, 3, 0x20140000},
                             {D24_UNORM_S8_UINT, 3, 3, 0x200C0000},
                             // These two write nothing.
                             {D16_UNORM, 1, 0, 0x200C0000},
                             {D16_UNORM, 4, 0, 0x200C0000}}) {
        const DsvDescriptor view = Written(DepthStencilViewArgs{
            {}, test.format, ViewDimension{test.dimension}, Flags<DepthStencilViewFlag>(test.flags), {2, 0, 1}});
        // With no resource the address and size stay zero, but mip 2 still reaches the low bits of
        // dword 4.
        EXPECT_THAT(std::span(view.depth.dwords).first<5>(), ElementsAre(0x78050006, test.dw1, 0, 0, 2));
        EXPECT_THAT(view.hierarchy.dwords, ElementsAre(0x78070003, 0, 0, 0, 0));
        EXPECT_EQ(view.sampleCount, 0u);
    }
}

TEST_F(TargetViewTest, AProtectedExtensionDepthViewMarksEachCommand)
{
    const auto texture = sim::Resource::Committed(
        device, TextureDesc{.format = D24_UNORM_S8_UINT, .width = 64, .height = 16, .flags = AllowDepthStencil},
        sim::GpuOnlyHeap);
    Resource& inside = Inside(texture);
    inside.extensionSurfaceBit = true;
    DriverHandleRecord session{};
    inside.protection.session = ProtectedSessionHandle{&session};
    // Seven bits is the width of the policy field in these commands.
    const auto policy = [](uint32_t usage) { return sim::CachePolicyOf(RlaUsage{usage}) & 0x7F; };

    const DsvDescriptor view = Written(sim::TextureDsv(texture));
    EXPECT_EQ(view.depth.dwords[1] & (1u << 23), 1u << 23);
    EXPECT_EQ(view.depth.dwords[5] & 0x7F, (policy(31) & 0x7E) | 1);
    // The mark at bit 21 sits directly below the policy, which starts at bit 22 and has its own
    // bit 0 set.
    EXPECT_EQ(view.stencil.dwords[1] >> 21 & 0xFF, 1 | (policy(54) | 1) << 1);
    // Here the mark is bit 22 and the policy fills bits 25 to 31, hence the shift by 3 and no
    // mask.
    EXPECT_EQ(view.hierarchy.dwords[1] >> 22, 1 | (policy(43) | 1) << 3);
}

} // namespace
} // namespace NUVRA
