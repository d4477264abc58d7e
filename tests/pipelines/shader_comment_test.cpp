#include "shaders/isa_disassembler.h"
#include "shaders/shader_comment.h"
#include "sim/kdis/kdis_probe.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/library_hooks.h"

#include <regex>

namespace NUVRA {
namespace {

using DeviceSlot::RetrieveShaderComment;

class ShaderCommentTest : public PipelineTest {
protected:
    using PipelineTest::PipelineTest;

    /// The comment as text, after checking that the size query and the copy agree.
    std::string CommentOf(PipelineStateHandle pipeline)
    {
        uint64_t size = 0;
        EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline, nullptr, &size), DXGI_ERROR_MORE_DATA);
        std::vector<wchar_t> wide(size / sizeof(wchar_t), L'?');
        EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline, wide.data(), &size), S_OK);
        EXPECT_EQ(wide.back(), L'\0');
        std::string text;
        for (const wchar_t character : wide) {
            EXPECT_LT(static_cast<uint32_t>(character), 0x80u);
            text.push_back(static_cast<char>(character));
        }
        text.pop_back();
        return text;
    }

    static std::vector<std::string> StagesIn(const std::string& text)
    {
        const std::regex stage("<shader ilsource=\"DXBC\" stage=\"([A-Z]+)\">\n<comment>\n<!\\[CDATA\\[// This is a");
        std::vector<std::string> stages;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), stage); match != std::sregex_iterator();
             ++match) {
            stages.push_back((*match)[1]);
        }
        return stages;
    }
};

TEST_F(ShaderCommentTest, HasABlockForEachStageWithAKernelInStageOrder)
{
    const std::string text = CommentOf(Make());
    EXPECT_THAT(StagesIn(text), ElementsAre("VS", "PS"));
    EXPECT_TRUE(text.starts_with("<comments>\n<shader"));
    EXPECT_TRUE(text.ends_with("]]>\n</comment>\n</shader>\n</comments>\n"));

    EXPECT_THAT(StagesIn(CommentOf(Make(AllStages()))), ElementsAre("VS", "HS", "DS", "GS", "PS"));
    const sim::ComputePipeline compute(device, rootSignature);
    EXPECT_THAT(StagesIn(CommentOf(compute)), ElementsAre("CS"));
}

TEST_F(ShaderCommentTest, DescribesThePixelStageByItsWidestKernel)
{
    // The disassembler writes the kernel's bytes in hex, sixteen to a line.
    const auto hexOf = [](const KernelCode& code) {
        std::string text;
        for (uint32_t i = 0; i < code.count; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(code.data[i]));
            text.append(pair).push_back(i % 16 == 15 || i + 1 == code.count ? '\n' : ' ');
        }
        return text;
    };
    // The stand-in's slots hold a lone width in slot 0, and otherwise the widths 8, 32 and 16.
    const std::pair<uint32_t, size_t> cases[] = {{8, 0}, {32, 0}, {8 + 16, 2}, {8 + 32, 1}, {16 + 32, 1}, {56, 1}};
    for (const auto& [widths, slot] : cases) {
        SCOPED_TRACE(widths);
        const auto pipeline = Make({.pixel = KernelFeatures{.dispatchWidths = widths}});
        const KernelCode& code = Graphics(pipeline).Program().Kernels().pixel.code[slot];
        ASSERT_NE(code.data, nullptr);
        EXPECT_THAT(CommentOf(pipeline), testing::HasSubstr("stage=\"PS\">\n<comment>\n<![CDATA[// This is a driver "
                                                            "generated header comment and consequently has no source "
                                                            "opcode information\n" +
                                                            hexOf(code) + "]]>\n"));
    }
}

TEST_F(ShaderCommentTest, APipelineWithoutKernelsHasAnEmptyDocument)
{
    const auto pipeline = sim::MakePipelineState(device, {.rootSignature = rootSignature});
    uint64_t size = 0;
    EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), nullptr, &size), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(size, 96u);
    EXPECT_EQ(CommentOf(pipeline), "<comments>\n</comments>\n");
}

TEST_F(ShaderCommentTest, RefusesABufferSmallerThanTheComment)
{
    const auto pipeline = Make();
    uint64_t size = 0;
    ASSERT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), nullptr, &size), DXGI_ERROR_MORE_DATA);
    const size_t characters = size / sizeof(wchar_t);
    // The output sits between guard characters; none of them may change.
    constexpr wchar_t Guard = L'#';
    constexpr size_t GuardLength = 64;
    for (const uint64_t given : {uint64_t{0}, size - sizeof(wchar_t), size - 1}) {
        SCOPED_TRACE(given);
        std::vector<wchar_t> buffer(characters + 2 * GuardLength, Guard);
        uint64_t told = given;
        EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), buffer.data() + GuardLength, &told), E_INVALIDARG);
        EXPECT_EQ(told, given);
        EXPECT_EQ(std::ranges::count(buffer, Guard), buffer.size());
    }
    // Room to spare is filled with the comment and nothing past it.
    std::vector<wchar_t> buffer(characters + 2 * GuardLength, Guard);
    uint64_t told = size + GuardLength * sizeof(wchar_t);
    EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), buffer.data() + GuardLength, &told), S_OK);
    EXPECT_EQ(buffer[GuardLength + characters - 1], L'\0');
    EXPECT_EQ(std::ranges::count(buffer, Guard), 2 * GuardLength);
    uint64_t* const noSize = nullptr;
    EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), buffer.data(), noSize), E_INVALIDARG);
}

