#include "blit/blit_surface.h"
#include "blit/draw_pass.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "tests/support/blit_fixture.h"
#include "tests/support/test_queue.h"

#include <algorithm>
#include <array>

namespace NUVRA {
namespace {

SurfaceState StateOf(CommandList& list, const sim::Resource& texture)
{
    const Resource& resource = *ObjectOrNull(texture.Get());
    const RlaResourceInfo& layout = resource.RlaLayout();
    return LayoutSurfaceState(list.Services().adapter.rla.Context(), layout, SurfaceShape::Of(layout),
                              SurfaceFormat{DxgiFormatToSurfaceFormat(resource.format)}, false)
        .Set(SurfaceState::BaseAddress, resource.GpuAddress());
}

class DrawPassTest : public BlitTest {
protected:
    void RunInside(const std::function<void(CommandList&)>& record)
    {
        Run([&](sim::CommandList& list) { record(Inside(list)); });
    }
};

TEST_F(DrawPassTest, MoreDrawsThanOneChunkOfTablesServesGoInBatches)
{
    constexpr uint32_t Count = 4100;
    const auto texture = sim::Texture(device, {DxgiFormat::R32_UINT, Count, 1});
    std::vector<uint32_t> firstDraws;
    RunInside([&](CommandList& list) {
        const SurfaceState target = StateOf(list, texture);
        const auto pixelByPixel = [&](auto&& add) {
            for (uint32_t x = 0; x < Count; ++x) {
                add([&](PassDraw<UavClearTemplate>& draw) {
                    draw.surfaces = {target};
                    draw.rectangle = ConstantRectangle({x, 0, x + 1, 1}, {x + 1});
                });
            }
        };
        RecordDrawPass(list, CommandTemplates::UavClear, {.kernel = InternalKernel::ClearTiled}, pixelByPixel,
                       [&](const auto& batch) { firstDraws.push_back(batch.firstDraw); });
        EXPECT_EQ(list.restoreMask.Value(), 0x7Du);
    });

    EXPECT_EQ(firstDraws, (std::vector<uint32_t>{0, 2048, 4096}));
    const Bytes texels = texture.Texels();
    for (uint32_t x = 0; x < Count; ++x) {
        ASSERT_EQ(Load<uint32_t>(&texels[4 * x]), x + 1);
    }
}

TEST_F(DrawPassTest, APassWithoutDrawsTakesNoRoomButStillMarksTheState)
{
    RunInside([&](CommandList& list) {
        const auto used = [&] {
            return std::array{list.arenas.dynamicState.Current().used, list.arenas.vertexData.Current().used,
                              list.arenas.surfaceStates.Current().used, list.arenas.bindingTables.Current().used};
        };
        const auto before = used();
        RecordDrawPass(list, CommandTemplates::Blit, {.kernel = InternalKernel::Copy}, [](auto&&) {});
        EXPECT_EQ(used(), before);
        EXPECT_EQ(list.Mode(), PipelineMode::Internal);
        EXPECT_EQ(list.restoreMask.Value(), 0x7Du);
    });
    EXPECT_TRUE(executed.draws.empty());
}

TEST_F(DrawPassTest, SharedRectanglesAreDrawnByEveryDraw)
{
    const auto texture = sim::Texture(device, {DxgiFormat::R8_UINT, 4, 1, 3});
    RunInside([&](CommandList& list) {
        const RectangleList rectangles = StoreRectangles<DataVertex>(list, 3, [](auto add) {
            add(ConstantRectangle({0, 0, 1, 1}, {7}));
            add(ConstantRectangle({2, 0, 9, 9}, {8}));
        });
        RecordDrawPass(list, CommandTemplates::RenderTargetClear,
                       {.kernel = InternalKernel::ClearLinear, .sharedRectangles = rectangles}, [&](auto&& add) {
                           for (const uint32_t slice : {0, 2}) {
                               add([&](auto& draw) {
                                   draw.surfaces = {StateOf(list, texture).Set(SurfaceState::FirstArrayElement, slice)};
                               });
                           }
                       });
    });
    for (const auto& [slice, texels] : {std::pair(0u, 0x08080007u), {1, 0}, {2, 0x08080007}}) {
        EXPECT_EQ(Load<uint32_t>(texture.Texels({.slice = slice}).data()), texels);
    }
}

TEST_F(DrawPassTest, TargetComesFirstInTheTableHoweverThePairIsStored)
{
    const auto source = sim::Texture(device, {DxgiFormat::R8_UINT, 2, 1, 1, 1, 2});
    const auto target = sim::Texture(device, {DxgiFormat::R8_UINT, 4, 1});
    const Bytes first = Scramble(source, {.sample = 0}), second = Scramble(source, {.sample = 1});
    RunInside([&](CommandList& list) {
        RecordDrawPass(list, CommandTemplates::TileCopy,
                       {.kernel = InternalKernel::SamplesToLinear, .storeSourceFirst = true}, [&](auto&& add) {
                           add([&](auto& draw) {
                               draw.surfaces = {StateOf(list, target), StateOf(list, source)};
                               draw.rectangle = MappedRectangle({0, 0, 2, 1}, {0, 0, 2, 1});
                           });
                       });
    });
    const auto& entries = executed.draws.at(0).pixelTable.entries;
    EXPECT_EQ(entries[0], entries[1] + 1);
    EXPECT_EQ(target.Texels(), (Bytes{first[0], second[0], first[1], second[1]}));
}

// A pass that is known to draw once is written in a road of its own, which must send every byte that a general pass
// of that one draw sends: the commands, the surface states and the vertices, with and without the adapter's sync
// before the draw.
TEST(DrawPassSingleTest, ASingleDrawSendsWhatAPassOfOneDrawSends)
{
    struct Sent {
        std::vector<uint32_t> dwords;
        std::vector<uint32_t> surfaces;
        Bytes vertices;
        Bytes dynamicState;
        uint32_t restoreMask;
        bool operator==(const Sent&) const = default;
    };
    const auto send = [](const AdapterRecord& adapter, bool single) {
        const TestQueue test(adapter);
        const auto source = sim::Texture(test.device, {DxgiFormat::R8G8B8A8_UINT, 8, 4});
        const auto target = sim::Texture(test.device, {DxgiFormat::R8G8B8A8_UINT, 16, 8});
        uint32_t restoreMask = 0;
        const sim::ExecutionLog& log = test.Run([&](sim::CommandList& outside) {
            CommandList& list = Inside(outside);
            const PassSetup setup{.kernel = InternalKernel::Copy, .targetWidth = 16, .targetHeight = 8};
            const auto describe = [&](PassDraw<BlitTemplate>& draw) {
                draw.surfaces = {StateOf(list, target), StateOf(list, source)};
                draw.rectangle = MappedRectangle({3, 2, 11, 6}, {0, 0, 8, 4});
            };
            if (single) {
                RecordSingleDrawPass(list, CommandTemplates::Blit, setup, describe);
            } else {
                RecordDrawPass(list, CommandTemplates::Blit, setup, [&](auto&& add) { add(describe); });
            }
            restoreMask = list.restoreMask.Value();
        });
        const sim::GpuDraw& draw = log.draws.at(0);
        Sent sent{log.Dwords(), {}, draw.rectangleVertices.bytes, Bytes(sizeof draw.dynamic), restoreMask};
        std::memcpy(sent.dynamicState.data(), &draw.dynamic, sizeof draw.dynamic);
        for (const auto& surface : draw.pixelTable.surfaces) {
            sent.surfaces.insert(sent.surfaces.end(), surface.dwords.begin(), surface.dwords.end());
        }
        EXPECT_EQ(log.draws.size(), 1u);
        return sent;
    };
    for (const AdapterRecord& adapter :
         {sim::DefaultAdapterRecord(), sim::DefaultAdapterRecord().Set(AdapterFlag::PreDrawSync)}) {
        const Sent general = send(adapter, false);
        EXPECT_EQ(send(adapter, true), general);
        EXPECT_FALSE(general.surfaces.empty());
    }
}

// The kernel's width replaces the template's dispatch enables; a short kernel is marked only for the widths that have
// a limit, and an 8-wide one leaves the mark as the template has it.
TEST(DrawPassKernelTest, KernelWidthSetsTheDispatchEnables)
{
    using Shader = PixelShaderStateCommand;
    using Traits = PixelShaderTraitsCommand;
    struct Case {
        KernelWidth kind;
        uint32_t instructionCount;
        bool shortInTemplate;
        uint32_t enables;
        bool marked;
    };
    for (const Case& test : std::initializer_list<Case>{
             {KernelWidth::Simd32, 150, false, 4, true},
             {KernelWidth::Simd32, 151, true, 4, false},
             {KernelWidth::Simd16, 80, false, 2, true},
             {KernelWidth::Simd16, 81, true, 2, false},
             {KernelWidth::Simd16, 0, true, 2, false},
             {KernelWidth::Simd8, 10, true, 1, true},
             {KernelWidth::Simd8, 10, false, 1, false},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(test.kind) << " " << test.instructionCount);
        const InternalKernelRecord kernel{
            .kind = test.kind, .dispatchRegisterStart = 6, .instructionCount = test.instructionCount};
        Shader shader = Shader{}.Set(Shader::DispatchEnables, PixelDispatch::Simd16);
        Traits traits = Traits{}.Set(Traits::ShortKernel, test.shortInTemplate);
        DrawPassDetail::BindKernel(kernel, 0x4000, shader, traits);
        EXPECT_EQ(shader.Get(Shader::DispatchEnables), test.enables);
        EXPECT_EQ(shader.Get(Shader::DispatchRegisterStart), 6u);
        EXPECT_EQ(traits.Get(Traits::ShortKernel), test.marked);
    }
}

// A batch takes its template's commands with the kernel bound from a table made once; for every kernel and every
// template that binds one, that must be what binding the kernel to the template's own commands gives.
template <class Template>
void ExpectPreparedBindingsAsBound(const Template& source)
{
    constexpr uint64_t Start = 0x12340;
    const auto bytes = [](const auto& record) {
        const ByteSpan span = BytesOf(record);
        return Bytes(span.begin(), span.end());
    };
    size_t kernels = 0;
    for (const InternalKernelRecord* record : InternalKernelTable) {
        if (record == nullptr) {
            continue;
        }
        SCOPED_TRACE(static_cast<int>(record->ordinal));
        ++kernels;
        PixelShaderStateCommand shader = source.pointers.pixelShader;
        PixelShaderTraitsCommand traits = source.state.pixelStage.traits;
        DrawPassDetail::BindKernel(*record, Start, shader, traits);

        const auto* kernelsOfSource = DrawPassDetail::PreparedKernelsOf(source);
        ASSERT_NE(kernelsOfSource, nullptr);
        const DrawPassDetail::KernelBinding& prepared = kernelsOfSource->bindings[record->ordinal];
        PixelShaderStateCommand preparedShader = prepared.shader;
        preparedShader.Set(PixelShaderStateCommand::KernelStart, Start);
        EXPECT_EQ(bytes(preparedShader), bytes(shader));
        EXPECT_EQ(bytes(prepared.traits), bytes(traits));
    }
    EXPECT_EQ(kernels, InternalKernelCount);

    // Another template of the same type may have commands of its own, which the table does not hold.
    const Template other = source;
    EXPECT_EQ(DrawPassDetail::PreparedKernelsOf(other), nullptr);
}

TEST(DrawPassKernelTest, PreparedBindingsAreThoseOfBindingEachKernel)
{
    ExpectPreparedBindingsAsBound(CommandTemplates::Blit);
    ExpectPreparedBindingsAsBound(CommandTemplates::RenderTargetClear);
    ExpectPreparedBindingsAsBound(CommandTemplates::UavClear);
    ExpectPreparedBindingsAsBound(CommandTemplates::TileCopy);
    ExpectPreparedBindingsAsBound(CommandTemplates::Resolve);
}

/// Copies a block of `Size` bytes both ways that the pass copies its blocks, and checks that each gives the block
/// and writes nothing past it.
template <size_t Size>
void ExpectBlockCopiedWhole()
{
    constexpr size_t Guard = 64;
    std::array<std::byte, Size> source{};
    for (size_t index = 0; index < Size; ++index) {
        source[index] = static_cast<std::byte>(index * 7 + 1);
    }
    const auto expectCopied = [&](const std::array<std::byte, Size + Guard>& target, const char* way) {
        EXPECT_TRUE(std::equal(source.begin(), source.end(), target.begin())) << Size << " bytes, " << way;
        EXPECT_TRUE(std::all_of(target.begin() + Size, target.end(), [](std::byte b) { return b == std::byte{0xEE}; }))
            << Size << " bytes, " << way;
    };
    std::array<std::byte, Size + Guard> target{};
    target.fill(std::byte{0xEE});
    DrawPassDetail::CopyInPieces<0, Size>(target.data(), source.data());
    expectCopied(target, "in pieces");
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx")) {
        target.fill(std::byte{0xEE});
        DrawPassDetail::CopyInWidePieces<Size>({target.data()}, {source.data()});
        expectCopied(target, "in wide pieces");
    }
#endif
}

TEST(DrawPassBlockTest, BlocksOfEverySizeAreCopiedWholeAndNoFurther)
{
    ExpectBlockCopiedWhole<4>();
    ExpectBlockCopiedWhole<8>();
    ExpectBlockCopiedWhole<12>();
    ExpectBlockCopiedWhole<20>();
    ExpectBlockCopiedWhole<28>();
    ExpectBlockCopiedWhole<36>();
    ExpectBlockCopiedWhole<44>();
    ExpectBlockCopiedWhole<sizeof(DynamicStateBlock)>();
    ExpectBlockCopiedWhole<sizeof(CommandTemplates::Blit.state)>();
    ExpectBlockCopiedWhole<sizeof(CommandTemplates::Blit.state) + 4>();
}

} // namespace
} // namespace NUVRA
