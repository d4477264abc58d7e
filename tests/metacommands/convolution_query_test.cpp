#include "convolutions.h"
#include "queries.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr Guid Id = MetaCommandId::Convolution;
constexpr TensorFlags First{0}; // Of the channels.
constexpr TensorFlags Last{2};
constexpr uint64_t Any = ~uint64_t{0};

ConvolutionQueryDesc QueryFor(const Layer& layer)
{
    const ConvolutionDesc desc = layer.Desc();
    return {AsQuery(desc.inputDesc),
            AsQuery(desc.filterDesc),
            {AsQuery(desc.biasDesc.tensor), desc.biasDesc.isNull},
            AsQuery(desc.outputDesc),
            desc.attributes};
}

ConvolutionQueryDesc Winograd()
{
    return QueryFor({.input = {1, 64, 56, 56}, .filters = 64, .padding = {1, 1}});
}

TEST(ConvolutionQueryTest, PrefersChannelLastWhereWinogradRuns)
{
    const std::vector<TensorRequest<ConvolutionQueryDesc>> requests{{First, Last, Last, First},
                                                                    {TensorFlags::Static},
                                                                    {First, First, First, TensorFlags::Static},
                                                                    {Last, First, First, Last}};

    const auto entries = Requirements(Id, Winograd(), requests);
    ASSERT_EQ(RankingOf(entries), (Ranking{{8192, 3}, {4096, 0}}));
    for (size_t tensor = 0; tensor < 4; ++tensor) {
        const uint64_t stride = tensor < 2 ? Any : 0;
        EXPECT_THAT(entries[0].tensors[tensor].stride, ElementsAre(stride, stride, stride, stride, 0));
        EXPECT_THAT(entries[1].tensors[tensor].stride, ElementsAre(Any, Any, Any, Any, 0));
    }

    const auto rankingWith = [&](auto change, int32_t generation = 15) {
        ConvolutionQueryDesc desc = Winograd();
        change(desc);
        return RankingOf(Requirements(Id, desc, requests, MlAdapter(1270, generation)));
    };
    const Ranking channelFirst{{8192, 0}};
    EXPECT_EQ(rankingWith([](auto&) {}, 14), channelFirst);
    EXPECT_EQ(rankingWith([](auto& d) { d.biasDesc.tensor.stride[1] = 1; }), channelFirst);
    EXPECT_EQ(rankingWith([](auto& d) { d.attributes.outputPadding[2] = 1; }), channelFirst);
    EXPECT_EQ(rankingWith([](auto& d) { d.attributes.groupCount = 0; }), (Ranking{{8192, 3}}));
    EXPECT_THAT(rankingWith([](auto& d) { d.attributes.groupCount = 0, d.inputDesc.size[1] = 0; }), IsEmpty());
    EXPECT_THAT(rankingWith([](auto& d) { d.attributes.groupCount = 2; }), IsEmpty());
}

TEST(ConvolutionQueryTest, InputRowsStartAtMultiplesOfFourBytes)
{
    const std::tuple<TensorDataType, uint64_t, uint64_t> rows[] = {
        {Float32, 1, 105}, {Float16, 2, 120}, {TensorDataType::Int8, 4, 120}, {TensorDataType{8}, 1, 105}};
    for (const auto& [type, alignment, elements] : rows) {
        const auto desc = QueryFor({.type = type, .input = {1, 3, 5, 7}, .filters = 2, .bias = std::nullopt});
        const auto constraints = Requirements(Id, desc, {{}}).at(0).tensors;
        EXPECT_THAT(constraints[0].strideAlignment, ElementsAre(1, 1, alignment, 1, 0));
        EXPECT_EQ(constraints[0].physicalSizeInElements, elements);
        EXPECT_THAT(constraints[2].strideAlignment, Each(0));
    }
}

TEST(ConvolutionQueryTest, ARefusedDescriptorGetsAnEmptyList)
{
    void (*const changes[])(ConvolutionQueryDesc&) = {
        [](auto& d) { d.attributes.mode = ConvolutionMode::Convolution; },
        [](auto& d) { d.attributes.activation = {ActivationFunction::Hardmax}; },
        [](auto& d) { d.filterDesc.dataType = Float16; },
        [](auto& d) { d.inputDesc.stride[3] = 1; },
        [](auto& d) { d.outputDesc.size[1] = 0; },
        [](auto& d) { d.filterDesc.size[3] = 17; },
        [](auto& d) { d.attributes.outputPadding[1] = 1; },
    };
    for (const auto& change : changes) {
        ConvolutionQueryDesc desc = Winograd();
        change(desc);
        EXPECT_THAT(Requirements(Id, desc, {{}, {Last, First, First, Last}}), IsEmpty())
            << "change " << &change - changes;
    }
    ConvolutionQueryDesc ungrouped = Winograd();
    ungrouped.attributes.groupCount = 0;
    EXPECT_THAT(Requirements(Id, ungrouped, {{Last, First, First, Last}}, MlAdapter(1269)), IsEmpty());
}

} // namespace
} // namespace NUVRA
