/*
 * Compiles the driver's embedded shaders, runs them on a simulated GPU and compares the memory
 * they leave behind. The fixture is itself that GPU's memory, which the bus reaches through
 * Translate. A root signature layout comes first, because the kernel is built against it and its
 * offsets say where the root arguments go; code, arguments and descriptors must be in place before
 * the launch. Memory starts out as 0xEE, so bytes that a shader left alone can be told from those
 * it wrote.
 */
#include "data/resolve_occlusion.hlsl.h"
#include "data/uav_clear.hlsl.h"
#include "data/uav_clear_variants.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "shaders/built_in_program.h"
#include "shaders/shader_compiler.h"
#include "sim/gpu/built_in_shaders.h"
#include "sim/runtime/root_signature.h"
#include "tests/support/test_device.h"

#include <velna/root_signature_desc.h>

namespace NUVRA {
namespace {

// Six regions of 0x1000 bytes follow one another from here. bytes_ covers exactly these, so
// another region needs a larger bytes_.
constexpr uint64_t Base = 0x8000'0010'0000;
constexpr uint64_t Code = Base;
constexpr uint64_t Data = Base + 0x1000;
constexpr uint64_t Slots = Base + 0x2000;
constexpr uint64_t Results = Base + 0x3000;
constexpr uint64_t ViewHeap = Base + 0x4000;
constexpr uint64_t Surface = Base + 0x5000;
// The part of the surface that the clear test resets and compares. Each expected image has this
// size.
constexpr size_t SurfaceBytes = 0x100;

/// Runs built-in shaders as the driver's compiler has them, on memory of their own.
class BuiltInShaderTest : public DeviceTest, sim::GpuMemory {
protected:
    CompilerOutput<RootSignatureLayout> MakeLayout(const std::vector<sim::Parameter>& parameters) const
    {
        std::vector<RootParameter> plain;
        for (const sim::Parameter& parameter : parameters) {
            plain.push_back(parameter.parameter);
            // A table points at the ranges held by the caller's parameter, which therefore has to
            // live until the layout is made.
            if (parameter.parameter.type == RootParameterType::DescriptorTable) {
                plain.back().table = {Low32(parameter.ranges.size()), parameter.ranges.data()};
            }
        }
        // Taken only after the loop, since push_back may move the elements that this points to.
        const RootSignatureDesc desc{.parameterCount = Low32(plain.size()), .parameters = plain.data()};
        return compiler_.CreateRootSignatureLayout({.desc = &desc, .noStaticSamplers = 1});
    }

    /// Writes the results address and the count at the offsets of `layout`'s parameters 1 and 2, and the payload
    /// behind the root arguments and driver constants.
    void Run(const ComputeKernelHead& head, const RootSignatureLayout& layout, uint32_t count, uint32_t groups,
             uint64_t viewHeap = 0)
    {
        bus_.WriteBytes(Code, std::span(head.code.data, head.code.count));
        // Parameter 0 is left to the caller, because it may be an address, a table's offset or
        // nothing at all. Parameter 1 is a 64-bit address and parameter 2 a 32-bit constant, and
        // the types of the values written match that.
        bus_.Write(Data + layout.offsets[1], Results);
        bus_.Write(Data + layout.offsets[2], count);
        // The payload takes the last bytes of the indirect data, so its start is counted back from
        // the end. It must not be longer than that data.
        const uint64_t payloadStart = head.indirectDataSize - head.payload.count;
        bus_.WriteBytes(Data + payloadStart, std::span(head.payload.data, head.payload.count));

        sim::GpuLaunch launch;
        // Only a shader that reads through a descriptor table needs the heap's base; the other
        // callers leave it at zero.
        launch.state.MoveBases(StateBasesCommand{}.SetBase(StateBase::BindlessSurface, viewHeap));
        launch.kernelAddress = Code;
        launch.groups = {groups, 1, 1};
        launch.data = {Data, head.indirectDataSize, {}};
        sim::GpuContext context;
        sim::RunBuiltInShader(launch, context, bus_);
    }

    /// The slots are bound by address, the shader's first root argument.
    void Launch(const uint32_t* program, uint32_t count, uint32_t groups)
    {
        // Run counts on this order: slots first, then results, then the count.
        const auto layout = MakeLayout({sim::RootView(RootParameterType::ShaderResource, 0),
                                        sim::RootView(RootParameterType::UnorderedAccess, 0), sim::Constants(1, 0)});
        const auto unlinked = compiler_.CompileComputeShader(program, {}, nullptr, 0, nullptr);
        const auto kernel = compiler_.LinkComputeKernel(*unlinked, &*layout);
        // Run launches the shader at its end, so the address has to be written before the call.
        bus_.Write(Data + layout->offsets[0], Slots);
        Run(kernel->head, *layout, count, groups);
    }

