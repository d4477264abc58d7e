/*
 * Writes constant buffer, shader resource and unordered access views into a one-slot heap and
 * checks the surface dwords that come out. Written fills the slot with garbage, writes the view
 * and loads it back, so a comparison of the whole result covers the fields a view leaves at zero
 * too. Several tests first change what a resource's layout answers, through UnusualLayout or
 * SetFlags. A resource keeps some of those answers from its completion, and for these
 * DescribeMainSurface has to run again before a view can follow the change.
 */
#include "tests/resources/view_fixture.h"
#include "tests/support/heap_hooks.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;
using enum ResourceFlag;

class ShaderViewTest : public ResourceTest {
protected:
    /// The descriptor is filled with garbage first.
    template <class Args>
    SurfaceDwords Written(const Args& view)
    {
        // A dword left unwritten then differs from an expected zero, and a view that is not
        // written at all leaves a slot that can be recognised.
        std::ranges::fill_n(heap.Cpu(), 64, std::byte{0xEE});
        const uint64_t allocations = DriverHeapAllocations();
        heap.Write(0, view);
        EXPECT_EQ(DriverHeapAllocations(), allocations);
        return Load<SurfaceDwords>(heap.Cpu());
    }

    sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, 1};
};

// The format is a nine-bit field from bit 18 up; the 0x87FD4000 of raw buffers holds 0x1FF there.
uint32_t FormatIn(const SurfaceDwords& dwords)
{
    return dwords[0] >> 18 & 0x1FF;
}

// The size less one is spread over three fields: 7 bits at the bottom of dword 2, 14 bits from its
// bit 16, and the rest from bit 21 of dword 3. So 256 gives 255, which is 0x7F and 1, or
// 0x0001007F. Size 0 wraps to 0xFFFFFFFF and fills the fields, as 2^32 bytes would. Bit 47 of the
// address is set, so its upper dword is sign-extended to 0xFFFF8000.
TEST_F(ShaderViewTest, ViewsOfABareAddress)
{
    const uint32_t policy = 0x80000000 | sim::CachePolicyOf(RlaUsage{49}) << 24;
    for (const auto& [size, dw2, dw3] : {std::array<uint32_t, 3>{256, 0x0001007F, 0},
                                         {0x10000000, 0x3FFF007F, 0x0FE00000},
                                         {0, 0x3FFF007F, 0xFFE00000}}) {
        EXPECT_EQ(Written(ConstantBufferViewArgs{0x8000'0000'1000, size}),
                  (SurfaceDwords{0x87FD4000, policy, dw2, dw3, 0, 0, 0, 0x09770000, 0x1000, 0xFFFF8000}));
    }
    EXPECT_EQ(Written(ConstantBufferViewArgs{0, 256}), NullDwords);

    EXPECT_EQ(Written(ShaderResourceViewArgs{.format = R32_FLOAT,
                                             .dimension = ViewDimension::AccelerationStructure,
                                             .accelerationStructure = 0x8000'0000'1000}),
              (SurfaceDwords{0x87FD4000, 0x80000000, 0, 0, 0, 0, 0, 0x09770000, 0x1000, 0xFFFF8000}));
}

// A view without a resource becomes the null surface, and for the R32_FLOAT buffer dword 1 also
// has bit 15 set. A dimension that the kind of view does not take writes nothing, so 0xEE stays in
// each byte.
TEST_F(ShaderViewTest, NullViewsUnknownDimensionsAndNullArguments)
{
    EXPECT_EQ(Written(UnorderedAccessViewArgs{.format = R32_FLOAT, .dimension = ViewDimension::Texture2D}), NullDwords);
    EXPECT_EQ(Written(ShaderResourceViewArgs{.dimension = ViewDimension::TextureCube}), NullDwords);
    EXPECT_EQ(Written(ShaderResourceViewArgs{.format = R32_FLOAT, .dimension = ViewDimension::Buffer})[1], 0x80008000);

    EXPECT_THAT(Written(ShaderResourceViewArgs{.dimension = ViewDimension{7}}), testing::Each(0xEEEEEEEE));
    EXPECT_THAT(Written(UnorderedAccessViewArgs{.dimension = ViewDimension::TextureCube}), testing::Each(0xEEEEEEEE));

    const ConstantBufferViewArgs view{};
    EXPECT_EQ(device.Try<DeviceSlot::CreateConstantBufferView>(&view, nullptr), E_INVALIDARG);
    EXPECT_EQ(device.Try<DeviceSlot::CreateShaderResourceView>(nullptr, heap.Cpu()), E_INVALIDARG);
    EXPECT_EQ(
        device.Try<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView>(ResourceHandle{}, ResourceHandle{}, nullptr),
        E_INVALIDARG);

    // Without a feedback resource the view is the null surface, as any other view without a resource.
    std::ranges::fill_n(heap.Cpu(), 64, std::byte{0xEE});
    EXPECT_EQ(device.Try<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView>(ResourceHandle{}, ResourceHandle{},
                                                                               heap.Cpu()),
              S_OK);
    EXPECT_EQ(Load<SurfaceDwords>(heap.Cpu()), NullDwords);
}

