/*
 * Builds compute kernels through `KernelBuilder` on a test device and checks what reaches the
 * compiler, what comes back and what is cached. `Builder` joins a device, a probe that answers for
 * the OmniBridge library, and root arguments whose offsets a successful build rewrites. Tests set
 * the probe's kernel tokens or its outcome, call `Build`, and compare the binding, the head and
 * the cache log. `VectorComputeTest` installs its own compiler entry points instead, and checks
 * the command words derived from a kernel description and the release of the compiled kernel.
 */
#include "base/city_hash.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "shaders/kernel_builder.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "tests/support/library_hooks.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

using enum KernelProgramKind;
using testing::FieldsAre;
using Words = std::vector<uint32_t>;

AdapterRecord Product(uint32_t product)
{
    return sim::DefaultAdapterRecord()
        .Set(AdapterValue::Platform, {.product = product})
        .Set(AdapterValue::HardwareThreadCount, 672);
}

ShaderContext& ShadersOf(const sim::Device& device)
{
    return ObjectOf(device.Get()).Shaders();
}

/// Builds for a root signature of four parameters.
struct Builder : TestDevice {
    using TestDevice::TestDevice;

    // A missing result throws here, so the test of an empty program calls `KernelBuilder` itself.
    ApplicationKernel Build(KernelProgramKind kind, std::string_view options = {}, std::string_view text = "program")
    {
        return KernelBuilder::BuildKernel(ShadersOf(device), {kind, std::as_bytes(std::span(text)), options}, root)
            .value();
    }

    sim::OmniBridgeProbe probe;
    // Must be declared before `root`, which takes a view of it. Values from 100 on make entries
    // that a build leaves alone stand out from those it writes.
    std::vector<uint64_t> offsets{100, 101, 102, 103};
    KernelRootArguments root{.offsets = offsets};
};

Words Parameter(uint32_t kind, uint32_t offset)
{
    // A token starts with its kind and its size in bytes; these five words make 20.
    return {17, 20, kind, 0, offset};
}

Words Joined(std::initializer_list<Words> tokens)
{
    Words all;
    for (const Words& token : tokens) {
        all.insert(all.end(), token.begin(), token.end());
    }
    return all;
}

TEST(KernelBuilderTest, GivesQxTheTargetOfThePlatformAndNoTerminator)
{
    const std::pair<std::vector<uint32_t>, std::string> targets[] = {
        {{18, 20, 22, 24}, " -mcpu=BRQ "},
        {{27, 29, 31}, " -mcpu=VLNX "},
        {{33, 38, 1210}, " -mcpu=MRDX "},
        {{17, 21, 26, 28, 32, 39, 1273, 1274}, ""},
    };
    for (const auto& [products, option] : targets) {
        for (const uint32_t product : products) {
            SCOPED_TRACE(product);
            Builder builder(Product(product));
            const ApplicationKernel kernel = builder.Build(Qx, "-DX=1");
            // The platform's option goes between the include paths and the caller's options.
            EXPECT_EQ(builder.probe.compiles.at(0).options, " -qxc -I . -I .\\include\\qx " + option + "-DX=1");
            // The last byte of a Qx program is taken for its terminator and cut off, so the seven
            // bytes of `program` arrive as six.
            EXPECT_EQ(builder.probe.compiles.at(0).program, "progra");
            EXPECT_EQ(kernel.binding.flags.Value(), product == 1274 ? 0x27u : 0x07u);
        }
    }
}

