/*
 * Records resolves of a colour surface's auxiliary data, runs them on the simulated GPU and
 * inspects what ran. The tests share a layout of the state record in memory: the stored format
 * word at byte 64, a fast-clear marker at 128, a compression word at 132 and a 64-bit combined
 * word at 136. A test writes the words it needs, then calls ResolveAuxData inside a list, and the
 * GPU decides from them whether a draw runs. The outcome is read from `executed`, which holds the
 * draws that ran, those skipped and the commands, and from the words left in the record.
 */
#include "base/bytes.h"
#include "blit/resource_operations.h"
#include "hw/raster_commands.h"
#include "hw/register_commands.h"
#include "hw/shader_commands.h"
#include "hw/surface_state.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "tests/support/blit_fixture.h"

#include <limits>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using State = SurfaceState;

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// The marker value that lets a resolve of fast clears alone run; another non-zero value such as 1
// does not.
constexpr uint32_t FastCleared = 0xFEEDCAFE;

class AuxResolveTest : public BlitTest {
protected:
    struct Place {
        uint32_t mip;
        uint32_t slice;
        friend bool operator==(const Place&, const Place&) = default;
    };

    /// The subresource that each draw resolved.
    std::vector<Place> Resolved() const
    {
        std::vector<Place> places;
        for (const sim::GpuDraw& draw : executed.draws) {
            const SurfaceState& target = draw.pixelTable.surfaces.at(0);
            places.push_back({target.Get(State::TargetMip), target.Get(State::FirstArrayElement)});
        }
        return places;
    }

    void Resolve(const Resource& resource, uint32_t subresource, bool full, bool fastClear)
    {
        // Inside reaches the driver's list behind the simulated one, so the resolve is called
        // directly.
        Run([&](sim::CommandList& list) { ResolveAuxData(Inside(list), resource, subresource, full, fastClear); });
    }

    /// A render target of one mip and one slice, whose state record is at `targetRecord`.
    const sim::Resource renderTarget = sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget});
    // These two are initialised from renderTarget, so they must stay declared after it.
    const Resource& targetResource = ObjectOf(renderTarget.Get());
    const uint64_t targetRecord = targetResource.clearValueSurface.gpuAddress;
};

// With the record address taken away and the surface marked PlainColor, the clear colour must
// stand in the surface state itself, as the bits of its format.
TEST_F(AuxResolveTest, WithoutAStateRecordTheSurfaceHoldsTheClearColourConverted)
{
    struct Case {
        DxgiFormat format;
        std::array<float, 4> color;
        std::array<uint32_t, 4> bits;
    };
    // Signed channels saturate, turn NaN into 0 and drop the fraction: 3.0e9 gives 0x7FFFFFFF and
    // -2.7 gives -2, 0xFFFFFFFE. Unsigned ones take -2.0 to 0 and infinity to all ones, but 5.0e9,
    // which is 0x12A05F200, keeps its low 32 bits, 0x2A05F200. Float channels keep their bit
    // pattern.
    for (const Case& test : {
             Case{R32G32B32A32_SINT, {3.0e9f, -3.0e9f, NaN, -2.7f}, {0x7FFFFFFF, 0x80000000, 0, 0xFFFFFFFE}},
             Case{R32G32B32A32_UINT, {-2.0f, Infinity, 5.0e9f, 1.0e20f}, {0, 0xFFFFFFFF, 0x2A05F200, 0}},
             Case{
                 R32G32B32A32_FLOAT, {-2.0f, 0.5f, Infinity, 3.0e9f}, {0xC0000000, 0x3F000000, 0x7F800000, 0x4F32D05E}},
         }) {
        SCOPED_TRACE(static_cast<uint32_t>(test.format));
        const auto texture = sim::Texture(
            device, {.format = test.format, .width = 16, .height = 8, .flags = ResourceFlag::AllowRenderTarget});
        Resource& resource = ObjectOf(texture.Get());
        // The two fields are saved here and put back before the first ASSERT, which can leave the
        // function, so the texture is destroyed with the values it was created with.
        const AuxFlags aux = resource.auxFlags;
        const uint64_t record = resource.clearValueSurface.gpuAddress;
        resource.auxFlags = AuxFlag::PlainColor;
        resource.clearValueSurface.gpuAddress = 0;
        resource.clearValue.color = test.color;
        Resolve(resource, AllSubresources, false, true);
        resource.auxFlags = aux;
        resource.clearValueSurface.gpuAddress = record;

        ASSERT_EQ(executed.draws.size(), 1u);
        const SurfaceState& surface = executed.draws[0].pixelTable.surfaces.at(0);
        for (uint32_t channel = 0; channel < 4; ++channel) {
            EXPECT_EQ(surface.Get(State::ClearColor(channel)), test.bits[channel]) << channel;
        }
        EXPECT_FALSE(surface.Has(State::HasClearValueAddress));
        EXPECT_TRUE(executed.All<PredicateCompareCommand>().empty()) << "nothing to compare with";
    }
}

