#include "resources/format.h"

#include "base/bytes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace NUVRA {
namespace {

using enum DxgiFormat;

enum Trait : uint32_t { Untyped = 1, Integer = 2, Srgb = 4, Blocks = 8, Pairs = 16, TwoPlanes = 32, ThreePlanes = 64 };

struct Row {
    DxgiFormat format;
    DxgiFormat family;
    uint16_t bitsPerElement;
    uint8_t components;
    uint32_t layoutFormat;
    uint16_t surfaceFormat;
    uint32_t legacyFormat;
    uint32_t traits = 0;
};

constexpr Row Rows[] = {
    {UNKNOWN, UNKNOWN, 128, 4, 204, 0x000, 0},
    {R32G32B32A32_TYPELESS, R32G32B32A32_TYPELESS, 128, 4, 204, 0x002, 0, Untyped},
    {R32G32B32A32_FLOAT, R32G32B32A32_TYPELESS, 128, 4, 199, 0x000, 116},
    {R32G32B32A32_UINT, R32G32B32A32_TYPELESS, 128, 4, 204, 0x002, 0, Integer},
    {R32G32B32A32_SINT, R32G32B32A32_TYPELESS, 128, 4, 201, 0x001, 0, Integer},
    {R32G32B32_TYPELESS, R32G32B32_TYPELESS, 96, 3, 196, 0x042, 0, Untyped},
    {R32G32B32_FLOAT, R32G32B32_TYPELESS, 96, 3, 331, 0x040, 0},
    {R32G32B32_UINT, R32G32B32_TYPELESS, 96, 3, 331, 0x042, 0, Integer},
    {R32G32B32_SINT, R32G32B32_TYPELESS, 96, 3, 331, 0x041, 0, Integer},
    {R16G16B16A16_TYPELESS, R16G16B16A16_TYPELESS, 64, 4, 168, 0x080, 36, Untyped},
    {R16G16B16A16_FLOAT, R16G16B16A16_TYPELESS, 64, 4, 164, 0x084, 113},
    {R16G16B16A16_UNORM, R16G16B16A16_TYPELESS, 64, 4, 169, 0x080, 36},
    {R16G16B16A16_UINT, R16G16B16A16_TYPELESS, 64, 4, 168, 0x083, 0, Integer},
    {R16G16B16A16_SNORM, R16G16B16A16_TYPELESS, 64, 4, 166, 0x081, 0},
    {R16G16B16A16_SINT, R16G16B16A16_TYPELESS, 64, 4, 165, 0x082, 0, Integer},
    {R32G32_TYPELESS, R32G32_TYPELESS, 64, 2, 188, 0x087, 0, Untyped},
    {R32G32_FLOAT, R32G32_TYPELESS, 64, 2, 183, 0x085, 115},
    {R32G32_UINT, R32G32_TYPELESS, 64, 2, 188, 0x087, 0, Integer},
    {R32G32_SINT, R32G32_TYPELESS, 64, 2, 185, 0x086, 0, Integer},
    {R32G8X24_TYPELESS, R32G8X24_TYPELESS, 64, 3, 175, 0x088, 0, Untyped},
    {D32_FLOAT_S8X24_UINT, R32G8X24_TYPELESS, 64, 3, 175, 0x088, 0, Untyped},
    {R32_FLOAT_X8X24_TYPELESS, R32G8X24_TYPELESS, 64, 3, 330, 0x088, 0},
    {X32_TYPELESS_G8X24_UINT, R32G8X24_TYPELESS, 64, 3, 330, 0x089, 0, Integer},
    {R10G10B10A2_TYPELESS, R10G10B10A2_TYPELESS, 32, 4, 137, 0x0C2, 31, Untyped},
    {R10G10B10A2_UNORM, R10G10B10A2_TYPELESS, 32, 4, 138, 0x0C2, 31},
    {R10G10B10A2_UINT, R10G10B10A2_TYPELESS, 32, 4, 137, 0x0C4, 0, Integer},
    {R11G11B10_FLOAT, R11G11B10_FLOAT, 32, 3, 142, 0x0D3, 0},
    {R8G8B8A8_TYPELESS, R8G8B8A8_TYPELESS, 32, 4, 125, 0x0C7, 0, Untyped},
    {R8G8B8A8_UNORM, R8G8B8A8_TYPELESS, 32, 4, 126, 0x0C7, 32},
    {R8G8B8A8_UNORM_SRGB, R8G8B8A8_TYPELESS, 32, 4, 127, 0x0C8, 32, Srgb},
    {R8G8B8A8_UINT, R8G8B8A8_TYPELESS, 32, 4, 125, 0x0CB, 0, Integer},
    {R8G8B8A8_SNORM, R8G8B8A8_TYPELESS, 32, 4, 123, 0x0C9, 0},
    {R8G8B8A8_SINT, R8G8B8A8_TYPELESS, 32, 4, 122, 0x0CA, 0, Integer},
    {R16G16_TYPELESS, R16G16_TYPELESS, 32, 2, 154, 0x0CC, 34, Untyped},
    {R16G16_FLOAT, R16G16_TYPELESS, 32, 2, 150, 0x0D0, 112},
    {R16G16_UNORM, R16G16_TYPELESS, 32, 2, 155, 0x0CC, 34},
    {R16G16_UINT, R16G16_TYPELESS, 32, 2, 154, 0x0CF, 0, Integer},
    {R16G16_SNORM, R16G16_TYPELESS, 32, 2, 152, 0x0CD, 0},
    {R16G16_SINT, R16G16_TYPELESS, 32, 2, 151, 0x0CE, 0, Integer},
    {R32_TYPELESS, R32_TYPELESS, 32, 1, 174, 0x0D7, 0, Untyped},
    {D32_FLOAT, R32_TYPELESS, 32, 1, 174, 0x0D8, 82, Untyped},
    {R32_FLOAT, R32_TYPELESS, 32, 1, 174, 0x0D8, 114},
    {R32_UINT, R32_TYPELESS, 32, 1, 180, 0x0D7, 0, Integer},
    {R32_SINT, R32_TYPELESS, 32, 1, 177, 0x0D6, 0, Integer},
    {R24G8_TYPELESS, R24G8_TYPELESS, 32, 2, 173, 0x0D9, 0, Untyped},
    {D24_UNORM_S8_UINT, R24G8_TYPELESS, 32, 2, 173, 0x0D9, 74, Untyped},
    {R24_UNORM_X8_TYPELESS, R24G8_TYPELESS, 32, 2, 328, 0x0D9, 0},
    {X24_TYPELESS_G8_UINT, R24G8_TYPELESS, 32, 2, 328, 0x0DA, 0, Integer},
    {R8G8_TYPELESS, R8G8_TYPELESS, 16, 2, 112, 0x106, 0, Untyped},
    {R8G8_UNORM, R8G8_TYPELESS, 16, 2, 113, 0x106, 91},
    {R8G8_UINT, R8G8_TYPELESS, 16, 2, 112, 0x109, 0, Integer},
    {R8G8_SNORM, R8G8_TYPELESS, 16, 2, 110, 0x107, 0},
    {R8G8_SINT, R8G8_TYPELESS, 16, 2, 109, 0x108, 0, Integer},
    {R16_TYPELESS, R16_TYPELESS, 16, 1, 148, 0x10D, 0, Untyped},
    {R16_FLOAT, R16_TYPELESS, 16, 1, 143, 0x10E, 0},
    {D16_UNORM, R16_TYPELESS, 16, 1, 148, 0x10A, 80, Untyped},
    {R16_UNORM, R16_TYPELESS, 16, 1, 148, 0x10A, 0},
    {R16_UINT, R16_TYPELESS, 16, 1, 147, 0x10D, 0, Integer},
    {R16_SNORM, R16_TYPELESS, 16, 1, 145, 0x10B, 0},
    {R16_SINT, R16_TYPELESS, 16, 1, 144, 0x10C, 0, Integer},
    {R8_TYPELESS, R8_TYPELESS, 8, 1, 106, 0x143, 0, Untyped},
    {R8_UNORM, R8_TYPELESS, 8, 1, 107, 0x140, 92},
    {R8_UINT, R8_TYPELESS, 8, 1, 106, 0x143, 0, Integer},
    {R8_SNORM, R8_TYPELESS, 8, 1, 104, 0x141, 0},
    {R8_SINT, R8_TYPELESS, 8, 1, 103, 0x142, 0, Integer},
    {A8_UNORM, R8_TYPELESS, 8, 1, 5, 0x144, 28},
    {R1_UNORM, R1_UNORM, 1, 1, 325, 0x000, 0, Untyped},
    {R9G9B9E5_SHAREDEXP, R9G9B9E5_SHAREDEXP, 32, 4, 328, 0x0ED, 0},
    {R8G8_B8G8_UNORM, R8G8_B8G8_UNORM, 32, 4, 378, 0x183, FourCc("GRGB"), Pairs},
    {G8R8_G8B8_UNORM, G8R8_G8B8_UNORM, 32, 4, 380, 0x18F, FourCc("RGBG"), Pairs},
    {BC1_TYPELESS, BC1_TYPELESS, 64, 1, 320, 0x186, FourCc("DXT1"), Untyped | Blocks},
    {BC1_UNORM, BC1_TYPELESS, 64, 1, 320, 0x186, FourCc("DXT1"), Blocks},
    {BC1_UNORM_SRGB, BC1_TYPELESS, 64, 1, 320, 0x18B, FourCc("DXT1"), Srgb | Blocks},
    {BC2_TYPELESS, BC2_TYPELESS, 128, 1, 321, 0x187, FourCc("DXT2"), Untyped | Blocks},
    {BC2_UNORM, BC2_TYPELESS, 128, 1, 321, 0x187, FourCc("DXT2"), Blocks},
    {BC2_UNORM_SRGB, BC2_TYPELESS, 128, 1, 321, 0x18C, FourCc("DXT2"), Srgb | Blocks},
    {BC3_TYPELESS, BC3_TYPELESS, 128, 1, 321, 0x188, FourCc("DXT4"), Untyped | Blocks},
    {BC3_UNORM, BC3_TYPELESS, 128, 1, 321, 0x188, FourCc("DXT4"), Blocks},
    {BC3_UNORM_SRGB, BC3_TYPELESS, 128, 1, 321, 0x18D, FourCc("DXT4"), Srgb | Blocks},
    {BC4_TYPELESS, BC4_TYPELESS, 64, 1, 311, 0x189, 0, Untyped | Blocks},
    {BC4_UNORM, BC4_TYPELESS, 64, 1, 311, 0x189, 0, Blocks},
    {BC4_SNORM, BC4_TYPELESS, 64, 1, 311, 0x199, 0, Blocks},
    {BC5_TYPELESS, BC5_TYPELESS, 128, 1, 312, 0x18A, 0, Untyped | Blocks},
    {BC5_UNORM, BC5_TYPELESS, 128, 1, 312, 0x18A, 0, Blocks},
    {BC5_SNORM, BC5_TYPELESS, 128, 1, 312, 0x19A, 0, Blocks},
    {B5G6R5_UNORM, B5G6R5_UNORM, 16, 3, 21, 0x100, 23},
    {B5G5R5A1_UNORM, B5G5R5A1_UNORM, 16, 4, 17, 0x102, 25},
    {B8G8R8A8_UNORM, B8G8R8A8_TYPELESS, 32, 4, 23, 0x0C0, 21},
    {B8G8R8X8_UNORM, B8G8R8X8_UNORM, 32, 4, 25, 0x0E9, 22},
    {R10G10B10_XR_BIAS_A2_UNORM, R10G10B10A2_TYPELESS, 32, 4, 359, 0x0C2, 119},
    {B8G8R8A8_TYPELESS, B8G8R8A8_TYPELESS, 32, 4, 23, 0x0C0, 21, Untyped},
    {B8G8R8A8_UNORM_SRGB, B8G8R8A8_TYPELESS, 32, 4, 24, 0x0C1, 21, Srgb},
    {B8G8R8X8_TYPELESS, B8G8R8X8_TYPELESS, 32, 4, 25, 0x0E9, 0, Untyped},
    {B8G8R8X8_UNORM_SRGB, B8G8R8X8_TYPELESS, 32, 4, 26, 0x0EA, 22, Srgb},
    {BC6H_TYPELESS, BC6H_TYPELESS, 128, 0, 314, 0x1A4, 0, Untyped | Blocks},
    {BC6H_UF16, BC6H_TYPELESS, 128, 0, 314, 0x1A4, 0, Blocks},
    {BC6H_SF16, BC6H_TYPELESS, 128, 0, 314, 0x1A1, 0, Blocks},
    {BC7_TYPELESS, BC7_TYPELESS, 128, 0, 315, 0x1A2, 0, Untyped | Blocks},
    {BC7_UNORM, BC7_TYPELESS, 128, 0, 315, 0x1A2, 0, Blocks},
    {BC7_UNORM_SRGB, BC7_TYPELESS, 128, 0, 315, 0x1A3, 0, Srgb | Blocks},
    {AYUV, AYUV, 32, 0, 125, 0x0CB, FourCc("AYUV")},
    {Y410, Y410, 32, 0, 371, 0x0C4, FourCc("Y410")},
    {Y416, Y416, 64, 0, 374, 0x083, FourCc("Y416")},
    {NV12, NV12, 8, 0, 349, 0x143, FourCc("NV12"), TwoPlanes},
    {P010, P010, 16, 0, 353, 0x182, FourCc("P010"), TwoPlanes},
    {P016, P016, 16, 0, 356, 0x182, FourCc("P016"), TwoPlanes},
    {OPAQUE_420, OPAQUE_420, 8, 0, 347, 0x143, FourCc("420O"), ThreePlanes},
    {YUY2, YUY2, 32, 0, 379, 0x0CB, FourCc("YUY2"), Pairs},
    {Y210, Y210, 64, 0, 369, 0x083, FourCc("Y210"), Pairs},
    {Y216, Y216, 64, 0, 373, 0x083, FourCc("Y216"), Pairs},
    {AI44, AI44, 8, 0, 325, 0x143, FourCc("AI44")},
    {IA44, IA44, 8, 0, 325, 0x143, FourCc("IA44")},
    {P8, P8, 8, 0, 325, 0x143, 41},
    {A8P8, A8P8, 16, 0, 326, 0x10D, 40},
    {B4G4R4A4_UNORM, B4G4R4A4_UNORM, 16, 4, 15, 0x104, 26},
    {R10G10B10A2_DISPLAY, R10G10B10A2_TYPELESS, 32, 4, 132, 0x000, 31},
};

constexpr std::pair<DxgiFormat, DxgiFormat> SrgbTwins[] = {
    {R8G8B8A8_UNORM, R8G8B8A8_UNORM_SRGB}, {BC1_UNORM, BC1_UNORM_SRGB},           {BC2_UNORM, BC2_UNORM_SRGB},
    {BC3_UNORM, BC3_UNORM_SRGB},           {B8G8R8A8_UNORM, B8G8R8A8_UNORM_SRGB}, {B8G8R8X8_UNORM, B8G8R8X8_UNORM_SRGB},
    {BC7_UNORM, BC7_UNORM_SRGB},
};

constexpr DxgiFormatInfo Describe(const Row& row)
{
    const auto has = [&](Trait trait) { return (row.traits & trait) != 0; };
    DxgiFormatInfo info{.layoutFormat = RlaFormat{row.layoutFormat},
                        .typelessFamily = row.family,
                        .counterpart = row.format,
                        .legacyFormat = row.legacyFormat,
                        .surfaceFormat = row.surfaceFormat,
                        .bitsPerElement = row.bitsPerElement,
                        .componentCount = row.components,
                        .blockWidth = 1,
                        .blockHeight = 1,
                        .blockDepth = 1,
                        .isInteger = has(Integer),
                        .isSrgb = has(Srgb),
                        .isViewFormat = !has(Untyped) && row.format != UNKNOWN && row.format <= B4G4R4A4_UNORM};
    if (has(Blocks)) {
        info.blockKind = BlockKind::Compressed;
        info.blockWidth = info.blockHeight = 4;
    } else if (has(Pairs)) {
        info.blockKind = BlockKind::PackedPair;
        info.blockWidth = 2;
    }
    info.planeCount = has(ThreePlanes) ? 3 : has(TwoPlanes) ? 2 : 0;
    return info;
}

constexpr auto DxgiFormatInfoTable = [] {
    std::array<DxgiFormatInfo, DxgiFormatCount> table{};
    const auto entry = [&](DxgiFormat format) -> DxgiFormatInfo& { return table[static_cast<uint32_t>(format)]; };
    for (const Row& row : Rows) {
        entry(row.format) = Describe(row);
    }
    for (const auto& [linear, srgb] : SrgbTwins) {
        entry(linear).counterpart = srgb;
        entry(srgb).counterpart = linear;
    }
    entry(Y416).counterpart = R16G16B16A16_UINT;

    // No resource can have these formats.
    entry(NV11) = {.surfaceFormat = 0x182, .blockWidth = 1, .blockHeight = 1, .blockDepth = 1, .isViewFormat = true};
    for (const DxgiFormat format : {P208, V208, V408}) {
        entry(format) = {.typelessFamily = format, .counterpart = format};
    }
    return table;
}();

constexpr auto SurfaceFormatCapsTable = [] {
    constexpr std::pair<uint16_t, uint32_t> Known[] = {
        {0x000, 0x1400F3}, {0x001, 0x1400D1}, {0x002, 0x1400D1}, {0x040, 0x300C3},  {0x041, 0x300C1},
        {0x042, 0x300C1},  {0x080, 0x120373}, {0x081, 0x120373}, {0x082, 0x120351}, {0x083, 0x120351},
        {0x084, 0x320373}, {0x085, 0x1203F3}, {0x086, 0x1203D1}, {0x087, 0x1203D1}, {0x088, 0x20107},
        {0x089, 0x20101},  {0x0C0, 0x31077B}, {0x0C1, 0x310733}, {0x0C2, 0x310373}, {0x0C4, 0x110351},
        {0x0C7, 0x310773}, {0x0C8, 0x310733}, {0x0C9, 0x110773}, {0x0CA, 0x110351}, {0x0CB, 0x110351},
        {0x0CC, 0x110373}, {0x0CD, 0x110373}, {0x0CE, 0x110351}, {0x0CF, 0x110351}, {0x0D0, 0x110373},
        {0x0D3, 0x110373}, {0x0D6, 0x1103D1}, {0x0D7, 0x1103D1}, {0x0D8, 0x1103F7}, {0x0D9, 0x10107},
        {0x0DA, 0x10101},  {0x0E9, 0x11053B}, {0x0EA, 0x110533}, {0x0ED, 0x10103},  {0x100, 0x873B},
        {0x102, 0x873B},   {0x104, 0x873B},   {0x106, 0x8773},   {0x107, 0x877B},   {0x108, 0x8351},
        {0x109, 0x8351},   {0x10A, 0x8377},   {0x10B, 0x8373},   {0x10C, 0x8351},   {0x10D, 0x8351},
        {0x10E, 0x8373},   {0x140, 0x477B},   {0x141, 0x4773},   {0x142, 0x4351},   {0x143, 0x4351},
        {0x144, 0x473B},   {0x182, 0x41B},    {0x183, 0x41B},    {0x186, 0x40B},    {0x187, 0x40B},
        {0x188, 0x40B},    {0x189, 0x403},    {0x18A, 0x403},    {0x18B, 0x403},    {0x18C, 0x403},
        {0x18D, 0x403},    {0x18F, 0x413},    {0x199, 0x403},    {0x19A, 0x403},    {0x1A1, 0x3},
        {0x1A2, 0x3},      {0x1A3, 0x3},      {0x1A4, 0x3},
    };
    std::array<uint32_t, 512> table{};
    for (const auto& [surfaceFormat, caps] : Known) {
        table[surfaceFormat] = caps;
    }
    return table;
}();

constexpr auto SrvListedSurfaceFormats = [] {
    constexpr std::pair<uint16_t, uint16_t> Runs[] = {
        {0x000, 0x004}, {0x007, 0x008}, {0x010, 0x010}, {0x015, 0x015}, {0x020, 0x020}, {0x080, 0x084}, {0x08A, 0x08A},
        {0x090, 0x090}, {0x093, 0x094}, {0x0C0, 0x0CB}, {0x0D1, 0x0D2}, {0x0DE, 0x0DF}, {0x0E2, 0x0E2}, {0x0E5, 0x0E5},
        {0x0F0, 0x0F0}, {0x0F4, 0x0F5}, {0x0FA, 0x0FA}, {0x0FD, 0x0FF}, {0x102, 0x105}, {0x10F, 0x110}, {0x113, 0x114},
        {0x117, 0x118}, {0x122, 0x127}, {0x144, 0x144}, {0x147, 0x148}, {0x14E, 0x14F}, {0x197, 0x197}, {0x1B3, 0x1BC},
    };
    std::array<bool, 512> listed{};
    for (const auto& [first, last] : Runs) {
        std::fill(&listed[first], &listed[last + 1], true);
    }
    return listed;
}();
static_assert(std::ranges::count(SrvListedSurfaceFormats, true) == 76);

} // namespace

