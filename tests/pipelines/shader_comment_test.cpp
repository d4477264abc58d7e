#include "shaders/isa_disassembler.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/library_hooks.h"

#include <regex>

namespace NUVRA {
namespace {

using DeviceSlot::RetrieveShaderComment;

class ShaderCommentTest : public PipelineTest {
protected:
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

TEST_F(ShaderCommentTest, APipelineWithoutKernelsHasAnEmptyDocument)
{
    const auto pipeline = sim::MakePipelineState(device, {.rootSignature = rootSignature});
    uint64_t size = 0;
    EXPECT_EQ(device.Try<RetrieveShaderComment>(pipeline.Get(), nullptr, &size), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(size, 96u);
    EXPECT_EQ(CommentOf(pipeline), "<comments>\n</comments>\n");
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

TEST(KdisPlatformTest, ComesFromTheFamilyAndForTwoFamiliesTheProduct)
{
    const std::tuple<int32_t, uint32_t, uint32_t> cases[] = {
        {9, 0, 0x70000},  {11, 17, 0x80001},  {11, 18, 0},        {12, 19, 0x90005},
        {12, 21, 0},      {12, 23, 0x90001},  {15, 1, 0xB0000},   {16, 1, 0},
        {18, 1, 0xC0001}, {3077, 1, 0xC0005}, {3079, 1, 0xC0047}, {3080, 1, 0},
    };
    for (const auto& [family, product, code] : cases) {
        EXPECT_EQ(KdisPlatformCode({.product = product, .coreGeneration = family}), code) << family << " " << product;
    }
}

} // namespace
} // namespace NUVRA