    /// Runs a clear kernel on `view`, the third descriptor of a heap bound as the GPU binds view heaps, with the
    /// clear value as its root constants.
    void Clear(uint32_t kernel, const SurfaceState& view, const std::array<uint32_t, 4>& value,
               const std::array<uint32_t, 3>& start, const std::array<uint32_t, 3>& groups)
    {
        const auto layout = MakeLayout({sim::Table(DescriptorRangeType::UnorderedAccess, 1), sim::Constants(4, 0)});
        // The index picks the defines that go with the shared source. The vector must stay alive
        // while the compiler reads its tokens through the bare pointer.
        const std::vector<uint32_t> program =
            DxilProgramOf({Embedded::UavClearDefines[kernel], Embedded::UavClearHlsl});
        const auto unlinked = compiler_.CompileComputeShader(program.data(), {}, nullptr, 0, nullptr);
        const auto kernelCode = compiler_.LinkComputeKernel(*unlinked, &*layout);
        const ComputeKernelHead& head = kernelCode->head;

        // The two descriptors before this one stay garbage, so a kernel that ignored its table's
        // offset would not find the view.
        constexpr uint32_t Descriptor = 2 * sizeof(SurfaceState);
        bus_.Write(ViewHeap + Descriptor, view);
        bus_.WriteBytes(Code, std::span(head.code.data, head.code.count));
        // A table's root argument is a 32-bit offset in bytes from the heap's base, not an
        // address.
        bus_.Write(Data + layout->offsets[0], Descriptor);
        bus_.Write(Data + layout->offsets[1], value);

        sim::GpuLaunch launch;
        launch.state.MoveBases(StateBasesCommand{}.SetBase(StateBase::BindlessSurface, ViewHeap));
        launch.kernelAddress = Code;
        launch.start = start;
        // This is the exclusive end of the groups and not a count from the start: a start of 1 and
        // a value of 3 run groups 1 and 2.
        launch.groups = groups;
        launch.data = {Data, head.indirectDataSize, {}};
        sim::GpuContext context;
        sim::RunBuiltInShader(launch, context, bus_);
    }

    std::span<std::byte> Translate(uint64_t address) const override
    {
        // An address outside the regions gives an empty span. One inside gives everything from
        // there to the end of the memory, not just its own region.
        if (address < Base || address >= Base + bytes_.size()) {
            return {};
        }
        return std::span(bytes_).subspan(address - Base);
    }

    // Belongs to the device's owner. The device is a member of the base class and so outlives this
    // reference.
    const ShaderCompiler& compiler_ = ObjectOf(device.Get()).Owner().Compiler();
    // Mutable because Translate is const but has to hand out bytes that can be written.
    mutable std::vector<std::byte> bytes_ = std::vector<std::byte>(0x6000, std::byte{0xEE});
    sim::GpuBus bus_{*this};
};

TEST_F(BuiltInShaderTest, OcclusionResolveSubtractsEachBeginFromItsEndAcrossTheHighWord)
{
    // The second pair needs a borrow from the high word: 0x1'0000'0004 - 0xFFFF'FFFF = 5. The
    // fourth would give 1 if the count of 3 were ignored.
    const std::vector<uint64_t> slots{10, 25, 0xFFFF'FFFF, 0x1'0000'0004, 7, 7, 1, 2};
    bus_.WriteBytes(Slots, std::as_bytes(std::span(slots)));

    Launch(DxilProgram<Embedded::ResolveOcclusionHlsl>.Tokens(), 3, 1);

    EXPECT_EQ(bus_.Read<uint64_t>(Results), 15u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 8), 5u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 16), 0u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 24), 0xEEEE'EEEE'EEEE'EEEE) << "beyond the count";
}

TEST_F(BuiltInShaderTest, APatchProgramFindsItsCreateTimeBuffersAsItsTableEntries)
{
    // Four entries, to match the four buffers below. Their sizes of 32, 12, 4 and 0 bytes all
    // differ, and the last is empty.
    const auto layout = MakeLayout({sim::Table(DescriptorRangeType::ShaderResource, 4),
                                    sim::RootView(RootParameterType::UnorderedAccess, 0), sim::Constants(1, 0)});
    const std::vector<uint64_t> slots{100, 142, 7, 8};
    const std::vector<std::byte> other(12, std::byte{1});
    // The shader reads its slots through t0, the first entry of the table.
    const std::array<KernelPart<std::byte>, 4> buffers{{
        {reinterpret_cast<const std::byte*>(slots.data()), Low32(slots.size() * sizeof(uint64_t))},
        {other.data(), Low32(other.size())},
        {other.data(), 4},
        {other.data(), 0},
    }};
    PatchCompilerContext context{};
    const auto kernel = compiler_.CompilePatchProgram(DxilProgram<Embedded::ResolveOcclusionHlsl>.Tokens(), context,
                                                      {&*layout, buffers.data(), 4});
    // Run writes neither a table offset nor a heap for this kernel, so it must bring what it needs
    // of its buffers along, and the payload is the part that Run copies for it.
    ASSERT_NE(kernel->head.payload.count, 0u);

    // Two slots are resolved: 142 - 100 = 42 and 8 - 7 = 1.
    Run(kernel->head, *layout, 2, 1);

    EXPECT_EQ(bus_.Read<uint64_t>(Results), 42u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 8), 1u);
}