const DxgiFormatInfo& FormatInfo(DxgiFormat format)
{
    static constexpr DxgiFormatInfo Unknown{};
    const auto index = static_cast<uint32_t>(format);
    return index < DxgiFormatInfoTable.size() ? DxgiFormatInfoTable[index] : Unknown;
}

DxgiFormat FirstFormatWithLayout(RlaFormat code)
{
    const auto found = std::ranges::find(DxgiFormatInfoTable, code, &DxgiFormatInfo::layoutFormat);
    return found == DxgiFormatInfoTable.end() ? UNKNOWN : static_cast<DxgiFormat>(found - DxgiFormatInfoTable.begin());
}

Flags<SurfaceFormatCap> GetSurfaceFormatCaps(uint32_t surfaceFormat)
{
    constexpr uint32_t BeyondTable = 0x400F3;
    return Flags<SurfaceFormatCap>(surfaceFormat < SurfaceFormatCapsTable.size() ? SurfaceFormatCapsTable[surfaceFormat]
                                                                                 : BeyondTable);
}

bool IsSrvListedSurfaceFormat(uint32_t surfaceFormat)
{
    return surfaceFormat < SrvListedSurfaceFormats.size() && SrvListedSurfaceFormats[surfaceFormat];
}

bool IsDepthOrPackedYuvFormat(DxgiFormat format)
{
    return format == D32_FLOAT_S8X24_UINT || format == D32_FLOAT || format == D24_UNORM_S8_UINT ||
           format == D16_UNORM || IsPackedYuvFormat(format);
}

bool IsPackedYuvFormat(DxgiFormat format)
{
    return format == Y410 || format == Y416 || format == YUY2 || format == Y210 || format == Y216;
}

} // namespace NUVRA