// Over the whole resource, a fast-clear resolve touches mip 0 of each slice and zeroes only the
// marker; a full one touches each mip and zeroes only the compression word. Resolving a single
// subresource leaves both words alone, since the others may still hold unresolved data. With three
// mips, subresource 4 is mip 4 % 3 = 1 of slice 4 / 3 = 1.
TEST_F(AuxResolveTest, ResolvesTheMipsAndSlicesAskedForAndMarksOnlyAWholeResolveDone)
{
    const auto texture = sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                               .width = 64,
                                               .height = 32,
                                               .depthOrArraySize = 2,
                                               .mipLevels = 3,
                                               .flags = ResourceFlag::AllowRenderTarget});
    const Resource& resource = ObjectOf(texture.Get());
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    ASSERT_NE(record, 0u);
    struct Case {
        uint32_t subresource;
        bool full;
        bool fastClear;
        std::vector<Place> resolved;
        uint32_t marker;
        uint32_t compressed;
    };
    for (const Case& test : std::initializer_list<Case>{
             {AllSubresources, false, true, {{0, 0}, {0, 1}}, 0, 1},
             {AllSubresources, true, false, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}, FastCleared, 0},
             {4, true, true, {{1, 1}}, FastCleared, 1},
         }) {
        SCOPED_TRACE(test.subresource);
        // Both words are set, so that the draws of each case pass whichever comparison it makes.
        gpu.Bus().Write(record + 128, FastCleared);
        gpu.Bus().Write(record + 132, uint32_t{1});
        Resolve(resource, test.subresource, test.full, test.fastClear);
        EXPECT_EQ(Resolved(), test.resolved);
        EXPECT_TRUE(executed.skippedDraws.empty());
        // Each draw sees the slices from its own to the last.
        for (const sim::GpuDraw& draw : executed.draws) {
            const SurfaceState& target = draw.pixelTable.surfaces.at(0);
            const uint32_t later = 1 - target.Get(State::FirstArrayElement);
            EXPECT_EQ(target.Get(State::DepthMinusOne), later);
            EXPECT_EQ(target.Get(State::ViewExtentMinusOne), later);
            EXPECT_EQ(target.Get(State::AuxiliaryMode), 5u);
        }
        EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 128), test.marker);
        EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 132), test.compressed);
    }
}

// The rectangle covers the auxiliary data's blocks, which are of another size for each sample count; an odd number
// of rows is rounded up, so the last row is resolved too.
TEST_F(AuxResolveTest, TheRectangleCoversEveryBlockOfTheMip)
{
    // A case gives the rectangle expected for its mip. With 8 samples, 37 by 15 pixels become 19
    // by 8, as blocks of 2 by 2 rounded up, and 36 by 14 become exactly 18 by 7. With 2 or 4
    // samples, blocks of 8 by 2 give 37 / 8, rounded up to 5.
    struct Case {
        uint32_t samples;
        uint32_t width;
        uint32_t height;
        uint32_t mipWidth = 37;
        uint32_t mipHeight = 15;
    };
    // Elements of 32 bits; an even extent shows each rounding as well as an odd one.
    for (const Case& test : {Case{1, 2, 2}, {2, 5, 8}, {4, 5, 8}, {8, 19, 8}, {8, 18, 7, 36, 14}}) {
        SCOPED_TRACE(testing::Message() << test.samples << " " << test.mipWidth);
        const auto texture = sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                                   .width = test.mipWidth,
                                                   .height = test.mipHeight,
                                                   .sampleCount = test.samples,
                                                   .flags = ResourceFlag::AllowRenderTarget});
        const Resource& resource = ObjectOf(texture.Get());
        if (const uint64_t record = resource.clearValueSurface.gpuAddress; record != 0) {
            gpu.Bus().Write(record + 132, uint32_t{1}); // compressed, so there is something to resolve
        }
        Resolve(resource, AllSubresources, true, false);
        const std::vector<InternalDraw> draws = InternalDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].width, test.width);
        EXPECT_EQ(draws[0].height, test.height);
        const SampleCountStateCommand samples = executed.draws.at(0).state.Get<SampleCountStateCommand>();
        EXPECT_EQ(1u << samples.Get(SampleCountStateCommand::Log2SampleCount), test.samples);
    }
}

