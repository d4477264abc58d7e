// The driver and the simulated GPU share hw/, so a misplaced field would cancel out between them.
// These literal dwords are what pins the encodings.

#include "hw/blend_state.h"
#include "hw/compute_commands.h"
#include "hw/context_commands.h"
#include "hw/depth_commands.h"
#include "hw/dynamic_state.h"
#include "hw/flow_commands.h"
#include "hw/kernel_tag.h"
#include "hw/memory_commands.h"
#include "hw/raster_commands.h"
#include "hw/register_commands.h"
#include "hw/sampler_state.h"
#include "hw/shader_commands.h"
#include "hw/stage_commands.h"
#include "hw/stream_output_commands.h"
#include "hw/surface_state.h"
#include "hw/sync_commands.h"
#include "hw/vertex_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <source_location>
#include <vector>

namespace NUVRA {
namespace {

using enum GraphicsStage;

/// Bit 47 is set and the address is not aligned, which shows how a field extends and cuts it.
constexpr uint64_t Odd = 0x8765'4321'FFFF;

/// Checks the record's length and its leading dwords; the rest must be zero.
template <class T>
void Pin(const T& record, size_t dwordCount, std::vector<uint32_t> expected,
         std::source_location where = std::source_location::current())
{
    // The record is copied out as raw bytes, so T must be trivially copyable and its size a
    // multiple of four; the vector has no room for a remainder.
    std::vector<uint32_t> actual(sizeof(T) / sizeof(uint32_t));
    std::memcpy(actual.data(), &record, sizeof(T));
    // resize fills the dwords a caller left out with zero, and it would also drop any listed
    // beyond dwordCount. Comparing vectors compares their lengths too, so a record that grows or
    // shrinks fails even when its leading dwords are right.
    expected.resize(dwordCount);
    // The default argument is evaluated where Pin is called, so the message names the caller's
    // line and not this one. Calls made in a loop share one line; there the printed dwords tell
    // the entries apart.
    EXPECT_EQ(actual, expected) << "line " << where.line();
}

// The header's low byte is the command's length less two, so six dwords give 0x04. Flags form a
// plain union in dword 1, the post-sync operation joins them from bit 14, and the address and the
// value follow, low halves first.
TEST(EncodingTest, Syncs)
{
    using C = PipelineSyncCommand;
    using enum Sync;
    // Combined rows pin single bits as well. Stall is 0x00100000, so InvalidateTlb | Stall at
    // 0x00140000 leaves 0x00040000 for the invalidation. The two protected-memory rows differ only
    // in their last flag: bit 27 disables and bit 22 enables.
    const std::pair<Flags<Sync>, uint32_t> flagWords[] = {
        {FlushAll, 0x10101021},
        {FlushWriteCaches, 0x00101021},
        {InvalidateReadCaches, 0x00000C0C},
        {InvalidateVertexFetch, 0x00000010},
        {UnorderedAccessBarrier, 0x00100420},
        {BeforeSurfaceTableChange, 0x00001002},
        {InvalidateTlb | Stall, 0x00140000},
        {ClearMediaState | FlushDataPort | Stall, 0x00110020},
        {InvalidateState | InvalidateTextures, 0x00000404},
        {FlushPipelineSyncs | Stall, 0x00100080},
        {FlushDepth | StallDepth, 0x00002001},
        {FlushRenderTargets | Stall | DisableProtectedMemory, 0x08101000},
        {FlushRenderTargets | Stall | EnableProtectedMemory, 0x00501000},
    };
    for (const auto& [flags, word] : flagWords) {
        Pin(C{flags}, 6, {0x7A000004, word});
    }
    // WriteImmediate adds 0x4000 to FlushAll's 0x10101021. Odd loses its low two bits, giving
    // 0x4321FFFC, and bit 47 is copied upward, giving 0xFFFF8765. The 64-bit value splits into 1
    // and 2.
    Pin(C{FlushAll, PostSync::WriteImmediate, Odd, 0x200000001}, 6,
        {0x7A000004, 0x10105021, 0x4321FFFC, 0xFFFF8765, 1, 2});
    // 0xA000 is StallDepth's 0x2000 beside operation 2 at bit 14 (0x8000).
    Pin(C{StallDepth, PostSync::WritePixelCount, 8}, 6, {0x7A000004, 0xA000, 8});
    Pin(C{{}, PostSync::WriteTimestamp, 8}, 6, {0x7A000004, 0xC000, 8});
}

TEST(EncodingTest, FlowMemoryAndRegisters)
{
    using enum Register;
    Pin(BatchEndCommand{}, 1, {0x05000000});
    // A jump zero-extends its address, so the high dword is 0x8765 and not 0xFFFF8765 as in a
    // sync. A call differs from a jump by bit 22 of the header.
    Pin(BatchJumpCommand{Odd}, 3, {0x18800101, 0x4321FFFC, 0x8765});
    Pin(BatchJumpCommand::Call(0), 3, {0x18C00101});
    Pin(PredicateModeCommand{true}, 1, {0x00800003});
    Pin(PredicateModeCommand{false}, 1, {0x00800000});
    Pin(PredicateCompareCommand{PredicateTest::Equal}, 1, {0x06000082});
    Pin(PredicateCompareCommand{PredicateTest::NotEqual}, 1, {0x060000C2});
    Pin(PipelineModeCommand{GpuPipeline::Graphics}, 1, {0x69040300});
    Pin(PipelineModeCommand{GpuPipeline::Gpgpu}, 1, {0x69040302});
    Pin(ProtectedSessionIdCommand{0xFF}, 1, {0x0700007F});

    // The record is five dwords long for both forms. With a 32-bit value the header's length
    // covers only four of them (0x02), and the fifth stays zero; the Qword form uses it for the
    // high half and has length 0x03.
    Pin(MemoryWriteImmCommand{Odd, 7}, 5, {0x10000002, 0x4321FFFC, 0x8765, 7});
    Pin(MemoryWriteImmCommand::Qword(8, 0x200000001), 5, {0x10200003, 8, 0, 1, 2});
    // Only the three dwords before the payload are in this record, but its length already counts
    // the data that must follow: 3 + 6 - 2 = 7. With 1022 dwords the result is 0x3FF, all ten low
    // bits set.
    Pin(MemoryWriteImmPrefix{8, 6}, 3, {0x10000007, 8});
    Pin(MemoryWriteImmPrefix{8, 1022}, 3, {0x100003FF, 8});
    // The copy sign-extends its first address, while the immediate writes and the atomics
    // zero-extend theirs, so address fields cannot be swapped between commands.
    Pin(MemoryCopyCommand{Odd, 8}, 5, {0x17000003, 0x4321FFFC, 0xFFFF8765, 8});
    Pin(MemoryAtomicCommand::Load32(Odd), 11, {0x17870709, 0x4321FFFC, 0x8765});
    Pin(MemoryAtomicCommand::Load64(8), 11, {0x178F2709, 8});
    Pin(MemoryAtomicCommand::Store64(8), 11, {0x178A2409, 8});
    Pin(MemoryAtomicCommand::StoreAfterEarlierWork(8, 7), 11, {0x17A40409, 8, 0, 7});

    using Load = MemoryToRegisterCommand;
    // Bits 2 to 22 of a register offset are encoded; an offset of all ones becomes 0x007FFFFC and
    // does not spill into its neighbours.
    Pin(RegisterWriteImmCommand{Register{0xFFFFFFFF}, 1}, 3, {0x11000001, 0x007FFFFC, 1});
    Pin(RegisterWriteImmCommand{L3Partition, L3ConfigurationOf(29).ForGpgpu().partition}, 3,
        {0x11000001, 0x7034, 0xA0000720});
    Pin(Load{HighHalf(PredicateSource0), Odd}, 4, {0x14800002, 0x2404, 0x4321FFFC, 0xFFFF8765});
    // Asynchronous is bit 21 of the header: 0x14800002 becomes 0x14A00002 and the length is left
    // alone.
    Pin(Load{DrawVertexCount, 8}.Set(Load::Asynchronous, true), 4, {0x14A00002, 0x2434, 8});
    Pin(RegisterToMemoryCommand{StreamOutputStorageNeeded(3), Odd}, 4, {0x12000002, 0x5258, 0x4321FFFC, 0xFFFF8765});
    // The pipeline-statistics counters, in the order of the statistics record.
    const std::pair<Register, uint32_t> counters[] = {
        {InputVertices, 0x2310},       {InputPrimitives, 0x2318},    {VertexInvocations, 0x2320},
        {GeometryInvocations, 0x2328}, {GeometryPrimitives, 0x2330}, {ClipperInvocations, 0x2338},
        {ClipperPrimitives, 0x2340},   {PixelInvocations, 0x2348},   {HullInvocations, 0x2300},
        {DomainInvocations, 0x2308},   {ComputeInvocations, 0x2290}, {AlternatePixelInvocations, 0x2478}};
    for (const auto& [counter, address] : counters) {
        Pin(RegisterToMemoryCommand{counter, 8}, 4, {0x12000002, address, 8});
    }
    Pin(RegisterToRegisterCommand{PredicateResult, GeneralRegister(6)}, 3, {0x15000001, 0x2418, 0x2630});
    // Subtract and Or differ in dword 3 alone, 0x10100000 against 0x10300000; the dwords around it
    // stay the same.
    Pin(RegisterMathCommand{MathOperation::Subtract}, 5, {0x0D000003, 0x08008001, 0x08008400, 0x10100000, 0x18000831});
    Pin(RegisterMathCommand{MathOperation::Or}, 5, {0x0D000003, 0x08008001, 0x08008400, 0x10300000, 0x18000831});
}

TEST(EncodingTest, ContextState)
{
    using B = StateBasesCommand;
    B bases;
    // Each base gets a page of its own, 0x1000 to 0x7000, so two swapped bases would show. The
    // first reads 0x17F1: page 0x1000, the policy cut to seven bits at bit 4 (0x7F0), and bit 0.
    for (uint32_t i = 0; i < StateBaseCount; ++i) {
        bases.SetBase(StateBase(i), (i + 1) << 12).Set(B::CachePolicy(StateBase(i)), 0xFF);
    }
    // Surface is written a second time. The new address replaces the one from the loop while the
    // policy stays, which gives 0x4321F7F1. The stateless policy has a separate dword, where it
    // starts at bit 16.
    bases.SetBase(StateBase::Surface, Odd).Set(B::StatelessCachePolicy, 0xFF);
    // Sizes are cut down to whole 4096-byte pages, not rounded up: 0x1FFF gives 0x1000, with bit 0
    // set beside it. A caller that needs the tail has to round up first.
    bases.SetSize(B::GeneralSize, 0x1FFF).SetSize(B::DynamicSize, 0x2000);
    bases.SetSize(B::IndirectObjectSize, 0x3000).SetSize(B::InstructionSize, 0x4000);
    bases.Set(B::BindlessSurfaceCountMinusOne, 1023).Set(B::BindlessSamplerSize, 8192);
    Pin(bases, 22, {0x61010014, 0x17F1, 0,      0x7F0000, 0x4321F7F1, 0xFFFF8765, 0x37F1, 0,        0x47F1, 0, 0x57F1,
                    0,          0x1001, 0x2001, 0x3001,   0x4001,     0x67F1,     0,      0x3FF000, 0x77F1, 0, 0x2000});

    // Policy and address share a dword: 0x4321F000, the seven policy bits 0x7F, and bit 11. The
    // size is cut to a whole page, 0x2FFF to 0x2000, and the address is not sign-extended.
    Pin(SurfaceTablePoolCommand{Odd, 0x2FFF, 0xFF}, 4, {0x79190002, 0x4321F87F, 0x8765, 0x2000});
    Pin(SystemRoutineCommand{0x12345}, 3, {0x61020001, 0x12340});
    Pin(SystemRoutineSurfaceCommand{Odd}, 3, {0x61040001, 0x4321F000, 0xFFFF8765});
    Pin(RenderBoundsCommand::Unbounded(), 4, {0x79000002, 0, 0x3FFF3FFF});
    Pin(LineSmoothingStateCommand::Standard(), 3, {0x790A0001, 0x54549292, 0x35359292});
    Pin(ColorKeyStateCommand{}, 2, {0x784C0000});
    Pin(StateTablePointerCommand{0x1FF}, 2, {0x79200000, 0x1C1});
    using enum RenderMode;
    // The second argument lands sixteen bits above the first. All three flags form 0x6C there,
    // while the low half holds UnitBalanceTable alone as 0x40.
    Pin(RenderModeBitsCommand{UnitBalanceTable, UnitBalanceTable | SecondBalanceTable | PixelDistribution}, 2,
        {0x791E0000, 0x006C0040});
}

TEST(EncodingTest, SurfacesAndSamplers)
{
    using S = SurfaceState;
    Pin(S::Null(16), 16, {0xE31D4000, 0x80000000, 0, 0, 32, 0, 0, 0x09770000});
    Pin(S::Of(SurfaceType::Cube), 16, {0x631D403F, 0x80000000, 0, 0, 0, 0, 0, 0x09770000});
    // The size is split over three fields: bits 0-6, bits 7-20 and the rest. 11999 is 93 * 128 +
    // 95, so dword 2 holds 0x5D above 0x5F, and the 3 from bit 21 upward lands in dword 3 as
    // 0x00600000.
    Pin(S::Of(SurfaceType::Buffer, SurfaceFormat::Raw).SetBufferSizeMinusOne(11999 + (3 << 21)), 16,
        {0x87FD4000, 0x80000000, 0x005D005F, 0x00600000, 0, 0, 0, 0x09770000});

    S full;
    full.Set(S::TileMode, 3).Set(S::Arrayed, true).Set(S::ArrayPitch, 0x44).Set(S::FormatFlag, true);
    // Protected shares bit 24 with the lowest policy bit, so clearing it after CachePolicy turns
    // 0x7F into 0x7E. With the two calls reversed, the policy would set the bit again.
    full.Set(S::ExtentRounding, true).Set(S::CachePolicy, 0x7F).Set(S::Protected, false);
    // Passing ~0u measures a field's width: the pitch keeps 18 bits, 0x3FFFF, and the other bits
    // of dword 3 show only LayoutBit, at bit 20.
    full.Set(S::PitchMinusOne, ~0u).Set(S::LayoutBit, true).Set(S::SamplePattern, 2).Set(S::InterleavedSamples, true);
    full.Set(S::ViewExtentMinusOne, 2)
        .Set(S::FirstArrayElement, ~0u)
        .Set(S::MipCountMinusOne, 1)
        .Set(S::MostDetailedMip, 2);
    // Offsets are stored in units of four: YOffset 4 becomes 1 at bit 21, and XOffset 8 becomes 2
    // at bit 25.
    full.Set(S::MipTailStart, 3).Set(S::TiledResourceMode, 1).Set(S::YOffset, 4).Set(S::XOffset, 8);
    full.Set(S::AuxiliaryMode, AuxMode::CompressedColor).Set(S::AuxPitchMinusOne, 2).Set(S::AuxArrayPitch, 8);
    // The same address is cut in different ways. BaseAddress keeps its low bits, 0x4321FFFF;
    // AuxAddress loses its low twelve, where a flag shows as 0x400. Both are sign-extended, while
    // ClearValueAddress keeps 0x8765 as its high dword.
    full.Set(S::MinLod, 0x280).Set(S::BaseAddress, Odd).Set(S::HasClearValueAddress, true).Set(S::AuxAddress, Odd);
    full.Set(S::ConvertClearValue, true).Set(S::ClearValueAddress, Odd);
    Pin(full, 16,
        {0x10003000, 0x7E048011, 0, 0x0013FFFF, 0x1FFC0142, 0x04240321, 0x00020015, 0x280, 0x4321FFFF, 0xFFFF8765,
         0x4321F400, 0xFFFF8765, 0x4321FFE0, 0x8765});

    // The auxiliary pitches at their widest.
    S wide;
    Pin(wide.Set(S::AuxPitchMinusOne, 0x1FF).Set(S::AuxArrayPitch, 0x1FFFC), 16, {0, 0, 0, 0, 0, 0, 0x7FFF0FF8});

    using M = SamplerState;
    M sampler = M::Initial();
    // The bias is signed and kept in two's complement: -128 is 0x1F80 in 13 bits, which from bit 1
    // reads 0x3F00. MinFilter follows at bit 14, making the low half 0x7F00.
    sampler.Set(M::LodBias, -128).Set(M::MinFilter, TexelFilter::Linear).Set(M::MagFilter, TexelFilter::Anisotropic);
    sampler.Set(M::MipFilter, MipFilterMode::Linear)
        .Set(M::ShadowFunction, ShadowComparison::Always)
        .Set(M::MaxLod, 0xE00);
    // MinLod starts at bit 20 and MaxLod at bit 8 of dword 1. BorderColorOffset keeps bits 6 to 23
    // of Odd, 0x21FFC0; the bits below it belong to other fields.
    sampler.Set(M::MinLod, 0x100)
        .Set(M::ClampMagnifiedLod, true)
        .Set(M::ExtensionBits, 2)
        .Set(M::BorderColorOffset, Odd);
    sampler.Set(M::AddressU, TextureAddressing::Border).Set(M::AddressV, TextureAddressing::Clamp);
    sampler.Set(M::AddressW, TextureAddressing::Mirror).Set(M::MinMaxReduction, true).Set(M::MaxAnisotropy, 7);
    sampler.Set(M::CoordinateRounding, M::RoundAllCoordinates).Set(M::Reduction, FilterReduction::Minimum);
    Pin(sampler, 4, {0x00347F00, 0x100E0003, 0x0021FFC9, 0x00BFE311});
}

TEST(EncodingTest, DepthAndStencil)
{
    using D = DepthSurfaceCommand;
    Pin(D::Null(), 8, {0x78050006, 0xE0040000});
    D depth;
    depth.Set(D::Type, SurfaceType::Texture2D)
        .Set(D::DepthWrite, true)
        .Set(D::HasHierarchy, true)
        .Set(D::PitchMinusOne, 255);
    depth.Set(D::Format, DepthFormat::Unorm16).Set(D::Address, Odd).Set(D::Mip, 2).Set(D::WidthMinusOne, 0x63);
    depth.Set(D::HeightMinusOne, 1).Set(D::CachePolicy, 6).Set(D::FirstArrayElement, 1).Set(D::DepthMinusOne, 2);
    // Slice pitch is stored in rows of four, so 64 becomes 0x10. It shares the last dword with
    // ViewExtentMinusOne, whose 4 at bit 21 gives 0x00800000.
    depth.Set(D::MipTailStart, 15).Set(D::TiledResourceMode, 2).Set(D::ArrayPitch, 64).Set(D::ViewExtentMinusOne, 4);
    Pin(depth, 8, {0x78050006, 0x305400FF, 0x4321FFFF, 0xFFFF8765, 0x00040632, 0x00400406, 0xBC000000, 0x00800010});

    using S = StencilSurfaceCommand;
    // 0x9FC1FFFF is Enable at bit 31, seven policy bits from bit 22, and a 17-bit pitch. The
    // hierarchy command below has its policy at bit 25 instead.
    Pin(S{}.Set(S::Enable, true)
            .Set(S::CachePolicy, 0x7F)
            .Set(S::PitchMinusOne, ~0u)
            .Set(S::Address, 8)
            .Set(S::ArrayPitch, 64),
        5, {0x78060003, 0x9FC1FFFF, 8, 0, 16});
    using H = DepthHierarchySurfaceCommand;
    Pin(H{}.Set(H::CachePolicy, 0x7F).Set(H::ExtentRounding, true).Set(H::Address, 8).Set(H::ArrayPitch, 64), 5,
        {0x78070003, 0xFE400000, 8, 0, 16});
    // The clear depth is stored as the float's bit pattern, 0x3F800000 for 1.0f, and not converted
    // to an integer.
    Pin(DepthClearValueCommand{1.0f}, 3, {0x78040001, 0x3F800000, 1});
    // Each plane's slice pitch at its widest, in rows of four.
    Pin(D{}.Set(D::ArrayPitch, 0x1FFFC), 8, {0x78050006, 0, 0, 0, 0, 0, 0, 0x7FFF});
    Pin(S{}.Set(S::ArrayPitch, 0x1FFFC), 5, {0x78060003, 0, 0, 0, 0x7FFF});
    Pin(H{}.Set(H::ArrayPitch, 0x1FFFC), 5, {0x78070003, 0, 0, 0, 0x7FFF});
    // How a dump and the GPU tell a built-in kernel: its signature, then its id.
    Pin(KernelTag{.id = 89}, 4, {0x4E4C4556, 0x58495041, 0x4E524B45, 89});
    // A protected surface sets the lowest bit of each command's cache policy.
    Pin(D{}.Set(D::Protected, true), 8, {0x78050006, 0, 0, 0, 0, 1, 0, 0});
    Pin(S{}.Set(S::Protected, true), 5, {0x78060003, 0x00400000, 0, 0, 0});
    Pin(H{}.Set(H::Protected, true), 5, {0x78070003, 0x02000000, 0, 0, 0});

    using T = DepthStencilTestCommand;
    T front;
    front.Set(T::StencilWrite, true).Set(T::StencilTest, true).Set(T::Front.pass, StencilUpdate::Replace);
    Pin(front.Set(T::Front.writeMask, 0xFF).Set(T::Front.reference, 0x1AB), 4,
        {0x784E0002, 0x0100000C, 0x00FF0000, 0xAB00});
    T back;
    back.Set(T::DepthTest, true)
        .Set(T::DepthFunction, TestFunction::LessEqual)
        .Set(T::Back.function, TestFunction::Never);
    back.Set(T::Back.pass, 1)
        .Set(T::Back.depthFail, 2)
        .Set(T::Back.fail, StencilUpdate::Invert)
        .Set(T::Back.readMask, 0xF0);
    // SetStencilReference writes both faces at once, each cut to eight bits: 0x1FF becomes 0xFF
    // twice, 0xFFFF. Setting Front.reference alone, as above, fills only bits 8-15.
    Pin(back.SetStencilReference(0x1FF), 4, {0x784E0002, 0x001E8882, 0xF000, 0xFFFF});

    using O = DepthHierarchyOpCommand;
    // SetSampleCount fills two places: the base-two logarithm at bit 13 of dword 1 and one mask
    // bit per sample in dword 4. Four samples give 2 and 0xF, sixteen give 4 and 0xFFFF; without
    // the call both stay zero.
    O clear = O{}.Set(O::ClearDepth, true).Set(O::WholeSubresource, true).SetSampleCount(4);
    Pin(clear.Set(O::Right, 640).Set(O::Bottom, 480), 5, {0x78520003, 0x42004000, 0, 0x01E00280, 0xF});
    Pin(O{}.Set(O::ClearStencil, true).Set(O::StencilValue, 0x1FF).SetSampleCount(16), 5,
        {0x78520003, 0x80FF8000, 0, 0, 0xFFFF});
    Pin(O{}.Set(O::ResolveDepth, true).Set(O::Left, 1).Set(O::Top, 2), 5, {0x78520003, 0x10000000, 0x00020001});
}

TEST(EncodingTest, VertexInputAndDraws)
{
    using P = PrimitiveCommand;
    P draw = P{}.Set(P::Predicated, true).Set(P::Indirect, true).Set(P::Indexed, true).Set(P::VertexCount, 1);
    // Different small numbers make an exchange of two parameters visible. BaseVertex is signed,
    // and -5 is stored as 0xFFFFFFFB.
    draw.Set(P::StartVertex, 2).Set(P::InstanceCount, 3).Set(P::StartInstance, 4).Set(P::BaseVertex, -5);
    Pin(draw, 10, {0x7B000508, 0x100, 1, 2, 3, 4, 0xFFFFFFFB});
    Pin(PrimitiveTopologyCommand{PatchListTopology(32)}, 2, {0x784B0000, 63});

    using I = IndexBufferBindCommand;
    Pin(I{}.Set(I::CachePolicy, 0xFF).Set(I::Format, IndexSize::Dword).Set(I::Address, Odd).Set(I::Size, 9), 5,
        {0x780A0003, 0x27F, 0x4321FFFF, 0xFFFF8765, 9});
    using V = VertexBufferState;
    Pin(V{5}.Set(V::IsNull, true), 4, {0x14006000});
    // The pitch keeps twelve bits, so 0x1020 is stored as 0x020. The 0x4000 beside it is on in the
    // null state above as well.
    Pin(V{}.Set(V::Pitch, 0x1020).Set(V::CachePolicy, 0xFF).Set(V::Address, 8).Set(V::Size, 96), 4,
        {0x007F4020, 8, 0, 96});
    // A buffer state takes four dwords, so two of them and the header make nine, and the length
    // field holds 9 - 2 = 7.
    Pin(VertexBufferBindCommand::HeaderFor(2), 1, {0x78080007});

    using E = VertexElement;
    Pin(E::Unused().Set(E::Offset, 0x1004).Set(E::Format, 0x85).Set(E::BufferSlot, 1), 2, {0x06850004, 0x22230000});
    // The record has room for 32 elements of two dwords, but the header's length covers only the
    // four asked for: 1 + 4 * 2 - 2 = 7.
    Pin(VertexLayoutCommand{4}, 65, {0x78090007});
    using N = InstanceStepCommand;
    Pin(N{1}.Set(N::PerInstance, true).Set(N::StepRate, 2), 3, {0x78490001, 0x101, 2});
    using M = VertexInputModeCommand;
    Pin(M{}.Set(M::CutEnable, true).Set(M::CutIndex, 0xFFFF), 2, {0x780C0300, 0xFFFF});
    // Each element has four mask bits, eight elements to a dword. Element 9 is therefore the
    // second one of dword 2, and its mask 7 reads 0x70.
    Pin(VertexComponentMaskCommand{}.Set(VertexComponentMaskCommand::Components(9), 7), 5, {0x78550003, 0, 0x70});
}

TEST(EncodingTest, ShaderStages)
{
    // Entries must stay in IndexOf order, because the loop picks the header by that index. The
    // opcodes do not rise with the stage (0x15, 0x19, 0x1A, 0x16, 0x17), so they cannot be had by
    // adding the index to a base.
    const uint32_t constantsHeaders[] = {0x78150009, 0x78190009, 0x781A0009, 0x78160009, 0x78170009};
    for (const GraphicsStage stage : GraphicsStages) {
        Pin(StageConstantsCommand{stage}, 11, {constantsHeaders[IndexOf(stage)]});
    }
    using K = StageConstantsCommand;
    // Lengths are packed two to a dword, so length 3 is the upper half of dword 2. Addresses take
    // two dwords each from dword 3 on, which puts address 1 at dwords 5 and 6, with its low five
    // bits cut.
    Pin(K{Vertex}.Set(K::CachePolicy, 0xFF).Set(K::ReadLength(3), 2).Set(K::Address(1), Odd), 11,
        {0x78157F09, 0, 0x20000, 0, 0, 0x4321FFE0, 0x8765});
    Pin(ConstantSpaceAllocCommand{Geometry, 14, 6}, 2, {0x79150000, 0x000E0006});
    Pin(SurfaceTablePointerCommand{Pixel, 0x3FFFF}, 2, {0x782A0000, 0xFFE0});
    using O = StageOutputSpaceCommand;
    Pin(O{Geometry}.Set(O::EntryCount, 2384).Set(O::EntrySizeMinusOne, 1).Set(O::Start, 4), 2,
        {0x78330000, 0x08010950});

    // Field names are looked up in the command's type, so one lambda serves stages that keep these
    // fields in different dwords. KernelStart loses its low six bits (0x7F to 0x40); ScratchBase
    // is cut to 0x400 and shares its dword with the size class, giving 0x402.
    const auto placed = []<class C>(C command) {
        return command.Set(C::KernelStart, 0x7F)
            .Set(C::ScratchBase, 0x7FF)
            .Set(C::ScratchSizeClass, 2)
            .Set(C::MaxThreadsMinusOne, ~0u);
    };
    // ~0u shows how wide the thread limit is: ten bits from bit 22 here, and nine from bit 8 in
    // the hull command below.
    Pin(placed(VertexShaderStateCommand::Absent()), 9, {0x78100007, 0x40, 0, 0, 0x402, 0, 0x800, 0xFFC00000, 0x10000});
    Pin(placed(HullShaderStateCommand::Absent()), 9, {0x781B0007, 0, 0x2001FF00, 0x40, 0, 0x402, 0, 0x800});
    Pin(placed(DomainShaderStateCommand::Absent()), 11, {0x781D0009, 0x40, 0, 0, 0x402, 0, 0x800, 0x7FE00400});
    Pin(placed(GeometryShaderStateCommand::Absent()), 10, {0x78110008, 0x40, 0, 0, 0x402, 0, 0x20000, 0x408, 0x1FF});
    using P = PixelShaderStateCommand;
    Pin(placed(P{}).Set(P::KernelStartOfSlot(1), 0x80).Set(P::KernelStartOfSlot(2), 0xC0), 12,
        {0x7820000A, 0x40, 0, 0, 0x402, 0, 0xFF800000, 0, 0x80, 0, 0xC0});
    Pin(P::Absent(), 12, {0x7820000A, 0, 0, 0, 0, 0, 0x01000002});
    Pin(PixelDispatchStateCommand::Absent(), 2, {0x78140000, 0x80000280});
    Pin(AttributeRoutingStateCommand::Absent(), 6, {0x781F0004, 0x820, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
}

TEST(EncodingTest, StreamOutput)
{
    using S = StreamOutputStateCommand;
    // Each stream has one byte of dword 2, with a five-bit length below its offset. Length 2 at
    // its widest is 0x001F0000, and offset 1 sets bit 13, 0x2000.
    S state = S::Absent().Set(S::Enable, true).Set(S::RenderedStream, 1).Set(S::ReadLength(2), ~0u);
    Pin(state.Set(S::ReadOffset(1), 1).Set(S::Pitch(3), ~0u), 5, {0x781E0003, 0x8A000000, 0x001F2000, 0, 0x0FFF0000});
    Pin(S{}.Set(S::RenderedStream, ~0u), 5, {0x781E0003, 0x18000000});

    using D = StreamOutputDeclCommand;
    using E = StreamOutputDeclaration;
    // The full record is three dwords and 128 declaration rows of two dwords each, 259 in all; the
    // length field holds 257, or 0x101.
    Pin(D{}, 259, {0x79170101});
    // Each field of a declaration at its widest, beside neighbours that are clear.
    Pin(E{}.Set(E::Buffer, ~0u).Set(E::ComponentMask, ~0u), 1, {0x300F});
    Pin(E{}.Set(E::IsGap, true).Set(E::OutputRegister, ~0u), 1, {0x0BF0});
    const E entry = E{}.Set(E::ComponentMask, 3).Set(E::OutputRegister, 2).Set(E::IsGap, true).Set(E::Buffer, 1);
    // A row holds one 16-bit declaration for each of four streams. Row 1 covers dwords 5 and 6,
    // and stream 3 is the upper half of the second, so 0x1823 appears there as 0x18230000. With
    // two rows the length is 3 + 2 * 2 - 2 = 5.
    Pin(D{2}.Set(D::BufferMask(1), 2).Set(D::DeclarationCount(3), 2).Declare(1, 3, entry), 259,
        {0x79170005, 0x20, 0x02000000, 0, 0, 0, 0x18230000});

    using B = StreamOutputBufferCommand;
    Pin(B{}.Set(B::CachePolicy, ~0u), 8, {0x79180006, 0x1FC00000});
    Pin(B{}.Set(B::Slot, ~0u), 8, {0x79180006, 0x60000000});
    B buffer = B{}.Set(B::Enable, true).Set(B::Slot, 2).Set(B::CachePolicy, 1).Set(B::WriteFilledSize, true);
    buffer.Set(B::HasFilledSizeAddress, true)
        .Set(B::Address, Odd)
        .Set(B::DwordCountMinusOne, ~0u)
        .Set(B::FilledSizeAddress, 8);
    // Append is stored as a start offset of 0xFFFFFFFF, so that value cannot serve as an ordinary
    // offset. The dword count keeps 30 bits.
    Pin(buffer.Set(B::StartOffset, B::Append), 8,
        {0x79180006, 0xC0700000, 0x4321FFFC, 0x8765, 0x3FFFFFFF, 8, 0, 0xFFFFFFFF});
}

TEST(EncodingTest, RasterAndBlend)
{
    Pin(ClipperStateCommand::Enabled(), 4, {0x78120002, 0x00040400, 0xD4000001, 0x0003FFE0});
    Pin(ClipperStateCommand::Disabled(), 4, {0x78120002, 0x00040000, 0x40000001, 0x0003FFE0});
    using R = RasterizerStateCommand;
    Pin(R::Default().Set(R::Rules, RasterRules::Current), 5, {0x78500003, 0x00A10000});
    using T = TriangleSetupStateCommand;
    Pin(T::Default().Set(T::ViewportTransform, true).Set(T::CountStatistics, true).Set(T::LineWidth, 512), 4,
        {0x78130002, 0x00200402, 0x00020000, 0x02004808});
    Pin(SampleCountStateCommand{16}, 2, {0x780D0000, 8});
    // Six is not a power of two; the field stays zero and is not rounded to a neighbouring count.
    Pin(SampleCountStateCommand{6}, 2, {0x780D0000});
    Pin(ShadingRateStateCommand{}, 9, {0x78220007, 0x00801880});
    Pin(ShadingRateStateCommand{4, 2}, 9, {0x78220007, 0x01001A00});

    constexpr uint32_t Center = 0x88888888;
    auto positions = SamplePositionsCommand::Centered();
    // A position is one byte, x + 8 in the high four bits and y + 8 in the low four, so each
    // coordinate runs from -8 to 7. (-2, -6) becomes 0x62, sample 0 takes the lowest byte, and the
    // four samples read 0xAE2AE662.
    positions.SetPosition(4, 0, -2, -6).SetPosition(4, 1, 6, -2).SetPosition(4, 2, -6, 2).SetPosition(4, 3, 2, 6);
    positions.SetPosition(8, 4, 7, 7).SetPosition(1, 0, -8, -8);
    Pin(positions, 9, {0x791C0007, Center, Center, Center, Center, 0x888888FF, Center, 0xAE2AE662, 0x00008888});

    Pin(BlendEnableStateCommand::Default(), 2, {0x784D0000, 0x01084280});
    using E = BlendEntry;
    E entry = E{}.Set(E::BlendEnable, true)
                  .Set(E::SourceColorFactor, BlendWeight::One)
                  .Set(E::DestinationColorFactor, BlendWeight::Zero);
    entry.Set(E::ColorFunction, BlendFunction::Maximum).Set(E::SourceAlphaFactor, 1).Set(E::DestinationAlphaFactor, 1);
    entry.Set(E::AlphaFunction, 1).Set(E::DisableRed, true).Set(E::ClampToFormatRange, true);
    Pin(entry.Set(E::LogicOperation, LogicFunction::Copy), 2, {0x86302124, 0x60000008});

    Pin(ScissorRectsPointerCommand{0xFF}, 2, {0x780F0000, 0xE0});
    Pin(ViewportTransformPointerCommand{0xFF}, 2, {0x78210000, 0xC0});
    Pin(DepthRangePointerCommand{0xFF}, 2, {0x78230000, 0xE0});
    // The input has bit 0 clear, so the 1 in 0xC1 comes from the command itself. The pointers
    // above have no such bit and show just their alignment, 32 or 64 bytes.
    Pin(BlendTablePointerCommand{0xFE}, 2, {0x78240000, 0xC1});
    Pin(BlendConstantsPointerCommand{0xFE}, 2, {0x780E0000, 0xC1});
}

TEST(EncodingTest, Compute)
{
    using F = ComputeFrontEndCommand;
    F front = F{}.Set(F::ScratchSizeClass, 2).Set(F::ScratchBase, 0x7FF).Set(F::EntryCount, 128);
    Pin(front.Set(F::MaxThreadsMinusOne, 3).Set(F::EntrySize, 4), 9, {0x70000007, 0x402, 0, 0x00038000, 0, 0x00040000});
    Pin(ComputeStateFenceCommand{}, 2, {0x70040000});
    // The second argument counts descriptors, while the command stores bytes: 2 * 32 = 64.
    Pin(KernelDescriptorPointerCommand{0x140, 2}, 4, {0x70020002, 0, 64, 0x140});

    using K = KernelDescriptorRecord;
    K kernel = K{}.Set(K::KernelStart, 0x7F).Set(K::UniformFlow, true).Set(K::SurfaceTableEntryCount, 33);
    kernel.Set(K::SurfaceTableOffset, 0x80).Set(K::PerThreadDataLength, 3).Set(K::ThreadsPerGroup, 4);
    kernel.Set(K::SharedMemorySize, 7).Set(K::BarrierCount, 1).Set(K::CrossThreadDataLength, 2);
    Pin(kernel, 8, {0x40, 0, 0x40000, 0, 0x41, 0x30000, 0x00270004, 2});
    // Each value is one bit wider than its field; bits 19 and 20 of dword 6 lie between fields and stay clear.
    K widest = K{}.Set(K::PerThreadDataLength, 0x1FFFF).Set(K::ThreadsPerGroup, 0x7FF).Set(K::SharedMemorySize, 0xF);
    widest.Set(K::BarrierCount, 0x1FF).Set(K::CrossThreadDataLength, 0x1FF);
    Pin(widest, 8, {0, 0, 0, 0, 0, 0xFFFF0000, 0x1FE703FF, 0xFF});

    using L = ComputeLaunchCommand;
    // The index keeps six bits, so 65 wraps to 1; a caller has to stay below 64.
    L launch = L{}.Set(L::Predicated, true).Set(L::Indirect, true).Set(L::DescriptorIndex, 65).Set(L::DataLength, 128);
    // Starts and group counts alternate by axis, not as two triples: x at dwords 5 and 7, y at 8
    // and 10, z at 11 and 12.
    launch.Set(L::DataOffset, 0x1FF)
        .Set(L::SimdCode, 2)
        .Set(L::ThreadsPerGroupMinusOne, 3)
        .SetStart(1, 2, 3)
        .SetGroups(4, 5, 6);
    Pin(launch.Set(L::RightMask, 7).Set(L::BottomMask, 8), 15,
        {0x7105050D, 1, 128, 0x1C0, 0x80000300, 1, 0, 4, 2, 0, 5, 3, 6, 7, 8});
    // The field leaves bits 0-5 as they were; a launch that owns the whole dword clears them.
    L owned;
    owned.dwords[3] = ~0u;
    Pin(owned.SetWholeDataOffset(0x12345), 15, {0x7105000D, 0, 0, 0x12340});
    // The call above has just overwritten this dword, so it is filled again; otherwise the low
    // bits would already be clear and the two setters could not be told apart.
    owned.dwords[3] = ~0u;
    Pin(owned.Set(L::DataOffset, 0x12345), 15, {0x7105000D, 0, 0, 0x1237F});
}

} // namespace
} // namespace NUVRA