// Raw views count four-byte elements and ignore the stride of 12: element 3 starts at byte 12, and
// 16 elements give 64 - 1 = 63. Structured ones use the stride: 1000 * 12 - 1 = 11999, which is 93
// * 128 + 95, or 0x005D005F. Typed ones keep the element count less one in dword 2 and the element
// size less one in dword 3, so 129 elements of 8 bytes give 0x00010000 and 7.
TEST_F(ShaderViewTest, BuffersAreRawStructuredOrTyped)
{
    struct Case {
        DxgiFormat format;
        BufferSrv elements;
        uint32_t dw0, dw2, dw3;
        uint64_t offset;
        uint32_t formatFlag = 0;
    };
    // A view of no elements has a count field of 0 here, not a wrapped -1.
    const Case cases[] = {
        {R32_TYPELESS, {3, 16, 12, BufferViewFlag::Raw}, 0x87FD4000, 63, 0, 12, 0x8000},
        {UNKNOWN, {2, 1000, 12}, 0x87FD4000, 0x005D005F, 0, 24},
        {UNKNOWN, {0, 0, 12}, 0x87FD4000, 0, 0, 0},
        {R16G16B16A16_FLOAT, {5, 129}, 0x82114000, 0x00010000, 7, 40},
        {R16_UINT, {0, 0}, 0x84354000, 0, 1, 0, 0x8000},
        {R32G32_TYPELESS, {1, 2}, 0x831D4000, 1, 7, 8, 0x8000},
    };
    const sim::Resource buffer = sim::Buffer(device, 65536);
    for (const auto& [format, elements, dw0, dw2, dw3, offset, formatFlag] : cases) {
        const uint64_t address = buffer.GpuAddress() + offset;
        SurfaceDwords expected{
            dw0, PolicyDword(52) | formatFlag, dw2, dw3, 0, 0, 0, 0x09770000, Low32(address), High32(address)};
        EXPECT_EQ(Written(ShaderResourceViewArgs{
                      buffer, format, ViewDimension::Buffer, IdentityMapping, {.buffer = elements}}),
                  expected);

        // The writable view of the same elements differs in its cache policy alone.
        expected[1] = PolicyDword(78);
        const BufferUav writable{{}, elements.firstElement, elements.elementCount, elements.structureByteStride,
                                 0,  elements.flags};
        EXPECT_EQ(Written(UnorderedAccessViewArgs{buffer, format, ViewDimension::Buffer, {writable}}), expected);
    }

    // A view's size is kept in 32 bits, and its offset in 64: 2^28 elements of 16 bytes from 16 GB on, of a buffer
    // that holds them.
    const sim::Resource huge = sim::Resource::Reserved(device, sim::BufferDesc((1ull << 34) + (1ull << 32)));
    const uint64_t far = huge.GpuAddress() + (1ull << 34);
    const SurfaceDwords wide{0x87FD4000, PolicyDword(52), 0x3FFF007F, 0xFFE00000, 0, 0,
                             0,          0x09770000,      Low32(far), High32(far)};
    EXPECT_EQ(Written(ShaderResourceViewArgs{
                  huge, UNKNOWN, ViewDimension::Buffer, IdentityMapping, {.buffer = {1 << 30, 1 << 28, 16}}}),
              wide);

    const sim::Resource counter = sim::Buffer(device, 8192);
    UnorderedAccessViewArgs counted = sim::RawBufferUav(buffer);
    counted.buffer.counter = counter;
    counted.buffer.counterOffset = 4100;
    EXPECT_EQ(Written(counted)[6], 2u);
    // The address is that of the counter's 4096-byte page; the 4 bytes beyond it in 4100 do not
    // appear in it.
    EXPECT_EQ(AddressIn(Written(counted), 10), counter.GpuAddress() + 4096);
}

