#include "data/resolve_occlusion.hlsl.h"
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

constexpr uint64_t Base = 0x8000'0010'0000;
constexpr uint64_t Code = Base;
constexpr uint64_t Data = Base + 0x1000;
constexpr uint64_t Slots = Base + 0x2000;
constexpr uint64_t Results = Base + 0x3000;

/// Runs built-in shaders as the driver's compiler has them, on memory of their own.
class BuiltInShaderTest : public DeviceTest, sim::GpuMemory {
protected:
    CompilerOutput<RootSignatureLayout> MakeLayout(const std::vector<sim::Parameter>& parameters) const
    {
        std::vector<RootParameter> plain;
        for (const sim::Parameter& parameter : parameters) {
            plain.push_back(parameter.parameter);
            if (parameter.parameter.type == RootParameterType::DescriptorTable) {
                plain.back().table = {Low32(parameter.ranges.size()), parameter.ranges.data()};
            }
        }
        const RootSignatureDesc desc{.parameterCount = Low32(plain.size()), .parameters = plain.data()};
        return compiler_.CreateRootSignatureLayout({.desc = &desc, .noStaticSamplers = 1});
    }

    /// Writes the results address and the count at the offsets of `layout`'s parameters 1 and 2, and the payload
    /// behind the root arguments and driver constants.
    void Run(const ComputeKernelHead& head, const RootSignatureLayout& layout, uint32_t count, uint32_t groups)
    {
        bus_.WriteBytes(Code, std::span(head.code.data, head.code.count));
        bus_.Write(Data + layout.offsets[1], Results);
        bus_.Write(Data + layout.offsets[2], count);
        const uint64_t payloadStart = head.indirectDataSize - head.payload.count;
        bus_.WriteBytes(Data + payloadStart, std::span(head.payload.data, head.payload.count));

        sim::GpuLaunch launch;
        launch.kernelAddress = Code;
        launch.groups = {groups, 1, 1};
        launch.data = {Data, head.indirectDataSize, {}};
        sim::GpuContext context;
        sim::RunBuiltInShader(launch, context, bus_);
    }

    /// The slots are bound by address, the shader's first root argument.
    void Launch(const uint32_t* program, uint32_t count, uint32_t groups)
    {
        const auto layout = MakeLayout({sim::RootView(RootParameterType::ShaderResource, 0),
                                        sim::RootView(RootParameterType::UnorderedAccess, 0), sim::Constants(1, 0)});
        const auto unlinked = compiler_.CompileComputeShader(program, {}, nullptr, 0, nullptr);
        const auto kernel = compiler_.LinkComputeKernel(*unlinked, &*layout);
        bus_.Write(Data + layout->offsets[0], Slots);
        Run(kernel->head, *layout, count, groups);
    }

    std::span<std::byte> Translate(uint64_t address) const override
    {
        if (address < Base || address >= Base + bytes_.size()) {
            return {};
        }
        return std::span(bytes_).subspan(address - Base);
    }

    const ShaderCompiler& compiler_ = ObjectOf(device.Get()).Owner().Compiler();
    mutable std::vector<std::byte> bytes_ = std::vector<std::byte>(0x4000, std::byte{0xEE});
    sim::GpuBus bus_{*this};
};

TEST_F(BuiltInShaderTest, OcclusionResolveSubtractsEachBeginFromItsEndAcrossTheHighWord)
{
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
    ASSERT_NE(kernel->head.payload.count, 0u);

    Run(kernel->head, *layout, 2, 1);

    EXPECT_EQ(bus_.Read<uint64_t>(Results), 42u);
    EXPECT_EQ(bus_.Read<uint64_t>(Results + 8), 1u);
}

} // namespace
} // namespace NUVRA