// Subresource 1 of a volume is mip 1 with its whole depth, which is 4 >> 1 = 2 slices. Both draws
// keep the view extent of the mip, 2 - 1 = 1, whereas for an array it shrinks as the first slice
// moves on.
TEST_F(AuxResolveTest, EachDepthSliceOfAVolumeMipIsResolvedWithinThatMip)
{
    const auto volume = sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                              .width = 16,
                                              .height = 16,
                                              .depthOrArraySize = 4,
                                              .mipLevels = 2,
                                              .flags = ResourceFlag::AllowRenderTarget,
                                              .dimension = ResourceDimension::Texture3D});
    Resource& resource = ObjectOf(volume.Get());
    const AuxFlags aux = resource.auxFlags;
    resource.auxFlags = AuxFlag::PlainColor;
    Resolve(resource, 1, false, true);
    resource.auxFlags = aux;
    EXPECT_EQ(Resolved(), (std::vector<Place>{{1, 0}, {1, 1}}));
    for (const sim::GpuDraw& draw : executed.draws) {
        EXPECT_EQ(draw.pixelTable.surfaces.at(0).Get(State::ViewExtentMinusOne), 1u) << "two slices in mip 1";
    }
}

// A resolve uses the predicate result register, 0x2418, for itself. If the application has
// predication on, the value is moved to 0x2620 and back afterwards; otherwise the register is
// merely set to 1 at the end.
TEST_F(AuxResolveTest, TheApplicationsPredicateIsKeptAside)
{
    const auto texture = sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget});
    const Resource& resource = ObjectOf(texture.Get());
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    ASSERT_NE(record, 0u);
    using Move = std::pair<uint32_t, uint32_t>;
    for (const bool predicated : {false, true}) {
        SCOPED_TRACE(predicated);
        gpu.Bus().Write(record + 128, FastCleared);
        gpu.Bus().Write(record + 132, uint32_t{0});
        Run([&](sim::CommandList& list) {
            CommandList& inside = Inside(list);
            // The flag is set directly, without a real predicate, and taken back so that only the
            // resolve sees it.
            inside.predicationEnabled = predicated;
            ResolveAuxData(inside, resource, AllSubresources, true, true);
            inside.predicationEnabled = false;
        });
        std::vector<Move> moves;
        for (const RegisterToRegisterCommand& move : executed.All<RegisterToRegisterCommand>()) {
            moves.emplace_back(move.dwords[1], move.dwords[2]);
        }
        const std::vector<Move> kept{{0x2418, 0x2620}, {0x2620, 0x2418}};
        EXPECT_EQ(moves, predicated ? kept : std::vector<Move>{});
        const std::vector<RegisterWrite> writes = RegisterWritesOf(executed);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back() == RegisterWrite(0x2418, 1), !predicated);
        // The marker alone makes the combined word that the GPU works out non-zero, so the draw runs.
        EXPECT_EQ(executed.draws.size(), 1u);
        const std::vector<std::string_view> names = executed.Names();
        const auto start = std::ranges::find(names, "RegisterMath");
        ASSERT_NE(start, names.end());
        // The range reaches four commands back from the first RegisterMath: a load and an
        // immediate write for each of the two record words. The two stores after it are the halves
        // of the 64-bit result.
        EXPECT_THAT(std::vector(start - 4, start + 3),
                    ElementsAre("MemoryToRegister", "RegisterWriteImm", "MemoryToRegister", "RegisterWriteImm",
                                "RegisterMath", "RegisterToMemory", "RegisterToMemory"));
        EXPECT_EQ(gpu.Bus().Read<uint64_t>(record + 136), 0u) << "a whole resolve marks it done";
    }
}