// Dword 7 has three bits for each channel, from red at bit 25 down to alpha at bit 16. Codes 4 to
// 7 pick the surface's red to alpha, 0 and 1 are constants, and identity is 0x09770000. A written
// BGRA view has red and blue exchanged, 0x0D670000, and format 0x0C7 where the sampled one has
// 0x0C0.
TEST_F(ShaderViewTest, ChannelsFollowTheMappingAndWrittenBgraIsSwapped)
{
    const sim::Resource texture = sim::Texture(device, {.format = B8G8R8A8_UNORM});
    const sim::Resource buffer = sim::Buffer(device, 4096);
    for (const auto& view : {sim::TextureUav(texture), sim::TypedBufferUav(buffer, B8G8R8A8_UNORM, 0, 4)}) {
        EXPECT_EQ(std::pair(FormatIn(Written(view)), Written(view)[7]), std::pair(0x0C7u, 0x0D670000u));
    }

    ShaderResourceViewArgs sampled = sim::TextureSrv(texture);
    EXPECT_EQ(sampled.componentMapping.bits, 0x1688u);
    // Red takes the fourth component, green a constant one, blue a constant zero and alpha the
    // second component, so the codes become 7, 1, 0 and 5.
    sampled.componentMapping.bits = 3 | 5 << 3 | 4 << 6 | 1 << 9;
    EXPECT_EQ(FormatIn(Written(sampled)), 0x0C0u);
    EXPECT_EQ(Written(sampled)[7], 7u << 25 | 1 << 22 | 0 << 19 | 5 << 16);
}

// Dword 4 holds the first slice from bit 18 and the slice count less one from bit 7. Dword 5 holds
// the first mip from bit 4 and, for sampled views, the mip count less one below it. Five slices
// from 2 on give 2 << 18 | 4 << 7 = 0x00080200, and two mips from 1 on give 0x11.
TEST_F(ShaderViewTest, EachTextureDimensionDescribesItsMipsAndSlices)
{
    // 100 by 40 texels in three mips: 448 bytes to a row and 72 rows to a slice.
    const TextureDesc shape{.width = 100, .height = 40, .depthOrArraySize = 12, .mipLevels = 3};
    TextureDesc volumeShape = shape;
    volumeShape.dimension = ResourceDimension::Texture3D;
    const sim::Resource array = sim::Texture(device, shape);
    const sim::Resource volume = sim::Texture(device, volumeShape);

    struct Expected {
        uint32_t dw0, depth, dw4, dw5, minLod;
    };
    // Whatever mip a view starts at, width, height and pitch are those of the whole resource, less
    // one: 100 is 0x63 and 40 is 0x27. The array pitch of 72 rows is kept in fours, as 18.
    const auto check = [&](const auto& view, uint32_t usage, const Expected& expected) {
        const uint64_t address = ObjectOf(view.resource).GpuAddress();
        EXPECT_EQ(Written(view), (SurfaceDwords{expected.dw0, PolicyDword(usage) | 18, 0x00270063,
                                                expected.depth << 21 | 447, expected.dw4, expected.dw5, 0,
                                                0x09770000 | expected.minLod, Low32(address), High32(address)}));
    };
    using enum ViewDimension;
    using Srv = ShaderResourceViewArgs;
    check(Srv{array, R8G8B8A8_UNORM, Texture1D, IdentityMapping, {.texture1D{1, 2, 2, 5, 2.5f}}}, 52,
          {0x131D7000, 4, 0x00080200, 0x11, 0x280});
    // The minimum LOD has 8 fraction bits and is held between 0 and 14: 2.5 above is 0x280, 20
    // becomes 0xE00, 0.003 rounds up to 1, and the cube's -1 becomes 0.
    check(Srv{array, R8G8B8A8_UINT, Texture2D, IdentityMapping, {.texture2D{0, 3, 3, 2, 0, 20}}}, 52,
          {0x332D7000, 1, 0x000C0080, 0x02, 0xE00});
    check(Srv{volume, R8G8B8A8_UNORM, Texture3D, IdentityMapping, {.texture3D{2, 1, 0.003f}}}, 52,
          {0x431D7000, 11, 0x00000580, 0x20, 1});
    check(Srv{array, R8G8B8A8_UNORM, TextureCube, IdentityMapping, {.cube{0, 3, 6, 1, -1}}}, 52,
          {0x731D703F, 0, 0x00180000, 0x02, 0});

    using Uav = UnorderedAccessViewArgs;
    check(Uav{array, R8G8B8A8_UNORM, Texture1D, {.texture{{1, 2, 5}}}}, 78, {0x131D7000, 4, 0x00080200, 0x10});
    check(Uav{array, R32_UINT, Texture2D, {.texture{{2, 0, 12}}}}, 78, {0x335D7000, 11, 0x00000580, 0x20});
    // An open slice count of a volume runs to 2048, not to its depth of 12: 2048 - 1 slices, less
    // one, are 2046, which is 0x3FF00 from bit 7.
    check(Uav{volume, R8G8B8A8_UNORM, Texture3D, {.texture{{1, 1, ~0u}}}}, 78, {0x431D7000, 11, 0x0007FF00, 0x10});

    device.Call<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView>(ResourceHandle{}, array.Get(), heap.Cpu());
    EXPECT_EQ(Load<SurfaceDwords>(heap.Cpu()),
              (SurfaceDwords{0x331D7000, PolicyDword(78) | 18, 0x00270063, 11 << 21 | 447, 0x580, 2, 0, 0x09770000,
                             Low32(array.GpuAddress()), High32(array.GpuAddress())}));
}

