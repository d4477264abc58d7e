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
    BuiltInShaderTest()
    {
        const std::vector<sim::Parameter> parameters{sim::RootView(RootParameterType::ShaderResource, 0),
                                                     sim::RootView(RootParameterType::UnorderedAccess, 0),
                                                     sim::Constants(1, 0)};
        std::vector<RootParameter> plain;
        for (const sim::Parameter& parameter : parameters) {
            plain.push_back(parameter.parameter);
        }
        const RootSignatureDesc desc{.parameterCount = Low32(plain.size()), .parameters = plain.data()};
        layout_.emplace(compiler_.CreateRootSignatureLayout({.desc = &desc, .noStaticSamplers = 1}));
    }

    /// The source, the results and the count are the shader's three root arguments.
    void Launch(const uint32_t* program, uint32_t count, uint32_t groups)
    {
        const auto unlinked = compiler_.CompileComputeShader(program, {}, nullptr, 0, nullptr);
        const auto kernel = compiler_.LinkComputeKernel(*unlinked, &**layout_);
        const ComputeKernelHead& head = kernel->head;
        bus_.WriteBytes(Code, std::span(head.code.data, head.code.count));
        const uint64_t* offsets = (*layout_)->offsets;
        bus_.Write(Data + offsets[0], Slots);
        bus_.Write(Data + offsets[1], Results);
        bus_.Write(Data + offsets[2], count);

        sim::GpuLaunch launch;
        launch.kernelAddress = Code;
        launch.groups = {groups, 1, 1};
        launch.data = {Data, head.indirectDataSize, {}};
        sim::GpuContext context;
        sim::RunBuiltInShader(launch, context, bus_);
    }

    std::span<std::byte> Translate(uint64_t address) const override
    {
        if (address < Base || address >= Base + bytes_.size()) {
            return {};
        }
        return std::span(bytes_).subspan(address - Base);
    }

    const ShaderCompiler& compiler_ = ObjectOf(device.Get()).Owner().Compiler();
    std::optional<CompilerOutput<RootSignatureLayout>> layout_;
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

} // namespace
} // namespace NUVRA