// Each prologue compares its own words; a draw runs only when they hold something to resolve, and the predicate
// result is 1 again afterwards. A discard computes no predicate.
TEST_F(AuxResolveTest, TheDrawsRunOnlyWhenTheRecordHoldsSomethingToResolve)
{
    const Resource& resource = targetResource;
    const uint64_t record = targetRecord;
    ASSERT_NE(record, 0u);
    struct Case {
        bool full;
        bool fastClear;
        uint32_t marker;
        uint32_t compressed;
        bool runs;
        uint32_t operation; ///< The pixel-shader state's resolve field.
    };
    // The fast-clear comparison wants the exact marker, so 1 fails it even with the compression
    // word set. A full resolve alone ignores the marker and runs for a non-zero compression word,
    // here 2. With both flags the two words are combined, so 0 and 4 run while 0 and 0 do not. The
    // discard runs with both at 0.
    for (const Case& test : {
             Case{false, true, 1, 1, false, 1},
             {false, true, FastCleared, 0, true, 1},
             {true, false, FastCleared, 0, false, 3},
             {true, false, 0, 2, true, 3},
             {true, true, 0, 0, false, 3},
             {true, true, 0, 4, true, 3},
             {false, false, 0, 0, true, 6},
         }) {
        SCOPED_TRACE(testing::Message() << test.full << test.fastClear << " " << test.marker << " " << test.compressed);
        gpu.Bus().Write(record + 128, test.marker);
        gpu.Bus().Write(record + 132, test.compressed);
        const bool discard = !test.full && !test.fastClear;
        Run([&](sim::CommandList& list) {
            ResolveAuxData(Inside(list), resource, AllSubresources, test.full, test.fastClear, discard);
        });
        EXPECT_EQ(executed.draws.size(), test.runs ? 1u : 0u);
        EXPECT_EQ(executed.skippedDraws.size(), test.runs ? 0u : 1u);
        // A skipped draw is recorded with its state too, so the operation is checked in both
        // outcomes.
        const sim::GpuDraw& draw = test.runs ? executed.draws.at(0) : executed.skippedDraws.at(0);
        EXPECT_EQ(draw.state.Get<PixelShaderStateCommand>().Get(PixelShaderStateCommand::Operation), test.operation);
        // Left at 0, the register would skip predicated draws that come after the resolve.
        EXPECT_EQ(Low32(queue.GpuState().registers.Read64(Register{0x2418})), 1u);
        EXPECT_EQ(executed.All<PredicateCompareCommand>().empty(), discard);
    }
}

// The GPU gives the first surface the format word stored with the last fast clear before the draw reads it.
TEST_F(AuxResolveTest, TheFirstSurfaceTakesTheDescriptionStoredWithTheClearValue)
{
    const Resource& resource = targetResource;
    const uint64_t record = targetRecord;
    ASSERT_NE(record, 0u);
    // The marker lets the draw run; the word at 64 then replaces the first dword of the surface
    // state.
    gpu.Bus().Write(record + 128, FastCleared);
    gpu.Bus().Write(record + 64, uint32_t{0x20123456});
    Resolve(resource, AllSubresources, false, true);
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_EQ(executed.draws[0].pixelTable.surfaces.at(0).dwords[0], 0x20123456u);
}

// Where a register store is complete only once read back, each half of the combined word is read back at once.
TEST(AuxResolve, TheCombinedWordIsReadBackWhereTheAdapterAsksForIt)
{
    // The adapter record is given when the queue is built, so this test makes its own and does not
    // use the fixture.
    const TestQueue t(sim::DefaultAdapterRecord().Set({968, 53}, true));
    const auto texture = sim::Texture(t.device, {.flags = ResourceFlag::AllowRenderTarget});
    const Resource& resource = ObjectOf(texture.Get());
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    ASSERT_NE(record, 0u);
    t.Run([&](sim::CommandList& list) { ResolveAuxData(Inside(list), resource, AllSubresources, true, true); });
    std::vector<std::pair<uint32_t, uint64_t>> memoryMoves;
    for (const sim::FetchedCommand& command : t.executed.commands) {
        // Moves between registers and memory are told by their header; dword 1 is the register,
        // dwords 2 and 3 the address, of which 48 bits are compared.
        if (command.dwords[0] == RegisterToMemoryCommand::Header ||
            command.dwords[0] == MemoryToRegisterCommand::Header) {
            memoryMoves.emplace_back(command.dwords[1],
                                     (command.dwords[2] | uint64_t{command.dwords[3]} << 32) & 0xFFFF'FFFF'FFFF);
        }
    }
    // The marker and the compression word are loaded, then each half of the result is stored from
    // 0x2610 or 0x2614 and loaded again from the same address into 0x2650. The load into 0x2400
    // comes last, so it takes the combined word only after both stores are complete.
    EXPECT_THAT(memoryMoves, ElementsAre(std::pair(0x2600u, record + 128), std::pair(0x2608u, record + 132),
                                         std::pair(0x2610u, record + 136), std::pair(0x2650u, record + 136),
                                         std::pair(0x2614u, record + 140), std::pair(0x2650u, record + 140),
                                         std::pair(0x2400u, record + 136)));
}

} // namespace
} // namespace NUVRA