// Bit 18 of dword 1 marks such a surface in the sampled and the writable view, but not in the
// feedback view.
TEST_F(ShaderViewTest, AnExtensionSurfaceTakesTheDepthOfAWrittenMipFromTheLibrary)
{
    TextureDesc desc{.width = 64, .height = 64, .depthOrArraySize = 16, .mipLevels = 3};
    desc.dimension = ResourceDimension::Texture3D;
    const sim::Resource volume = sim::Texture(device, desc);
    Resource& inside = Inside(volume);
    inside.extensionSurfaceBit = true;
    RlaFlags flags = *inside.RlaLayout().GetFlags();
    flags.layout |= RlaLayoutFlag::ExtensionSurface;
    inside.RlaLayout().SetFlags(&flags);

    // Mip 1 of 16 depth slices has 8, whatever the view asks for.
    const SurfaceDwords written =
        Written(UnorderedAccessViewArgs{volume, R8G8B8A8_UNORM, ViewDimension::Texture3D, {.texture{{1, 2, ~0u}}}});
    // The count field is 8 - 1 = 7; the first slice, 2, is not taken off it.
    EXPECT_EQ(std::pair(written[1] & 1 << 18, written[4]), std::pair(1u << 18, 2u << 18 | 7 << 7));
    EXPECT_EQ(Written(sim::TextureSrv(volume))[1] & 1 << 18, 1u << 18);

    device.Call<DeviceSlot::CreateSamplerFeedbackUnorderedAccessView>(ResourceHandle{}, volume.Get(), heap.Cpu());
    EXPECT_EQ(Load<SurfaceDwords>(heap.Cpu())[1] & 1 << 18, 0u);
}

TEST_F(ShaderViewTest, TheLibrarysCodesReachAllButAWritable1DView)
{
    const sim::Resource texture = sim::Texture(device, {});
    UnusualLayout layout(Inside(texture).RlaLayout());
    layout.AnswerCodes();
    // A resource keeps what its layout answered when it was complete, as it is here.
    Inside(texture).DescribeMainSurface();
    // Picks out the codes: bits 19 and 20 of dword 3, and bits 8 to 11, 18 and 19 of dword 5.
    const auto codes = [](const SurfaceDwords& dwords) { return std::pair(dwords[3] & 0x180000, dwords[5] & 0xC0F00); };

    UnorderedAccessViewArgs writable = sim::TextureUav(texture);
    EXPECT_EQ(codes(Written(sim::TextureSrv(texture))), std::pair(0x180000u, 0xC0900u));
    EXPECT_EQ(codes(Written(writable)), std::pair(0x180000u, 0xC0900u));
    writable.dimension = ViewDimension::Texture1D;
    EXPECT_EQ(codes(Written(writable)), std::pair(0u, 0u));
}