TEST_F(ShaderCommentTest, FailsWithoutTheDisassembler)
{
    const auto pipeline = Make();
    for (const char* name : {"libkdis.so", "kdis_disassemble"}) {
        const HiddenFromLoader hidden(name);
        // The disassembler is looked for before the pipeline.
        for (const PipelineStateHandle handle : {pipeline.Get(), PipelineStateHandle{}}) {
            uint64_t size = 0;
            EXPECT_EQ(device.Try<RetrieveShaderComment>(handle, nullptr, &size), E_FAIL) << name;
            EXPECT_EQ(size, 0u);
        }
    }
    EXPECT_EQ(TimesOpen("libkdis.so"), 0);
    uint64_t size = 0;
    EXPECT_EQ(device.Try<RetrieveShaderComment>(PipelineStateHandle{}, nullptr, &size), E_INVALIDARG);
}

/// A product that the compilers know by an older relative, of a family that the disassembler knows by itself.
class RelatedProductCommentTest : public ShaderCommentTest {
protected:
    RelatedProductCommentTest() : ShaderCommentTest(Record()) {}

    static AdapterRecord Record()
    {
        AdapterRecord record = sim::DefaultAdapterRecord();
        PlatformBlock platform = record.Platform();
        platform.product = 1277;
        platform.coreGeneration = 3079;
        return record.Set(AdapterValue::Platform, platform);
    }

    sim::KdisProbe kdis;
};

TEST_F(RelatedProductCommentTest, TellsTheDisassemblerTheAdaptersOwnPlatform)
{
    CommentOf(Make());
    EXPECT_THAT(DwordsOf(kdis.contextOptions), ElementsAre(16, 0, 0xC0047, testing::_));
    EXPECT_THAT(DwordsOf(kdis.disassemblyOptions), ElementsAre(24, 0, 0, 0, 0, 0));
    EXPECT_EQ(kdis.creates, 2u);
    EXPECT_EQ(kdis.releases, 2u);
}

TEST_F(RelatedProductCommentTest, FailsAsOneWhateverTheDisassemblerDoesAndLeavesNoContext)
{
    using enum sim::KdisProbe::Outcome;
    using Choice = sim::KdisProbe::Outcome sim::KdisProbe::*;
    const auto pipeline = Make();
    std::vector<wchar_t> text(4096);
    for (const Choice choice :
         {&sim::KdisProbe::createOutcome, &sim::KdisProbe::disassembleOutcome, &sim::KdisProbe::releaseOutcome}) {
        for (const sim::KdisProbe::Outcome outcome : {Fail, Throw}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(outcome) << " " << kdis.creates);
            kdis.*choice = outcome;
            for (wchar_t* buffer : {static_cast<wchar_t*>(nullptr), text.data()}) {
                uint64_t size = 7;
                EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), buffer, &size), E_FAIL);
                EXPECT_EQ(size, 7u);
            }
            EXPECT_EQ(kdis.releases, kdis.creates);
            kdis.*choice = Succeed;
        }
    }
}

TEST(KdisPlatformTest, ComesFromTheFamilyAndForTwoFamiliesTheProduct)
{
    const std::tuple<int32_t, uint32_t, uint32_t> cases[] = {
        {9, 0, 0x70000},   {10, 0, 0x70005},  {11, 16, 0x80000}, {11, 17, 0x80001},  {11, 18, 0},
        {12, 18, 0x90000}, {12, 19, 0x90005}, {12, 20, 0x90005}, {12, 21, 0},        {12, 22, 0x90001},
        {12, 23, 0x90001}, {12, 24, 0},       {13, 1, 0},        {14, 1, 0},         {15, 1, 0xB0000},
        {16, 1, 0},        {17, 1, 0xC0005},  {18, 1, 0xC0001},  {3077, 1, 0xC0005}, {3079, 1, 0xC0047},
        {3080, 1, 0},
    };
    for (const auto& [family, product, code] : cases) {
        EXPECT_EQ(KdisPlatformCode({.product = product, .coreGeneration = family}), code) << family << " " << product;
    }
}

TEST(WidenCommentTest, GivesEachCharacterItsUtf16CodeUnits)
{
    const std::pair<std::string_view, std::vector<uint32_t>> cases[] = {
        {"", {0}},
        {"a<", {0x61, 0x3C, 0}},
        {"\xC3\xA9\xC2\xBF", {0xE9, 0xBF, 0}},
        {"\xE2\x82\xAC\xEF\xBF\xBD", {0x20AC, 0xFFFD, 0}},
        {"\xEF\xBF\xBF\xF0\x90\x80\x80", {0xFFFF, 0xD800, 0xDC00, 0}},
        {"\xF0\x9F\x98\x81\xF4\x8F\xBF\xBF", {0xD83D, 0xDE01, 0xDBFF, 0xDFFF, 0}},
    };
    for (const auto& [text, wide] : cases) {
        EXPECT_EQ(WidenComment(text), wide) << text;
    }
}

} // namespace
} // namespace NUVRA
