/*
 * Creates shaders through the simulated runtime and checks which compiler entries run, what
 * arguments they get, what the shader object keeps and what is left after release or failure. A
 * compiler probe is set up before the shader it observes and records the calls in order, so create
 * and release can be told apart by their numbers. The first two tests repeat their checks for each
 * of ArgumentVersions, because the hash and flags that arrive depend on the interface version. The
 * ShaderTest cases work on the device, runtime and probe of their fixture, while the failure tests
 * arm faults and repeat the work until a run meets none.
 */
#include "pipelines/root_signature.h"
#include "sim/common/faults.h"
#include "sim/runtime/root_signature.h"
#include "sim/runtime/shader.h"
#include "sim/video/video_probe.h"
#include "tests/shaders/compile_fixture.h"
#include "tests/support/failure_sweep.h"

#include <set>

namespace NUVRA {
namespace {

using sim::Stage;

// Each field is nonzero, so a value that gets lost on its way to the compiler shows up as zero.
const sim::ShaderOptions Options{.hash = {1, 2, 3}, .signatures = 0x5151, .createFlags = 0x77};
constexpr std::array ArgumentVersions{Interface::C0002, Interface::C000A, Interface::C0014};

// The hash the compiler is expected to get: {1, 2, 3} from Interface::C0014 on, and all zeros for
// the two earlier versions, which still have to work without it.
ShaderHash HashSeenAt(InterfaceVersion version)
{
    return version >= Interface::C0014 ? Options.hash : ShaderHash{};
}

TEST(ShaderEntriesTest, HandsEachStageToItsCompilerEntryInEveryVersion)
{
    // The two entries are the calls expected at creation and at destruction, in that order. The
    // signatures are 0 for vertex and pixel shaders although Options holds 0x5151 for them too;
    // the other three stages pass the value on.
    struct Case {
        Stage stage;
        uint32_t createEntry;
        uint32_t releaseEntry;
        uint64_t signatures;
    };
    for (const InterfaceVersion version : ArgumentVersions) {
        const TestDevice test(version);
        const auto root = sim::MakeRootSignature(test.device, {sim::Constants(1)});
        for (const Case& c : {Case{Stage::Vertex, 2, 4, 0},
                              {Stage::Pixel, 13, 15, 0},
                              {Stage::Geometry, 7, 11, 0x5151},
                              {Stage::Hull, 17, 19, 0x5151},
                              {Stage::Domain, 21, 23, 0x5151}}) {
            SCOPED_TRACE(testing::Message() << InterfaceOf(version) << " " << c.createEntry);
            // A new probe for each case keeps the calls of the previous stage out of the
            // comparison below.
            const sim::CompilerProbe probe;
            {
                // The inner block destroys the shader before the calls are compared; without it
                // the list would hold the create entry alone. The bytecode pointer is compared
                // inside, while the tokens it points to still exist.
                const sim::Shader shader(test.device, c.stage, root, sim::Bytecode(), Options);
                EXPECT_EQ(probe.shader.bytecode, shader.Tokens().data());
            }
            EXPECT_THAT(probe.Calls(), ElementsAre(c.createEntry, c.releaseEntry));
            EXPECT_EQ(probe.shader.layout, &ObjectOf(root.Get()).Layout());
            EXPECT_EQ(probe.shader.hash, HashSeenAt(version));
            EXPECT_EQ(probe.shader.signatures, c.signatures);
            EXPECT_EQ(probe.shader.createFlags, 0x77u);
        }

        // Creating a compute shader calls no compiler entry at all, so the stage and flags are
        // read from the driver's object instead of the probe.
        const sim::CompilerProbe probe;
        const sim::Shader compute(test.device, Stage::Compute, root, sim::Bytecode(), Options);
        EXPECT_THAT(probe.Calls(), IsEmpty());
        EXPECT_EQ(ObjectOf(compute.Get()).Stage(), ShaderStage::Compute);
        EXPECT_EQ(ObjectOf(compute.Get()).Source().createFlags, 0x77u);
    }
}

TEST(ShaderEntriesTest, RebuildsAndCopiesTheStreamOutputDescription)
{
    for (const InterfaceVersion version : ArgumentVersions) {
        SCOPED_TRACE(InterfaceOf(version));
        const TestDevice test(version);
        const auto root = sim::MakeRootSignature(test.device);
        const sim::CompilerProbe probe;
        StreamOutputEntry entry{.stream = 1, .registerIndex = 6};
        uint32_t stride = 24;
        // One entry and one stride are passed by pointer with their counts, and the final 2 is the
        // rasterized stream, checked below as rasterizedStream.
        const sim::Shader shader(test.device, root, {&entry, 1, &stride, 1, 2}, sim::Bytecode(), Options);

        const StreamOutputShaderArgs& seen = probe.streamOutputArgs;
        EXPECT_THAT(probe.Calls(), ElementsAre(9));
        EXPECT_EQ(seen.shader.common.bytecode, shader.Tokens().data());
        EXPECT_EQ(seen.shader.common.signatures, 0x5151u);
        // The stream output arguments carry the flags only from Interface::C000A on and hold 0
        // before that, while probe.shader below has 0x77 in all three versions.
        EXPECT_EQ(seen.shader.common.createFlags, version >= Interface::C000A ? 0x77u : 0u);
        EXPECT_EQ(seen.shader.hash, HashSeenAt(version));
        EXPECT_EQ(seen.streamOutput.rasterizedStream, 2u);
        EXPECT_EQ(probe.shader.createFlags, 0x77u);

        // Overwriting the caller's entry and stride proves that the object holds copies: register
        // 6 and stride 24 must still be there afterwards.
        entry = {};
        stride = 0;
        const Shader& object = ObjectOf(shader.Get());
        EXPECT_EQ(object.StreamOutputs()->entries.at(0).registerIndex, 6u);
        EXPECT_THAT(object.StreamOutputs()->strides, ElementsAre(24));
        // The compiler was handed the caller's pointer, but the object keeps its own: a different
        // address with the same tokens behind it.
        EXPECT_NE(object.Source().bytecode, shader.Tokens().data());
        EXPECT_THAT(shader.Tokens(), ElementsAreArray(object.Source().bytecode, shader.Tokens().size()));

        // An empty description without code still gives a shader object; it reports no bytecode
        // and a hash of 0.
        const sim::Shader withoutCode(test.device, root, StreamOutputDesc{});
        EXPECT_FALSE(ObjectOf(withoutCode.Get()).HasBytecode());
        EXPECT_EQ(ObjectOf(withoutCode.Get()).BytecodeHash(), 0u);
    }
}

// Every point where the create can fail makes it fail: a geometry shader never runs without its copies.
TEST(ShaderEntriesTest, AStreamOutputShaderFailsWhenItCannotKeepItsCopies)
{
    const TestDevice test;
    const auto root = sim::MakeRootSignature(test.device);
    const StreamOutputEntry entry{.registerIndex = 1};
    const uint32_t stride = 16;
    std::set<HRESULT> results;
    // The number passed to Arm rises by one with each round, so a later fault point is struck each
    // time: 0 fails the first one, 1 the second. The loop has no bound of its own and ends with
    // the first create that meets no fault.
    for (uint64_t passing = 0;; ++passing) {
        SCOPED_TRACE(passing);
        const HRESULT result = sim::ResultOf([&] {
            // Arming inside the lambda leaves the device and the root signature out of the sweep,
            // as both were made before the loop.
            sim::Faults::Arm(passing);
            const sim::Shader shader(test.device, root, {&entry, 1, &stride, 1}, sim::Bytecode());
        });
        // Disarm tells whether the fault struck. If it did not, the create ran undisturbed and
        // must have succeeded; otherwise its result must be an error.
        if (!sim::Faults::Disarm()) {
            EXPECT_EQ(result, S_OK);
            break;
        }
        EXPECT_NE(result, S_OK);
        results.insert(result);
    }
    // The error codes may differ from point to point, but running out of memory has to be among
    // them.
    EXPECT_TRUE(results.contains(E_OUTOFMEMORY));
}

using ShaderTest = CompileTest;

TEST_F(ShaderTest, ReleasesOnlyTheScratchSpaceOfMeshAndAmplificationShaders)
{
    const auto root = sim::MakeRootSignature(device);
    // The baseline is counted after the root signature is made, so its blocks are not taken for
    // the shaders'.
    const size_t allocations = runtime.memory.Live().size();
    probe.ClearCalls();
    for (const Stage stage : {Stage::Amplification, Stage::Mesh}) {
        const sim::Shader shader(device, stage, root);
        ObjectOf(shader.Get()).Scratch().Buffer(0, 4096);
        ObjectOf(shader.Get()).Scratch().Buffer(11, 4096);
        // Two scratch buffers are live for the current shader. In the second round the sum holds
        // only if the first shader has given its own two back.
        EXPECT_EQ(runtime.memory.Live().size(), allocations + 2);
    }
    // One call for each of the two shaders, where the stages in the table of the first test make
    // two.
    EXPECT_THAT(probe.Calls(), ElementsAre(27, 31));
    EXPECT_EQ(runtime.memory.Live().size(), allocations);
}

TEST_F(ShaderTest, ReportsWhatIsWrong)
{
    // An empty root signature is refused before the compiler is reached, which is why the probe
    // must have no calls.
    EXPECT_EQ(sim::ResultOf([&] { sim::Shader(device, Stage::Vertex, {}); }), E_INVALIDARG);
    EXPECT_THAT(probe.Calls(), IsEmpty());

    const auto root = sim::MakeRootSignature(device);
    // From here on the compiler's pixel entry fails, and the create has to pass that on as E_FAIL
    // instead of returning a shader.
    probe.Break<Zxsc::CreatePixelShader>();
    EXPECT_EQ(sim::ResultOf([&] { sim::Shader(device, Stage::Pixel, root); }), E_FAIL);
    EXPECT_EQ(device.Try<DeviceSlot::DestroyShader>(ShaderHandle{}), E_INVALIDARG);
}

TEST_F(ShaderTest, AsksForMemoryOnlyWhenThereIsCode)
{
    const auto bytecode = sim::Bytecode();
    const ShaderArgs withCode{{.bytecode = bytecode.data()}};
    const ShaderArgs withoutCode{};
    // With code the driver asks the runtime for 24 bytes and without code for 0. The stream output
    // query must also bear a null argument and answer 0.
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateShaderSize::Third>(&withCode), 24u);
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateShaderSize::Third>(&withoutCode), 0u);
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateGeometryShaderWithStreamOutput::Third>(nullptr), 0u);
}