// The policy is in the top byte of dword 1. A presentable resource has the same one for sampling
// and writing. Of the others, an ordinary sampled target has 52, a cross-adapter one 79, and a
// reserved texture that is written 72.
TEST_F(ShaderViewTest, TheCachePolicyFollowsTheResource)
{
    const auto policy = [&](const auto& view) { return Written(view)[1] & 0xFF000000; };
    const sim::Resource presentable = sim::Texture(device, {.flags = AllowRenderTarget}, sim::PresentableHeap);
    EXPECT_EQ(policy(sim::TextureSrv(presentable)), PolicyDword(32));
    EXPECT_EQ(policy(sim::TextureUav(presentable)), PolicyDword(32));
    EXPECT_EQ(policy(sim::TextureUav(sim::Resource::Reserved(device, TextureDesc{}))), PolicyDword(72));
    EXPECT_EQ(policy(sim::TextureSrv(sim::Texture(device, {.flags = AllowRenderTarget | AllowCrossAdapter}))),
              PolicyDword(79));
    EXPECT_EQ(policy(sim::TextureSrv(sim::Texture(device, {.flags = AllowRenderTarget}))), PolicyDword(52));

    // Each of the library's marks of a surface that is shown.
    for (const auto& [usage, layout] : {std::pair(1ull << 7, 0ull), {1ull << 20, 0}, {0, 1ull << 38}}) {
        const sim::Resource shown = sim::Texture(device, {});
        RlaFlags flags = *Inside(shown).RlaLayout().GetFlags();
        flags.usage |= Flags<RlaUsageFlag>(usage);
        flags.layout |= Flags<RlaLayoutFlag>(layout);
        Inside(shown).RlaLayout().SetFlags(&flags);
        // The flags were changed after creation, so the surface has to be described again before a
        // view can follow them.
        Inside(shown).DescribeMainSurface();
        EXPECT_EQ(policy(sim::TextureSrv(shown)), PolicyDword(32));
        EXPECT_EQ(policy(sim::TextureUav(shown)), PolicyDword(32));
    }

    DriverHandleRecord session{};
    const auto guarded = sim::Resource::Committed(device, TextureDesc{}, sim::GpuOnlyHeap, {.session{&session}});
    // A session adds bit 24 to the ordinary policy of a sampled texture.
    EXPECT_EQ(policy(sim::TextureSrv(guarded)), PolicyDword(52) | 1 << 24);
}

// Dword 6 has the auxiliary mode in its low three bits; the addresses of the auxiliary data and of
// the clear value start at dwords 10 and 12. The target 256 texels wide gets mode 5, the one 8
// wide is marked PlainColor and gets none of the three, and the one with four samples gets mode 1.
TEST_F(ShaderViewTest, SampledTargetsBringTheAuxiliaryDataThatTheSamplerReads)
{
    const sim::Resource compressed = sim::Texture(device, {.width = 256, .flags = AllowRenderTarget});
    SurfaceDwords dwords = Written(sim::TextureSrv(compressed));
    EXPECT_EQ(dwords[6], 16u << 16 | 1 << 3 | 5);
    EXPECT_EQ(AddressIn(dwords, 10), Inside(compressed).auxSurface.gpuAddress | 1 << 10);
    EXPECT_EQ(AddressIn(dwords, 12), Inside(compressed).clearValueSurface.gpuAddress);

    const sim::Resource plain = sim::Texture(device, {.width = 8, .flags = AllowRenderTarget});
    ASSERT_TRUE(Inside(plain).auxFlags.Has(AuxFlag::PlainColor));
    dwords = Written(sim::TextureSrv(plain));
    EXPECT_THAT((std::array{dwords[6], dwords[10], dwords[12]}), testing::Each(0u));

    const sim::Resource multisampled = sim::Texture(device, {.sampleCount = 4, .flags = AllowRenderTarget});
    UnusualLayout layout(Inside(multisampled).RlaLayout());
    layout.Answer<RlaInfoSlot::GetSampleLayout, RlaSamplePattern{1}>();
    dwords = Written(sim::TextureSrv(multisampled));
    // Four samples are written as their power of two, 2, from bit 3. Bit 6, which is set for the
    // depth texture of the next test, stays clear with this sample layout.
    EXPECT_EQ(std::pair(dwords[4], dwords[6] & 7), std::pair(2u << 3 | 2, 1u));
    EXPECT_EQ(AddressIn(dwords, 10), Inside(multisampled).auxSurface.gpuAddress);
}