TEST_F(BuiltInShaderTest, AShaderReadsZeroBeyondTheEndOfARawViewFromItsTable)
{
    const auto layout = MakeLayout({sim::Table(DescriptorRangeType::ShaderResource, 1),
                                    sim::RootView(RootParameterType::UnorderedAccess, 0), sim::Constants(1, 0)});
    const auto unlinked =
        compiler_.CompileComputeShader(DxilProgram<Embedded::ResolveOcclusionHlsl>.Tokens(), {}, nullptr, 0, nullptr);
    const auto kernel = compiler_.LinkComputeKernel(*unlinked, &*layout);
    // One slot of 16 bytes is in the view; the second lies behind its end.
    const std::vector<uint64_t> slots{10, 25, 3, 9};
    bus_.WriteBytes(Slots, std::as_bytes(std::span(slots)));
    // The size is stored less one, so 15 stands for 16 bytes. Without that limit the second slot
    // would be read as 3 and 9 and give 6.
    bus_.Write(ViewHeap, SurfaceState::Of(SurfaceType::Buffer)
                             .Set(SurfaceState::Format, SurfaceFormat::Raw)
                             .SetBufferSizeMinusOne(15)
                             .Set(SurfaceState::BaseAddress, Slots));
    // The view is the first descriptor of the heap, at offset 0.
    bus_.Write(Data + layout->offsets[0], uint32_t{0});

    Run(kernel->head, *layout, 2, 1, ViewHeap);

    EXPECT_EQ(bus_.Read<uint64_t>(Results), 15u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 8), 0u) << "a slot of zeros";
}

/// A view of `Surface`: a buffer of `size` elements (or bytes when raw), or a linear texture.
SurfaceState BufferView(SurfaceFormat format, uint32_t size)
{
    // The size must be at least 1, as 0 would wrap when one is taken off.
    return SurfaceState::Of(SurfaceType::Buffer)
        .Set(SurfaceState::Format, format)
        .SetBufferSizeMinusOne(size - 1)
        .Set(SurfaceState::BaseAddress, Surface);
}

// The pitch is in bytes, the width and height in texels. All three are stored less one and so must
// not be zero.
SurfaceState TextureView(SurfaceType type, SurfaceFormat format, uint32_t width, uint32_t height, uint32_t pitch)
{
    return SurfaceState::Of(type)
        .Set(SurfaceState::Format, format)
        .Set(SurfaceState::WidthMinusOne, width - 1)
        .Set(SurfaceState::HeightMinusOne, height - 1)
        .Set(SurfaceState::PitchMinusOne, pitch - 1)
        .Set(SurfaceState::BaseAddress, Surface);
}

std::vector<std::byte> Untouched()
{
    return std::vector<std::byte>(SurfaceBytes, std::byte{0xEE});
}

// Writes the value's own bytes, so its type sets the width. The caller keeps offset and size
// within the vector.
template <class T>
void Put(std::vector<std::byte>& bytes, size_t offset, const T& value)
{
    Store(&bytes[offset], value);
}

// One clear and the whole surface as it should look afterwards. The kernel is an index into the
// embedded defines, the value holds raw bits even for float views, and the groups are an exclusive
// end like the launch's.
struct ClearCase {
    const char* name;
    uint32_t kernel;
    SurfaceState view;
    std::array<uint32_t, 4> value;
    std::array<uint32_t, 3> start;
    std::array<uint32_t, 3> groups;
    std::vector<std::byte> expected;
};

