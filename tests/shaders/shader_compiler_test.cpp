#include "shaders/shader_compiler.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/library_hooks.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

TEST(ShaderCompilerTest, DescribesTheAdapterToTheLibrary)
{
    struct Case {
        uint32_t product;
        uint32_t expectedProduct;
        int32_t expectedGeneration;
    };
    for (const Case& c : {Case{1277, 1274, 3081}, {0x7FFFFFFE, 1274, 3081}, {1276, 1276, 18}}) {
        SCOPED_TRACE(c.product);
        sim::CompilerProbe probe;
        AdapterRecord record;
        record.Set(AdapterValue::Platform, {.product = c.product, .coreGeneration = 18, .revision = 7});
        record.Set(RecordValue<uint8_t>{4580}, 0xA1).Set(RecordValue<uint8_t>{568}, 0xB2);
        const ShaderCompiler compiler(record, 0x1234, true);

        EXPECT_EQ(probe.openBlock.version, 0xC0002u);
        for (const PlatformBlock& platform :
             {PlatformBlock{probe.openBlock.platform}, probe.instancePlatform, probe.instanceBlock.platform}) {
            EXPECT_EQ(platform.product, c.expectedProduct);
            EXPECT_EQ(platform.coreGeneration, c.expectedGeneration);
            EXPECT_EQ(platform.revision, 7);
        }
        EXPECT_EQ(probe.instanceBlock.hardware.back(), std::byte{0xA1});
        EXPECT_EQ(probe.instanceBlock.features.front(), std::byte{0xB2});
        EXPECT_EQ(probe.instanceBlock.optionWord, 0x1234u);
        EXPECT_EQ(probe.instanceOptions.toolHooksEnabled, 1);
    }
    EXPECT_EQ(sim::LiveCompilerOutputs(), 0u);
}

TEST(ShaderCompilerTest, FailsWhenTheLibraryGivesNoInstance)
{
    using Sabotage = void (*)(sim::CompilerProbe&);
    for (const Sabotage sabotage : std::initializer_list<Sabotage>{
             [](sim::CompilerProbe& probe) { probe.leaveTableEmpty = true; },
             [](sim::CompilerProbe& probe) { probe.refuseInstance = true; },
             [](sim::CompilerProbe& probe) { probe.Break<Zxsc::CreateInstance>(); },
         }) {
        sim::CompilerProbe probe;
        sabotage(probe);
        const int opens = TimesOpen(Zxsc::LibraryName);
        EXPECT_EQ(ThrownBy([] { ShaderCompiler(AdapterRecord(), 0, false); }), E_FAIL);
        EXPECT_EQ(probe.Count<Zxsc::DestroyInstance>(), 0u);
        EXPECT_EQ(TimesOpen(Zxsc::LibraryName), opens);
    }
}

TEST(ShaderCompilerTest, ReleasesAnOutputOnceHoweverItMoves)
{
    sim::CompilerProbe probe;
    const ShaderCompiler compiler(AdapterRecord(), 0, false);
    {
        auto first = compiler.GetSystemRoutine();
        auto second = std::move(first);
        second = compiler.GetSystemRoutine();
        EXPECT_EQ(probe.Count<Zxsc::ReleaseSystemRoutine>(), 1u);
        EXPECT_EQ((*second)->size, sim::CompilerProbe::DefaultSystemRoutineSize);
    }
    EXPECT_EQ(probe.Count<Zxsc::ReleaseSystemRoutine>(), 2u);
}

TEST(ShaderCompilerTest, ContainsWhatTheLibraryThrows)
{
    sim::CompilerProbe probe;
    {
        const ShaderCompiler compiler(AdapterRecord(), 0, false);
        probe.onCall = [](uint32_t) { throw std::bad_alloc(); };
        EXPECT_EQ(ThrownBy([&] { compiler.GetSystemRoutine(); }), E_FAIL);
    }
    EXPECT_EQ(probe.Count<Zxsc::DestroyInstance>(), 1u);
}

} // namespace
} // namespace NUVRA