TEST_F(ShaderViewTest, DepthAndStencilAreReadFromTheirOwnSurfaces)
{
    const sim::Resource texture =
        sim::Texture(device, {.format = R32G8X24_TYPELESS, .sampleCount = 4, .flags = AllowDepthStencil});
    const SurfaceDwords depth = Written(sim::TextureSrv(texture, R32_FLOAT_X8X24_TYPELESS));
    EXPECT_EQ(std::pair(FormatIn(depth), depth[4] & 0x78), std::pair(0x0D8u, 0x50u));
    EXPECT_EQ(AddressIn(depth, 8), texture.GpuAddress());

    const SurfaceDwords stencil = Written(sim::TextureSrv(texture, X32_TYPELESS_G8X24_UINT));
    EXPECT_EQ(std::pair(FormatIn(stencil), stencil[4] & 0x78), std::pair(0x143u, 0x50u));
    // Stencil is the first channel of its own surface but is read as green, so 0x01370000 has a
    // constant zero for red and code 4, the surface's red, for green. The 63 is a row of 64 bytes,
    // less one.
    EXPECT_EQ(std::pair(stencil[3], stencil[7]), std::pair(63u, 0x01370000u));
    EXPECT_EQ(AddressIn(stencil, 8), Inside(texture).stencilSurface.gpuAddress);
    {
        // The stencil surface's own codes, but the mode of the main surface.
        UnusualLayout codes(*Inside(texture).stencilSurface.rlaInfo);
        codes.AnswerCodes();
        const SurfaceDwords coded = Written(sim::TextureSrv(texture, X32_TYPELESS_G8X24_UINT));
        EXPECT_EQ(std::pair(coded[3] & 0x180000, coded[5] & 0xC0F00), std::pair(0x100000u, 0xC0900u));
    }

    // The format has no stencil, so the view becomes the null surface.
    const sim::Resource without = sim::Texture(device, {.format = D32_FLOAT, .flags = AllowDepthStencil});
    EXPECT_EQ(Written(sim::TextureSrv(without, X32_TYPELESS_G8X24_UINT)), NullDwords);

    // A shared allocation brings its main surface alone, although its format has stencil.
    const sim::Resource shared = sim::Texture(device, {.format = R24G8_TYPELESS, .flags = AllowDepthStencil});
    const sim::Resource opened = sim::Resource::Opened(device, shared);
    ASSERT_TRUE(Inside(opened).hasStencilFamilyFormat);
    EXPECT_EQ(Written(sim::TextureSrv(opened, X24_TYPELESS_G8_UINT)), NullDwords);
}

// NV12 at 64 by 64 keeps both planes in one surface with 64 bytes to a row: 64 rows of luma and 32
// of chroma. A slice is therefore 96 rows, and chroma begins 64 rows into it. For the sampled R8
// and R8G8 views the format picks the plane; the writable view names it by planeSlice.
TEST_F(ShaderViewTest, PlanesThatShareASurfaceAreReachedByOffset)
{
    const sim::Resource video = sim::Texture(device, {.format = NV12, .depthOrArraySize = 2});
    const uint64_t secondSlice = video.GpuAddress() + 96 * 64;

    ShaderResourceViewArgs sampled = sim::TextureSrv(video, R8_UNORM);
    sampled.texture2D = {.firstArraySlice = 1, .mipLevels = 1, .arraySize = 1};
    EXPECT_EQ(AddressIn(Written(sampled), 8), secondSlice);
    sampled.format = R8G8_UNORM;
    const SurfaceDwords chroma = Written(sampled);
    EXPECT_EQ(AddressIn(chroma, 8), secondSlice + 64 * 64);
    // Chroma is 32 by 32 texels, and the first slice is 0 because the address already points at
    // the slice.
    EXPECT_EQ(std::pair(chroma[2], chroma[4]), std::pair(0x001F001Fu, 0u));

    UnorderedAccessViewArgs writable = sim::TextureUav(video, 0, R8G8_UNORM);
    writable.texture.planeSlice = 1;
    EXPECT_EQ(AddressIn(Written(writable), 8), video.GpuAddress() + 64 * 64);

    UnusualLayout layout(Inside(video).RlaLayout());
    layout.table.Set<RlaInfoSlot::GetPlaneOffset>([](const RlaResourceInfo*, RlaOffsetRequest* request) {
        request->offset = 0xABCD'0000'2000; // Only the low half is the plane's offset.
        request->xBytes = 48;
        request->yRows = 20;
    });
    EXPECT_EQ(AddressIn(Written(writable), 8), video.GpuAddress() + 0x2000);
    // The remaining offset is kept in fours: 48 bytes are 24 texels of two bytes, which gives 6,
    // and 20 rows give 5. With R1_UNORM, whose texels are smaller than a byte, the horizontal part
    // is 0.
    EXPECT_EQ(Written(writable)[5], 6u << 25 | 5 << 21);
    writable.format = R1_UNORM;
    EXPECT_EQ(Written(writable)[5], 5u << 21);

    // The array pitch is that of the plane that the offset was asked for.
    layout.table.Set<RlaInfoSlot::GetPlaneQPitch>(
        [](const RlaResourceInfo*, RlaPlane plane) { return 400 + 4 * static_cast<uint32_t>(plane); });
    // The pitch field has 15 bits and counts rows in fours. With the answers above, 400, 404 and
    // 408 tell that plane number 0, 1 or 2 was asked for.
    const auto arrayPitch = [&](const auto& view) { return (Written(view)[1] & 0x7FFF) << 2; };
    EXPECT_EQ(arrayPitch(writable), 408u);
    writable.texture.planeSlice = 0;
    EXPECT_EQ(arrayPitch(writable), 404u);
    EXPECT_EQ(arrayPitch(sampled), 408u);
    sampled.format = R8_UINT;
    EXPECT_EQ(arrayPitch(sampled), 404u);
    sampled.format = R32_UINT;
    EXPECT_EQ(arrayPitch(sampled), 400u);
}