TEST_F(ShaderTest, LetsTheVideoCompanionFollow)
{
    sim::VideoProbe video;
    const auto root = sim::MakeRootSignature(device);
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    // Each shader is a temporary that dies at the end of its statement, so its three companion
    // calls come in one run: 22, 23, 25 for the hull shader, then 120, 119, 25 and 20, 21, 25.
    sim::Shader(device, Stage::Hull, root);
    sim::Shader(device, Stage::Mesh, root);
    sim::Shader(device, root, StreamOutputDesc{});
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(22, 23, 25, 120, 119, 25, 20, 21, 25));

    // The companion's answer becomes part of the size: arguments without code need 0 bytes by
    // themselves, so the query returns exactly 100.
    video.answer = 100;
    const ShaderArgs withoutCode{};
    EXPECT_EQ(device.Call<DeviceSlot::CalcPrivateShaderSize::Third>(&withoutCode), 100u);
}

TEST(ShaderFailureTest, CreatesAndCompilesLeaveNothingBehind)
{
    // All objects are made inside the lambda, so each run starts afresh and releases them when it
    // ends, whether it completes or is cut short by a fault.
    SweepFailures([](sim::Device& device) {
        const auto root = sim::MakeRootSignature(device, {sim::Constants(2)});
        const StreamOutputEntry entry{};
        const uint32_t stride = 4;
        const sim::Shader vertex(device, Stage::Vertex, root, {.codeSize = 5000});
        const sim::Shader geometry(device, root, {&entry, 1, &stride, 1}, sim::Bytecode());
        const sim::Shader pixel(device, Stage::Pixel, root);
        const GraphicsCompileDesc desc{.shaders = {.vertex = &ObjectOf(vertex.Get()),
                                                   .geometry = &ObjectOf(geometry.Get()),
                                                   .pixel = &ObjectOf(pixel.Get())}};

        // The second round loads what the first one stored.
        for (int round = 0; round < 2; ++round) {
            GraphicsCompileContext compile(ObjectOf(device.Get()).Shaders());
            sim::Check([&] {
                const sim::DriverScope scope;
                // The exception is turned into a result code inside the DriverScope, and
                // sim::Check then deals with that code outside it.
                try {
                    compile.CompileAll(desc);
                    return S_OK;
                } catch (...) {
                    return CurrentExceptionCode();
                }
            }());
            // Both rounds must come to the same 6816 bytes, whether the code was just compiled or
            // loaded from the store.
            EXPECT_EQ(compile.Totals().codeBytes, 5568u + 640 + 96 + 512);
        }
    });
}

} // namespace
} // namespace NUVRA