TEST(KernelBuilderTest, LaysTheRootArgumentsOutAsEachKindOfKernelTakesThem)
{
    // The stand-in's kernels have 128 bytes of arguments, at steps of 4, and 32 bytes of payload.
    Words trailingWorkSizes(17);
    trailingWorkSizes[0] = 22;
    trailingWorkSizes[1] = 68;
    trailingWorkSizes[16] = 1;
    const struct {
        KernelProgramKind kind;
        Words tokens;
        std::vector<uint64_t> offsets;
        uint32_t blockSize, mode, flags, directAccess;
    } cases[] = {
        {OpenClC, {30, 8}, {100, 0, 4, 8}, 128, 1, 0x01, 1},
        {Qx, {}, {100, 24, 32, 40}, 64, 3, 0x27, 0},
        {Qx, {30, 8}, {100, 24, 32, 40}, 64, 2, 0x07, 0},
        {Qx, Joined({{30, 8}, Parameter(43, 0)}), {100, 24, 32, 40}, 64, 3, 0x27, 0},
        {Binary, {}, {100, 24, 32, 40}, 64, 2, 0x01, 0},
        {Binary, Joined({{30, 8}, Parameter(43, 0)}), {100, 24, 32, 40}, 64, 1, 0x01, 0},
        {Binary, trailingWorkSizes, {100, 0, 8, 16}, 64, 2, 0x09, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        Builder builder;
        builder.probe.kernel.tokens = c.tokens;
        const ApplicationKernel kernel = builder.Build(c.kind);
        // The first offset keeps its 100 in each case. The OpenCL C kernel has the others from 0
        // in steps of 4. The rest use steps of 8, from 24 or, with the trailing work sizes, from
        // 0.
        EXPECT_EQ(builder.offsets, c.offsets);
        EXPECT_EQ(builder.root.size, c.blockSize);
        // The payload comes on top of the argument block: 128 + 32 = 160 bytes for OpenCL C and 64
        // + 32 = 96 for the others.
        EXPECT_EQ(kernel.head.indirectDataSize, c.blockSize + 32);
        EXPECT_EQ(kernel.binding.mode, KernelProgramMode{c.mode});
        EXPECT_EQ(kernel.binding.flags.Value(), c.flags);
        EXPECT_EQ(ShadersOf(builder.device).vectorCompute.directAccess, c.directAccess);
        // Compares two truths, so the test also fails if another kind is built with the option for
        // binaries.
        EXPECT_EQ(builder.probe.compiles.at(0).options == " -clbin ", c.kind == Binary);
        EXPECT_EQ(builder.probe.releases, 0u) << "the code must outlive the build";
    }
}

TEST(KernelBuilderTest, PassesStaticSamplersAsArgumentWords)
{
    Builder builder;
    const uint32_t values[] = {7, 9};
    builder.root.staticSamplerValues = values;
    const ApplicationKernel kernel = builder.Build(OpenClC);
    // An OpenCL C build without static samplers has 0x01, as in the table above; the samplers add
    // 0x10.
    EXPECT_EQ(kernel.binding.flags.Value(), 0x11u);
    EXPECT_THAT(kernel.binding.argumentWords, ElementsAre(7, 9));
}

TEST(KernelBuilderTest, FindsTheWorkSizesAmongTheTokens)
{
    // The parameters of one kind stand for x, y and z in the order in which they come.
    const auto three = [](uint32_t kind) {
        return Joined({Parameter(kind, 8), Parameter(kind, 12), Parameter(kind, 16)});
    };
    // The expected words are pairs of argument offset and value for x, y and z. The options below
    // give local sizes 16, none, 2 and global sizes 64, 5, none. Kind 2 passes the local size and
    // kind 3 the global size, with 1 where none is given. Kind 4 passes the group count: 64 / 16 =
    // 4, 5 / 1 = 5 and 0. A later parameter of another kind takes over x, as offset 40 shows, but
    // a fourth of the same kind is ignored. A token size of 0 or past the end stops the walk.
    const std::pair<Words, Words> cases[] = {
        {three(2), {8, 16, 12, 1, 16, 2}},
        {three(3), {8, 64, 12, 5, 16, 1}},
        {three(4), {8, 4, 12, 5, 16, 0}},
        {three(28), {8, 16, 12, 1, 16, 2}},
        {Joined({three(2), Parameter(3, 40)}), {40, 64, 12, 1, 16, 2}},
        {Joined({three(2), Parameter(2, 40)}), {8, 16, 12, 1, 16, 2}},
        {Joined({Parameter(2, 8), {99, 0}, Parameter(2, 12)}), {8, 16, 0, 0, 0, 0}},
        {Joined({Parameter(2, 8), {17, 4000, 2, 0, 12}}), {8, 16, 0, 0, 0, 0}},
    };
    for (const auto& [tokens, expected] : cases) {
        Builder builder;
        builder.probe.kernel.tokens = tokens;
        const ApplicationKernel kernel =
            builder.Build(OpenClC, "-DLWS_SIZE_X=16 -DLWS_SIZE_Z=2 -DGWS_SIZE_X=64 -DGWS_SIZE_Y=5");
        EXPECT_THAT((Load<std::array<uint32_t, 6>>(&kernel.binding.workSizes)), ElementsAreArray(expected));
    }

    // A dimension without a global size has no groups, whatever its local size.
    Builder builder;
    builder.probe.kernel.tokens = three(4);
    const ApplicationKernel kernel = builder.Build(OpenClC, "-DLWS_SIZE_X=16 -DGWS_SIZE_X=64");
    EXPECT_THAT((Load<std::array<uint32_t, 6>>(&kernel.binding.workSizes)), ElementsAre(8, 4, 12, 0, 16, 0));
}

TEST(KernelBuilderTest, CompilesEachBuildOnceWhereTheCacheServes)
{
    Builder builder;
    const ApplicationKernel compiled = builder.Build(OpenClC, "-DLWS_SIZE_X=8", "abc");
    const ApplicationKernel loaded = builder.Build(OpenClC, "-DLWS_SIZE_X=8", "abc");
    EXPECT_EQ(builder.probe.compiles.size(), 1u);
    EXPECT_THAT(std::span(loaded.head.code.data, loaded.head.code.count),
                ElementsAreArray(compiled.head.code.data, compiled.head.code.count));
    // The work sizes come from the options, and a kernel loaded from the cache must have them as
    // well.
    EXPECT_THAT(loaded.binding.workSizes[0], FieldsAre(112, 8));

    // Three bytes hash as no words at all.
    const uint32_t key[] = {0xB5C0FBCF, 0x71374491, 3, 0, 1274, 0x574C442D, 0x49535F53, 0x585F455A, 0x383D};
    EXPECT_EQ(builder.adapter.shaderCache.stores.at(0).key, CityHash64(BytesOf(key)));

    builder.Build(OpenClC, "-DLWS_SIZE_X=9", "abc");
    // `first(3)` drops the literal's closing zero. This direct Qx build reaches the compiler but
    // stores nothing, which makes three compiles and two stores.
    KernelBuilder::BuildQxKernel(ShadersOf(builder.device), BytesOf("abc").first(3), "-DLWS_SIZE_X=8", true);
    EXPECT_EQ(builder.probe.compiles.size(), 3u);
    EXPECT_EQ(builder.adapter.shaderCache.stores.size(), 2u);
}

TEST(KernelBuilderTest, KeysABuildByTheProductAsTheAdapterReportsIt)
{
    // The compilers know this product by an older relative, but the cache knows it by its own number.
    Builder builder(Product(1277));
    builder.Build(OpenClC, "", "abc");
    // Without options the key ends at the product.
    const uint32_t key[] = {0xB5C0FBCF, 0x71374491, 3, 0, 1277};
    EXPECT_EQ(builder.adapter.shaderCache.stores.at(0).key, CityHash64(BytesOf(key)));
}

TEST(KernelBuilderTest, BypassesTheCacheForOldRuntimesAndForTools)
{
    for (const bool tool : {false, true}) {
        // Tests one cause at a time: the older interface with tools off, then the newer one with
        // tools on.
        Builder builder(tool ? Interface::C0014 : Interface::C000A);
        ObjectOf(builder.adapter.Get()).Context().toolHooks.enabled = tool;
        builder.Build(OpenClC);
        builder.Build(OpenClC);
        EXPECT_EQ(builder.probe.compiles.size(), 2u);
        EXPECT_THAT(builder.adapter.shaderCache.gets, IsEmpty());
        EXPECT_THAT(builder.adapter.shaderCache.stores, IsEmpty());
    }
}

TEST(KernelBuilderTest, RefusesWhatItCannotBuild)
{
    Builder builder;
    const auto failure = [&](KernelProgramKind kind) { return ThrownBy([&] { builder.Build(kind); }); };
    // Nothing is built from an empty program, but a kind that nothing serves is refused first.
    EXPECT_FALSE(KernelBuilder::BuildKernel(ShadersOf(builder.device), {OpenClC}, builder.root));
    EXPECT_EQ(
        ThrownBy([&] { KernelBuilder::BuildKernel(ShadersOf(builder.device), {KernelProgramKind{4}}, builder.root); }),
        DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(failure(KernelProgramKind{4}), DXGI_ERROR_UNSUPPORTED);
    // No vector-compute entry points have been installed on this device, unlike in
    // `VectorComputeTest`.
    EXPECT_EQ(failure(QxVectorCompute), DXGI_ERROR_UNSUPPORTED);
    {
        // The library is hidden inside this block alone, because the successful build at the end
        // needs it.
        const HiddenFromLoader hidden("libOmniBridge64.so");
        EXPECT_EQ(failure(Qx), E_OUTOFMEMORY);
    }
    builder.probe.compileOutcome = sim::OmniBridgeProbe::Outcome::Refuse;
    EXPECT_EQ(failure(OpenClC), E_OUTOFMEMORY);
    // The compiler is still set to refuse, so getting this exception shows that the options are
    // read before the compiler's refusal counts.
    EXPECT_THROW(builder.Build(OpenClC, "-DDIRECT_ACCESS=yes"), std::invalid_argument);
    // Failed builds leave the caller's offsets as they were, so the same root arguments can be
    // used again.
    EXPECT_THAT(builder.offsets, ElementsAre(100, 101, 102, 103));

    // A failed build is not stored, and the next build compiles again.
    EXPECT_THAT(builder.adapter.shaderCache.stores, IsEmpty());
    builder.probe.compileOutcome = sim::OmniBridgeProbe::Outcome::Succeed;
    const size_t compiles = builder.probe.compiles.size();
    EXPECT_NE(builder.Build(OpenClC).head.code.data, nullptr);
    EXPECT_EQ(builder.probe.compiles.size(), compiles + 1);
    EXPECT_EQ(builder.adapter.shaderCache.stores.size(), 1u);
}

/// A vector-compute compiler that answers every program with the same kernel.
class VectorComputeTest : public testing::Test, public Builder {
protected:
    VectorComputeTest() : Builder(Product(1274))
    {
        // The entry points are plain function pointers, so the lambdas cannot capture anything and
        // reach the fixture through this static. It must be set before the first build.
        self = this;
        ShadersOf(device).vectorCompute.entries = {.compile =
                                                       [](VectorCompute::Instance, const std::byte*, uint64_t,
                                                          const char* text, uint64_t size, const char*, uint64_t,
                                                          VectorCompute::Kernel** result) {
                                                           self->options.assign(text, size);
                                                           *result = &self->kernel;
                                                       },
                                                   .release = [](VectorCompute::Kernel*) { ++self->releases; }};
    }

    static inline VectorComputeTest* self;

    // Backs both the code and the payload of the kernel below, which hold pointers into it.
    std::byte bytes[64]{};
    VectorCompute::Argument arguments[2]{{.kind = VectorCompute::ArgumentKind{3}}, {}};
    VectorCompute::KernelInfo info{
        .scratchSize = 4096, .arguments = {arguments, 2}, .code = {bytes, 64}, .payload = {bytes, 32}};
    VectorCompute::ThreadInfo threads{.uniformFlow = 3, .barrierCount = 1, .localIdCount = 3};
    VectorCompute::Kernel kernel{.threads = &threads, .info = &info};
    std::string options;
    int releases = 0;
};

TEST_F(VectorComputeTest, DerivesTheCommandImagesFromTheKernelsDescription)
{
    // Codes 0, 1 and 2 mean 8, 16 and 32 lanes. A group of 35 at 16 lanes needs 3 threads: the
    // layout holds 3 - 1 = 2 at bit 8, the group word ends in 3, and the lane mask 0x7 covers the
    // 3 lanes left for the last thread. A last thread that is full gets a full mask. Code 3 gives
    // no threads and an empty mask.
    const struct {
        uint32_t simdCode, groupSize, sharedMemory;
        uint32_t threadLayout, laneMask, perThreadData, groupWord;
    } cases[] = {
        {0, 16, 0, 0x00000100, 0xFF, 0x30000, 0x200002},
        {1, 35, 2049, 0x40000200, 0x7, 0x30000, 0x230003},
        {2, 32, 65536, 0x80000000, 0xFFFFFFFF, 0x60000, 0x270001},
        {3, 32, 65537, 0xC0000000, 0, 0, 0x200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.simdCode);
        threads.simdCode = c.simdCode;
        threads.groupSize = c.groupSize;
        // The size becomes a code at bit 16 of the group word: 2049 bytes round up to 4096, code
        // 3, and 65536 is code 7. One byte more has no code and gives 0.
        threads.sharedMemorySize = c.sharedMemory;
        // Program and options are the same in each round, so the build must ask the compiler again
        // and not reuse an earlier kernel.
        const ComputeKernelHead head = Build(QxVectorCompute).head;
        // The adapter's 672 hardware threads are written less one, as 671.
        EXPECT_THAT((Load<std::array<uint32_t, 9>>(head.frontEndCommand)),
                    ElementsAre(0x70000007, 2, 0, 671 << 16, 0, 0, 0, 0, 0));
        // Three local ids take 3 units per thread at 8 or 16 lanes and 6 at 32 lanes, placed at
        // bit 16 of the sixth word.
        EXPECT_THAT((Load<std::array<uint32_t, 8>>(head.descriptorRecord)),
                    ElementsAre(0, 0, 1 << 18, 0, 0, c.perThreadData, c.groupWord, 2));
        EXPECT_THAT((Load<std::array<uint32_t, 15>>(head.launchCommand)),
                    ElementsAre(0x7105000D, 0, 0, 0, c.threadLayout, 0, 0, 0, 0, 0, 0, 0, 0, ~0u, c.laneMask));
    }
}

TEST_F(VectorComputeTest, KeepsTheCompiledKernelUntilItsOwnerGoes)
{
    {
        const ApplicationKernel built = Build(QxVectorCompute, "-DX");
        EXPECT_EQ(options, " -kb-codegen -DX");
        EXPECT_THAT(offsets, ElementsAre(100, 24, 32, 40));
        EXPECT_EQ(built.head.indirectDataSize, 96u);
        EXPECT_EQ(built.binding.mode, KernelProgramMode{2});
        EXPECT_EQ(built.binding.flags.Value(), 7u);
        // The built kernel still uses the compiled one, so its release waits until `built` leaves
        // this block.
        EXPECT_EQ(releases, 0);
    }
    // A kernel without a description is refused, but the compiler has already handed it over, so
    // it must still be released. That makes the second release.
    kernel.info = nullptr;
    EXPECT_EQ(ThrownBy([&] { Build(QxVectorCompute); }), E_OUTOFMEMORY);
    EXPECT_EQ(releases, 2);
}

} // namespace
} // namespace NUVRA