// The request is captured as six raw dwords, with the kind first, the slice second and the plane
// number last. The array is static because the replacement lambda cannot capture.
TEST_F(ShaderViewTest, APlaneIsAskedForByKindSliceAndPlaneNumber)
{
    static std::array<uint32_t, 6> asked;
    const auto watch = [](RlaResourceInfo& info) {
        // Returned by pointer, since the caller has to keep the changed layout alive while it
        // writes its views.
        auto layout = std::make_unique<UnusualLayout>(info);
        layout->table.Set<RlaInfoSlot::GetPlaneOffset>(
            [](const RlaResourceInfo*, RlaOffsetRequest* request) { asked = Load<std::array<uint32_t, 6>>(request); });
        return layout;
    };
    using Asked = std::array<uint32_t, 6>;

    const sim::Resource shared = sim::Texture(device, {.format = NV12, .depthOrArraySize = 4});
    const auto sharedWatch = watch(Inside(shared).RlaLayout());
    UnorderedAccessViewArgs writable = sim::TextureUav(shared, 0, R8G8_UNORM);
    writable.texture = {{0, 3, 1}, 1};
    Written(writable);
    EXPECT_EQ(asked, (Asked{1, 3, 0, 0, 7, 2}));
    // NV12 has no plane slice 5, and the request then names plane number 1, where plane slice 1
    // gave 2.
    writable.texture.planeSlice = 5;
    Written(writable);
    EXPECT_EQ(asked, (Asked{1, 3, 0, 0, 7, 1}));
    ShaderResourceViewArgs sampled = sim::TextureSrv(shared, R16G16_UINT);
    sampled.texture2D = {.firstArraySlice = 2, .mipLevels = 1, .arraySize = 1, .planeSlice = 1};
    Written(sampled);
    EXPECT_EQ(asked, (Asked{1, 2, 0, 0, 7, 2}));

    const sim::Resource separate =
        sim::Texture(device, {.format = NV12, .depthOrArraySize = 4, .layout = TextureLayout::StandardSwizzle64K});
    const auto separateWatch = watch(*Inside(separate).planeSurfaces[0].rlaInfo);
    sampled.resource = separate;
    Written(sampled);
    // A plane with a surface of its own is asked for as kind 5 and with plane number 0, in
    // contrast to kind 1 for the shared surface.
    EXPECT_EQ(asked, (Asked{5, 2, 0, 0, 7, 0}));
}

// The main surface holds plane 0, so plane slice 1 is planeSurfaces[0]. NV12 has no third plane,
// and plane slice 2 gives the null surface.
TEST_F(ShaderViewTest, PlanesWithSurfacesOfTheirOwnMustExist)
{
    const sim::Resource video = sim::Texture(device, {.format = NV12, .layout = TextureLayout::StandardSwizzle64K});
    ShaderResourceViewArgs sampled = sim::TextureSrv(video, R8G8_UNORM);
    UnorderedAccessViewArgs writable = sim::TextureUav(video, 0, R8G8_UNORM);
    sampled.texture2D.planeSlice = writable.texture.planeSlice = 1;
    EXPECT_EQ(AddressIn(Written(sampled), 8), Inside(video).planeSurfaces[0].gpuAddress);
    EXPECT_EQ(AddressIn(Written(writable), 8), Inside(video).planeSurfaces[0].gpuAddress);

    sampled.texture2D.planeSlice = writable.texture.planeSlice = 2;
    EXPECT_EQ(Written(sampled), NullDwords);
    EXPECT_EQ(Written(writable), NullDwords);
}

