#include "templates/command_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace NUVRA {
namespace {

using Dwords = std::vector<uint32_t>;

template <class Block>
Dwords Of(const Block& block)
{
    const auto dwords = std::bit_cast<std::array<uint32_t, sizeof(Block) / sizeof(uint32_t)>>(block);
    return {dwords.begin(), dwords.end()};
}

Dwords Join(std::initializer_list<Dwords> runs)
{
    Dwords joined;
    for (const Dwords& run : runs) {
        joined.insert(joined.end(), run.begin(), run.end());
    }
    return joined;
}

/// A command with the given leading dwords and zeros up to the length in its header.
Dwords Cmd(Dwords leading)
{
    leading.resize((leading[0] & 0xFF) + 2);
    return leading;
}

Dwords PixelShader(uint32_t dword3, uint32_t dword6, uint32_t dword7)
{
    return Cmd({0x7820000A, 0, 0, dword3, 0, 0, dword6, dword7});
}

Dwords Attributes(uint32_t flat)
{
    return Join({{0x781F0004, 0x00800820, 0, flat, 0xFFFFFFFF, 0xFFFFFFFF},
                 Cmd({0x78510009, 0x00010000, 0x00030002, 0x00050004, 0x00070006, 0x00090008, 0x000B000A, 0x000D000C,
                      0x000F000E})});
}

Dwords Primitive(uint32_t vertices)
{
    return Cmd({0x7B000008, 0, vertices, 0, 1});
}

const Dwords CountersOff{0x680B0000};
const Dwords CountersOn{0x680B0001};
const Dwords FlushTargets = Cmd({0x7A000004, 0x00101000});
const Dwords FlushDepth = Cmd({0x7A000004, 0x00104001});
const Dwords BeforeDraw = Cmd({0x7A000004, 0x00001002});

const Dwords Elements{0x02000000, 0x22220000, 0x02000000, 0x11110000, 0x02000000, 0x11110000};
const Dwords Steps{0x78490001, 0, 0, 0x78490001, 1, 0, 0x78490001, 2, 0};
const Dwords ThreeElements = Join({{0x78090005}, Elements, Steps});
const Dwords FourElements = Join({{0x78090007}, Elements, {0x02000010, 0x11110000}, Steps, {0x78490001, 3, 0}});
const Dwords Inject{0x784A0000, 0};
const Dwords InjectExt{0x78560001, 0, 0};
const Dwords VertexStage = Join({{0x78100007, 0, 0, 0, 0, 0, 0x800, 0, 0x00210000}, Cmd({0x78150009}), Inject});
const Dwords MiddleStages = Join({{0x78550003, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                  Cmd({0x781B0007}),
                                  Cmd({0x78190009}),
                                  {0x781C0002, 0, 0x427C0000, 0x42800000},
                                  Cmd({0x781D0009}),
                                  Cmd({0x781A0009}),
                                  Cmd({0x78110008, 0, 0, 0, 0, 0, 0x00020000, 8}),
                                  Cmd({0x78160009}),
                                  Cmd({0x781E0003})});

const Dwords Depth = Cmd({0x78050006, 0xE0040000});
const Dwords Stencil = Cmd({0x78060003});
const Dwords Hierarchy = Cmd({0x78070003});
const Dwords Tests = Join({Cmd({0x784E0002}), {0x78180000, 0xFFFF}});
const Dwords BlendEnable{0x784D0000, 0x41084280};
const Dwords Raster{0x78500003, 0x00210000, 0,          0, 0,          0x78120002, 0x00040000,
                    0x40000201, 0x0003FFEF, 0x78130002, 0, 0x00020000, 0x02004808};
const Dwords OutputAndRaster = Join({Tests, BlendEnable, Raster});
const Dwords Dispatch{0x78140000, 0x280};
const Dwords PixelConstants = Cmd({0x78170009});
const Dwords ClearPixelStage = Join({Dispatch, {0x784F0000, 0x80000100}, PixelConstants});
const Dwords ClearTail = Join({OutputAndRaster, Attributes(3), ClearPixelStage});
const Dwords CopyTail =
    Join({OutputAndRaster, Attributes(0), {0x78140000, 0xA80, 0x784F0000, 0x80000140}, FourElements, PixelConstants});

const Dwords Pointers{0x780F0000, 0, 0x78210000, 0, 0x78230000, 0, 0x78240000, 1, 0x780E0000, 1};
const Dwords SampleCount{0x780D0000, 0};
const Dwords MemoryCopy = Cmd({0x17000003});
const Dwords ClearValue = Join({MemoryCopy, {0x18800101, 0, 0, 0x78040001, 0, 1}});
const Dwords SurfaceTable{0x782A0000, 0};
const Dwords Rectangles{0x784B0000, 0xF};
const Dwords CopyDraw = Join({BeforeDraw, SurfaceTable, {0x78080003, 0x4020, 0, 0, 0x60}, Rectangles, Primitive(3)});
const Dwords EndOperations{0x78520003, 0, 0, 0, 0xFFFF};
const Dwords NullSurface{0xE31D4000, 0x80000000, 0, 0, 0, 0, 0, 0x09770000, 0, 0, 0, 0, 0, 0, 0, 0};

template <class Template>
void ExpectBlocks(const Template& actual, const Dwords& state, const Dwords& pointers, const Dwords& draw,
                  const Dwords& closing = CountersOn)
{
    EXPECT_EQ(Of(actual.state), state);
    EXPECT_EQ(Of(actual.pointers), pointers);
    EXPECT_EQ(Of(actual.draw), draw);
    EXPECT_EQ(Of(actual.closing), closing);

    Dwords dynamicState(64);
    dynamicState[40] = dynamicState[42] = 0xBF800000;
    dynamicState[41] = dynamicState[43] = dynamicState[57] = 0x3F800000;
    dynamicState[49] = 0x7F;
    EXPECT_EQ(Of(actual.dynamicState), dynamicState);
}

TEST(CommandTemplatesTest, RenderTargetClear)
{
    ExpectBlocks(CommandTemplates::RenderTargetClear,
                 Join({FlushTargets, CountersOff, FourElements, VertexStage, MiddleStages, Depth, Stencil, Hierarchy,
                       ClearTail}),
                 Join({Pointers, PixelShader(0x04000000, 0x1F800002, 0), SampleCount}),
                 Join({BeforeDraw, Cmd({0x78080003, 0x4020}), SurfaceTable, Rectangles, Primitive(0)}));
}

TEST(CommandTemplatesTest, FastClear)
{
    ExpectBlocks(
        CommandTemplates::FastClear,
        Join({CountersOff, ThreeElements, VertexStage, MiddleStages, Depth, Stencil, Hierarchy, OutputAndRaster,
              Attributes(3), PixelShader(0x84000000, 0x1F800102, 0x00020000), ClearPixelStage}),
        Join({Pointers, SampleCount, {0x78080003, 0x4010, 0, 0, 0x30}}),
        Join({BeforeDraw, SurfaceTable, Rectangles, Primitive(3)}), Join({FlushTargets, CountersOn}));
}

TEST(CommandTemplatesTest, Blit)
{
    ExpectBlocks(CommandTemplates::Blit,
                 Join({{0x00412345}, CountersOff, VertexStage, MiddleStages, Stencil, CopyTail}),
                 Join({Pointers,
                       PixelShader(0x84040000, 0x1F800002, 0x00060000),
                       SampleCount,
                       Depth,
                       Hierarchy,
                       {0x78040001, 0, 0}}),
                 CopyDraw);
    EXPECT_EQ(Of(CommandTemplates::Blit.surfaces), Join({NullSurface, NullSurface}));
}

TEST(CommandTemplatesTest, DepthStencilClear)
{
    ExpectBlocks(CommandTemplates::DepthStencilClear,
                 Join({FlushDepth,
                       CountersOff,
                       ThreeElements,
                       VertexStage,
                       MiddleStages,
                       Raster,
                       {0x781F0004, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
                       BlendEnable,
                       Dispatch,
                       PixelShader(0x04000000, 0x1F800002, 0),
                       {0x784F0000, 0},
                       PixelConstants,
                       Rectangles}),
                 Join({Pointers, Tests, ClearValue, Stencil, Hierarchy, SampleCount}),
                 Join({Cmd({0x78080003, 0x4010}), Depth, Rectangles, Primitive(0)}));
}

TEST(CommandTemplatesTest, UavClear)
{
    ExpectBlocks(CommandTemplates::UavClear,
                 Join({FlushTargets, CountersOff, FourElements, VertexStage, Inject, MiddleStages, ClearTail}),
                 Join({Pointers, PixelShader(0x04000000, 0x00800002, 0), SampleCount}),
                 Join({BeforeDraw, Cmd({0x78080003, 0x4020}), SurfaceTable, {0x784B0000, 1}, Primitive(0)}));
}

TEST(CommandTemplatesTest, TileCopy)
{
    ExpectBlocks(CommandTemplates::TileCopy,
                 Join({CountersOff, VertexStage, MiddleStages, Depth, Stencil, Hierarchy, CopyTail}),
                 Join({Pointers, PixelShader(0x84040000, 0x1F800002, 0x00060000), SampleCount}), CopyDraw);
    EXPECT_EQ(Of(CommandTemplates::TileCopy.surfaces), Join({NullSurface, NullSurface}));
}

TEST(CommandTemplatesTest, Resolve)
{
    ExpectBlocks(CommandTemplates::Resolve, Join({CountersOff, VertexStage, InjectExt, MiddleStages, CopyTail}),
                 Join({Pointers, PixelShader(0x84040000, 0x1F800000, 0), SampleCount}), CopyDraw);
    EXPECT_EQ(Of(CommandTemplates::Resolve.surfaces), Join({NullSurface, NullSurface}));
}

TEST(CommandTemplatesTest, AuxResolve)
{
    ExpectBlocks(CommandTemplates::AuxResolve,
                 Join({FlushTargets, CountersOff, ThreeElements, VertexStage, InjectExt, MiddleStages, ClearTail}),
                 Join({PixelShader(0x84000000, 0x1F800042, 0x00020000), Pointers, SampleCount, MemoryCopy}),
                 Join({BeforeDraw, Cmd({0x78080003, 0x4010}), SurfaceTable, Rectangles, Primitive(0), FlushTargets}));
    EXPECT_EQ(Of(CommandTemplates::AuxResolve.surfaces), NullSurface);
}

TEST(CommandTemplatesTest, DepthHierarchyOperations)
{
    using CommandTemplates::DepthClear;
    using CommandTemplates::HizOp;
    EXPECT_EQ(Of(HizOp.opening), Join({Dispatch, PixelShader(0x04000000, 0x00800000, 0)}));
    EXPECT_EQ(Of(HizOp.surfaces), Join({ClearValue, Hierarchy, SampleCount}));
    EXPECT_EQ(Of(HizOp.closing), Join({Dispatch, EndOperations}));

    EXPECT_EQ(Of(DepthClear.opening), Join({FlushDepth, Dispatch, PixelShader(0x04000000, 0x1F800000, 0)}));
    EXPECT_EQ(Of(DepthClear.surfaces), Join({SampleCount, ClearValue, Hierarchy, Stencil}));
    EXPECT_EQ(Of(DepthClear.closing), Join({EndOperations, Cmd({0x7A000004, 0x00002001})}));
}

/// Checks where a template starts and that every byte outside the given blocks is zero, so that nothing lies in
/// the gaps that no operation copies.
template <class Template, class... Blocks>
void ExpectOnlyBlocks(const Template& whole, uintptr_t alignment, const Blocks&... blocks)
{
    const auto* base = reinterpret_cast<const std::byte*>(&whole);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % alignment, 0u);

    std::vector<bool> named(sizeof(Template));
    (std::fill_n(named.begin() + (reinterpret_cast<const std::byte*>(&blocks) - base), sizeof(Blocks), true), ...);
    std::vector<size_t> strayBytes;
    for (size_t i = 0; i < named.size(); ++i) {
        if (!named[i] && base[i] != std::byte{0}) {
            strayBytes.push_back(i);
        }
    }
    EXPECT_EQ(strayBytes, std::vector<size_t>{});
}

template <class Template>
void ExpectOnlyDrawBlocks(const Template& t)
{
    if constexpr (requires { t.surfaces; }) {
        ExpectOnlyBlocks(t, 64, t.state, t.pointers, t.draw, t.closing, t.surfaces, t.dynamicState);
    } else {
        ExpectOnlyBlocks(t, 64, t.state, t.pointers, t.draw, t.closing, t.dynamicState);
    }
}

TEST(CommandTemplatesTest, TemplatesAreAlignedAndZeroBetweenTheirBlocks)
{
    using namespace CommandTemplates;
    ExpectOnlyDrawBlocks(RenderTargetClear);
    ExpectOnlyDrawBlocks(FastClear);
    ExpectOnlyDrawBlocks(DepthStencilClear);
    ExpectOnlyDrawBlocks(UavClear);
    ExpectOnlyDrawBlocks(Blit);
    ExpectOnlyDrawBlocks(TileCopy);
    ExpectOnlyDrawBlocks(Resolve);
    ExpectOnlyDrawBlocks(AuxResolve);
    ExpectOnlyBlocks(HizOp, 64, HizOp.opening, HizOp.surfaces, HizOp.closing);
    ExpectOnlyBlocks(DepthClear, 8, DepthClear.opening, DepthClear.surfaces, DepthClear.closing);
}

TEST(CommandTemplatesTest, PointersLeadToTheRecordsOfTheDynamicStateBlock)
{
    EXPECT_EQ(Of(DynamicStatePointers::To(0x1000)), (Dwords{0x780F0000, 0x1060, 0x78210000, 0x1080, 0x78230000, 0x10E0,
                                                            0x78240000, 0x1001, 0x780E0000, 0x10C1}));

    DynamicStateBlock block;
    block.SetTargetExtent(2, 0);
    EXPECT_EQ(Of(block)[0xB4 / 4], 0x40000000u);
    EXPECT_EQ(Of(block)[0xBC / 4], 0x3F800000u);
}

TEST(CommandTemplatesTest, TheClearValueIsLoadedGivenOrLeftOut)
{
    DepthClearValueLoad loaded;
    loaded.LoadFrom(0x5000, 0x1000);
    EXPECT_EQ(Of(loaded), (Dwords{0x17000003, 0x1024, 0, 0x5000, 0, 0x18800101, 0x1020, 0, 0x78040001, 0, 1}));

    DepthClearValueLoad given;
    given.Use(1.0f);
    EXPECT_EQ(Of(given), Join({Dwords(8), {0x78040001, 0x3F800000, 1}}));

    given.TurnIntoNoOperations();
    EXPECT_EQ(Of(given), Dwords(11));
}

} // namespace
} // namespace NUVRA