std::vector<ClearCase> ClearCases()
{
    const auto one = std::bit_cast<uint32_t>(1.0f);
    const auto half = std::bit_cast<uint32_t>(0.5f);
    std::vector<ClearCase> cases;

    // Groups (1, 1) to (3, 5) of a 4 x 3 texture: the rows below the texture are dropped.
    auto image = Untouched();
    // One group writes one texel. Texel (1, 1) is at 1 * 16 + 1 * 4 = 20, and 0.5 becomes 0x80
    // because 127.5 rounds up to 128. Groups in rows 3 and 4 have no texel.
    for (uint32_t y = 1; y < 3; ++y) {
        for (uint32_t x = 1; x < 3; ++x) {
            Put(image, y * 16 + x * 4, std::array<uint8_t, 4>{0xFF, 0x80, 0x00, 0xFF});
        }
    }
    cases.push_back({"a 2D float4 view from its starting groups",
                     28,
                     TextureView(SurfaceType::Texture2D, SurfaceFormat::R8G8B8A8Unorm, 4, 3, 16),
                     {one, half, 0, one},
                     {1, 1, 0},
                     {3, 5, 1},
                     image});

    auto elements = Untouched();
    // Two elements of 16 bytes fill the view; the third group lies past its end and must leave no
    // trace.
    Put(elements, 0, std::array<uint32_t, 4>{1, 2, 3, 4});
    Put(elements, 16, std::array<uint32_t, 4>{1, 2, 3, 4});
    cases.push_back({"a typed buffer to its last element",
                     7,
                     BufferView(SurfaceFormat::R32G32B32A32Uint, 2),
                     {1, 2, 3, 4},
                     {0, 0, 0},
                     {3, 1, 1},
                     elements});

    auto shorter = Untouched();
    // The element holds two 16-bit components, so 9 and 10 are dropped and only four bytes change.
    Put(shorter, 0, std::array<uint16_t, 2>{7, 8});
    cases.push_back({"a typed buffer of fewer components than the value",
                     5,
                     BufferView(SurfaceFormat::R16G16Uint, 1),
                     {7, 8, 9, 10},
                     {0, 0, 0},
                     {1, 1, 1},
                     shorter});

    auto raw = Untouched();
    // 12 bytes are three dwords for four groups. Only the first component of the value is used, so
    // a 5 in memory would be an error.
    Put(raw, 0, std::array<uint32_t, 3>{9, 9, 9});
    cases.push_back({"a raw buffer to its last dword",
                     8,
                     BufferView(SurfaceFormat::Raw, 12),
                     {9, 5, 5, 5},
                     {0, 0, 0},
                     {4, 1, 1},
                     raw});

    // Slices of 2 x 1 texels, 4 rows of 8 bytes apart; the view is the second slice alone.
    auto slices = Untouched();
    // Of the three groups in z only the first finds a slice. It lands at 4 * 8 = 32, since the
    // view starts at element 1.
    Put(slices, 32, std::array<uint8_t, 8>{1, 2, 3, 4, 1, 2, 3, 4});
    cases.push_back({"one slice of a 2D array",
                     40,
                     TextureView(SurfaceType::Texture2D, SurfaceFormat::R8G8B8A8Uint, 2, 1, 8)
                         .Set(SurfaceState::Arrayed, 1)
                         .Set(SurfaceState::ArrayPitch, 4)
                         .Set(SurfaceState::FirstArrayElement, 1),
                     {1, 2, 3, 4},
                     {0, 0, 0},
                     {2, 1, 3},
                     slices});

    // A 1D array keeps its slice in z.
    auto rows = Untouched();
    // The view has two slices from element 1, at 32 and 64. The group with z = 2 would write at 96
    // and is dropped.
    Put(rows, 32, std::array<uint32_t, 2>{one, one});
    Put(rows, 64, std::array<uint32_t, 2>{one, one});
    cases.push_back({"a 1D array by its slice in z",
                     17,
                     TextureView(SurfaceType::Texture1D, SurfaceFormat::R32Float, 2, 1, 8)
                         .Set(SurfaceState::Arrayed, 1)
                         .Set(SurfaceState::ArrayPitch, 4)
                         .Set(SurfaceState::FirstArrayElement, 1)
                         .Set(SurfaceState::ViewExtentMinusOne, 1),
                     {one, 0, 0, 0},
                     {0, 0, 0},
                     {2, 1, 3},
                     rows});
    return cases;
}

TEST_F(BuiltInShaderTest, AClearKernelWritesTheElementsOfItsViewThatItsGroupsCover)
{
    for (const ClearCase& c : ClearCases()) {
        SCOPED_TRACE(c.name);
        // Wipes what the previous case wrote, so that each is compared with its own image alone.
        bus_.WriteBytes(Surface, Untouched());
        Clear(c.kernel, c.view, c.value, c.start, c.groups);
        std::vector<std::byte> written(SurfaceBytes);
        bus_.ReadBytes(Surface, written);
        // Compares all of the bytes and not just the view's, which also catches writes beside the
        // view.
        EXPECT_EQ(written, c.expected);
    }
}

} // namespace
} // namespace NUVRA