// A four-component element holds two texels of packed 4:2:2 data, so 64 texels become 32 elements.
// R32_UINT has one component and keeps 64. So does a writable R16G16B16A16_UNORM view of Y210,
// although its UINT form is halved.
TEST_F(ShaderViewTest, PackedYuvIsHalfAsWideInAFourComponentView)
{
    const sim::Resource narrow = sim::Texture(device, {.format = YUY2});
    const sim::Resource wide = sim::Texture(device, {.format = Y210});
    const auto width = [&](const auto& view) { return (Written(view)[2] & 0x3FFF) + 1; };
    EXPECT_EQ(width(sim::TextureSrv(narrow, R8G8B8A8_UNORM)), 32u);
    EXPECT_EQ(width(sim::TextureUav(narrow, 0, R32_UINT)), 64u);
    EXPECT_EQ(width(sim::TextureUav(wide, 0, R16G16B16A16_UINT)), 32u);
    EXPECT_EQ(width(sim::TextureSrv(wide, R16G16B16A16_UNORM)), 32u);
    EXPECT_EQ(width(sim::TextureUav(wide, 0, R16G16B16A16_UNORM)), 64u);
}

// A resource can keep a prepared view for its own format and kind as well as its layout's answers.
// Each view is written with both present, then without the prepared view, then without either, and
// the three descriptors have to be identical.
TEST_F(ShaderViewTest, ASampledViewIsTheSameWhetherTheResourceKeptItsLayoutsAnswersOrNot)
{
    TextureDesc volume{.width = 40, .height = 24, .depthOrArraySize = 6, .mipLevels = 2};
    volume.dimension = ResourceDimension::Texture3D;
    TextureDesc lines{.width = 64, .height = 1, .depthOrArraySize = 4, .mipLevels = 3};
    lines.dimension = ResourceDimension::Texture1D;
    DriverHandleRecord session{};
    const sim::Resource textures[] = {
        sim::Texture(device, {.width = 100, .height = 40, .depthOrArraySize = 6, .mipLevels = 3}),
        sim::Texture(device, volume),
        sim::Texture(device, lines),
        sim::Texture(device, {.width = 256, .flags = AllowRenderTarget}),
        sim::Texture(device, {.sampleCount = 4, .flags = AllowRenderTarget}),
        sim::Texture(device, {.format = R32G8X24_TYPELESS, .sampleCount = 4, .flags = AllowDepthStencil}),
        sim::Texture(device, {.format = R24G8_TYPELESS, .sampleCount = 2}),
        sim::Texture(device, {.format = NV12, .depthOrArraySize = 2}),
        sim::Texture(device, {.format = YUY2}),
        sim::Texture(device, {.flags = AllowRenderTarget}, sim::PresentableHeap),
        sim::Resource::Committed(device, TextureDesc{}, sim::GpuOnlyHeap, {.session{&session}}),
    };
    for (const sim::Resource& texture : textures) {
        std::vector<ShaderResourceViewArgs> views;
        for (const DxgiFormat format : {UNKNOWN, R32_FLOAT_X8X24_TYPELESS, R24_UNORM_X8_TYPELESS, R8_UNORM, R8G8_UNORM,
                                        R8G8B8A8_UNORM, B8G8R8A8_UNORM}) {
            views.push_back(sim::TextureSrv(texture, format));
        }
        // A cube needs six slices of a 2D texture. The volume above has a depth of 6 too, hence
        // the check of the dimension.
        if (texture.Desc().resourceType == ResourceDimension::Texture2D && texture.Desc().depthOrArraySize == 6) {
            ShaderResourceViewArgs cube = sim::TextureSrv(texture);
            cube.dimension = ViewDimension::TextureCube;
            cube.cube = {.mipLevels = 2, .cubeCount = 1};
            views.push_back(cube);
        }
        // The resource's own format and kind with channels of its own, which a prepared view must still take.
        ShaderResourceViewArgs swizzled = sim::TextureSrv(texture);
        swizzled.componentMapping = ComponentMapping::Of(MappedComponent::Blue, MappedComponent::One,
                                                         MappedComponent::Red, MappedComponent::Zero);
        views.push_back(swizzled);
        Resource& inside = Inside(texture);
        ASSERT_TRUE(inside.mainViewLayout.has_value());
        for (const ShaderResourceViewArgs& view : views) {
            SCOPED_TRACE(static_cast<uint32_t>(view.format));
            const SurfaceDwords kept = Written(view);
            // Without the view prepared for the resource's own format and kind, then without any of the answers.
            const std::optional<SampledView> prepared = std::exchange(inside.mainViewLayout->sampledView, std::nullopt);
            EXPECT_EQ(Written(view), kept);
            // Put back before the answers as a whole are taken out, so that the next view starts
            // from the complete state.
            inside.mainViewLayout->sampledView = prepared;
            const std::optional<ViewLayout> answers = std::exchange(inside.mainViewLayout, std::nullopt);
            EXPECT_EQ(Written(view), kept);
            inside.mainViewLayout = answers;
        }
    }
}

} // namespace
} // namespace NUVRA
