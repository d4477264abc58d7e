/*
 * Tests which tensor layouts a convolution query offers for a descriptor, in what order of
 * preference and with which stride constraints. QueryFor turns a test layer into a query
 * descriptor, and Winograd supplies the base case that the tests alter one property at a time.
 * Requirements takes that descriptor with a list of layout requests and returns an entry for each
 * request that can be met. An unsupported combination shows as a missing entry or an empty list,
 * not as an error.
 */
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

// The tensors go in as input, filter, bias and output, the order that the requests and the
// returned constraints follow too. The isNull flag travels beside the bias tensor.
ConvolutionQueryDesc QueryFor(const Layer& layer)
{
    const ConvolutionDesc desc = layer.Desc();
    return {AsQuery(desc.inputDesc),
            AsQuery(desc.filterDesc),
            {AsQuery(desc.biasDesc.tensor), desc.biasDesc.isNull},
            AsQuery(desc.outputDesc),
            desc.attributes};
}

// Returned by value, so each case alters a fresh copy and leaves nothing behind for the next one.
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
    // The second number of a pair is the index of the request: the channel-last request 3 comes
    // ahead of the channel-first request 0. Requests 1 and 2, which contain Static, get no entry.
    ASSERT_EQ(RankingOf(entries), (Ranking{{8192, 3}, {4096, 0}}));
    for (size_t tensor = 0; tensor < 4; ++tensor) {
        // In the preferred entry only the input and the filter leave their first four strides
        // open; the bias and the output get 0.
        const uint64_t stride = tensor < 2 ? Any : 0;
        EXPECT_THAT(entries[0].tensors[tensor].stride, ElementsAre(stride, stride, stride, stride, 0));
        EXPECT_THAT(entries[1].tensors[tensor].stride, ElementsAre(Any, Any, Any, Any, 0));
    }

    // Applies one change to a fresh descriptor and ranks the same four requests. Generation 15 is
    // the default because with 14 channel-last is no longer offered.
    const auto rankingWith = [&](auto change, int32_t generation = 15) {
        ConvolutionQueryDesc desc = Winograd();
        change(desc);
        return RankingOf(Requirements(Id, desc, requests, MlAdapter(1270, generation)));
    };
    // Without channel-last, request 0 moves up from 4096 to 8192.
    const Ranking channelFirst{{8192, 0}};
    EXPECT_EQ(rankingWith([](auto&) {}, 14), channelFirst);
    EXPECT_EQ(rankingWith([](auto& d) { d.biasDesc.tensor.stride[1] = 1; }), channelFirst);
    EXPECT_EQ(rankingWith([](auto& d) { d.attributes.outputPadding[2] = 1; }), channelFirst);
    // A group count of 0 leaves only the channel-last entry, while a count of 2 leaves none.
    EXPECT_EQ(rankingWith([](auto& d) { d.attributes.groupCount = 0; }), (Ranking{{8192, 3}}));
    EXPECT_THAT(rankingWith([](auto& d) { d.attributes.groupCount = 0, d.inputDesc.size[1] = 0; }), IsEmpty());
    EXPECT_THAT(rankingWith([](auto& d) { d.attributes.groupCount = 2; }), IsEmpty());
}

// Channel-last is offered exactly where the Winograd kernel runs and pays off.
TEST(ConvolutionQueryTest, WinogradIsOfferedAtTheEdgesOfItsRules)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*change)(ConvolutionQueryDesc&);
        bool offered;
    };
    // The rows come in pairs on both sides of a limit. Stride, dilation and the start and end
    // paddings count from y at index 0, whereas outputPadding counts all tensor axes, with height
    // at 2. Except for the 24 to 24 row, all channel counts are multiples of 16, so 2064 and 5472
    // fail for another reason. A channel ratio of 3 passes in both directions, and 4 does not.
    const Case cases[] = {
        {"as it is", [](auto&) {}, true},
        {"no padding", [](auto& d) { d.attributes.startPadding = d.attributes.endPadding = {}; }, false},
        {"only the end of x padded",
         [](auto& d) {
             d.attributes.startPadding = d.attributes.endPadding = {};
             d.attributes.endPadding[1] = 1;
         },
         true},
        {"only the third axis padded",
         [](auto& d) {
             d.attributes.startPadding = d.attributes.endPadding = {};
             d.attributes.startPadding[2] = 1;
         },
         false},
        {"13 x 13", [](auto& d) { d.inputDesc.size[2] = d.inputDesc.size[3] = 13; }, false},
        {"13 x 14", [](auto& d) { d.inputDesc.size[2] = 13, d.inputDesc.size[3] = 14; }, false},
        {"13 x 14 of 80 channels",
         [](auto& d) {
             d.inputDesc.size[2] = 13, d.inputDesc.size[3] = 14;
             d.inputDesc.size[1] = d.outputDesc.size[1] = 80;
         },
         true},
        {"14 x 14", [](auto& d) { d.inputDesc.size[2] = d.inputDesc.size[3] = 14; }, true},
        {"56 x 28", [](auto& d) { d.inputDesc.size[3] = 28; }, false},
        {"56 x 28 of 80 channels",
         [](auto& d) {
             d.inputDesc.size[3] = 28;
             d.inputDesc.size[1] = d.outputDesc.size[1] = 80;
         },
         true},
        {"2048 to 2048", [](auto& d) { d.inputDesc.size[1] = d.outputDesc.size[1] = 2048; }, true},
        {"2064 to 2064", [](auto& d) { d.inputDesc.size[1] = d.outputDesc.size[1] = 2064; }, false},
        {"2048 to 5456", [](auto& d) { d.inputDesc.size[1] = 2048, d.outputDesc.size[1] = 5456; }, true},
        {"2048 to 5472", [](auto& d) { d.inputDesc.size[1] = 2048, d.outputDesc.size[1] = 5472; }, false},
        {"16 to 48", [](auto& d) { d.inputDesc.size[1] = 16, d.outputDesc.size[1] = 48; }, true},
        {"16 to 64", [](auto& d) { d.inputDesc.size[1] = 16, d.outputDesc.size[1] = 64; }, false},
        {"48 to 16", [](auto& d) { d.inputDesc.size[1] = 48, d.outputDesc.size[1] = 16; }, true},
        {"64 to 16", [](auto& d) { d.inputDesc.size[1] = 64, d.outputDesc.size[1] = 16; }, false},
        {"24 to 24", [](auto& d) { d.inputDesc.size[1] = d.outputDesc.size[1] = 24; }, false},
        {"3 x 5 filter", [](auto& d) { d.filterDesc.size[3] = 5; }, false},
        {"stride 2 in y", [](auto& d) { d.attributes.stride[0] = 2; }, false},
        {"dilation 2 in x", [](auto& d) { d.attributes.dilation[1] = 2; }, false},
        {"a third stride", [](auto& d) { d.attributes.stride[2] = 2; }, true},
        {"output padded in h", [](auto& d) { d.attributes.outputPadding[2] = 1; }, false},
        {"output padded in w", [](auto& d) { d.attributes.outputPadding[3] = 1; }, false},
        {"output padded in the fifth", [](auto& d) { d.attributes.outputPadding[4] = 1; }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ConvolutionQueryDesc desc = Winograd();
        test.change(desc);
        // Just the channel-last request is made, so the number of entries says directly whether it
        // was offered.
        const auto entries = Requirements(Id, desc, {{Last, First, First, Last}});
        EXPECT_EQ(entries.size(), test.offered ? 1u : 0u);
    }
    // Each activation by its code: those that the kernel applies leave the layout on offer.
    for (uint64_t code = 0; code < 19; ++code) {
        SCOPED_TRACE(code);
        ConvolutionQueryDesc desc = Winograd();
        desc.attributes.activation = {ActivationFunction{code}, {1.0f, 0.0f}, 0};
        // Bit n of the mask stands for activation code n. For code 5 the shifted mask is 0x4D5,
        // which is odd, so the layout is offered; for code 6 it is 0x26A and it is not. Codes 16
        // to 18 lie beyond the mask.
        const bool offered = code < 16 && ((0x9AA5u >> code) & 1) != 0;
        EXPECT_EQ(Requirements(Id, desc, {{Last, First, First, Last}}).size(), offered ? 1u : 0u);
    }
}

TEST(ConvolutionQueryTest, InputRowsStartAtMultiplesOfFourBytes)
{
    // The alignment is counted in elements, so four bytes are 1, 2 or 4 of them. A Float32 row
    // stays at 7, giving 3 * 5 * 7 = 105, while Float16 and Int8 rows grow to 8, giving 120.
    const std::tuple<TensorDataType, uint64_t, uint64_t> rows[] = {
        {Float32, 1, 105}, {Float16, 2, 120}, {TensorDataType::Int8, 4, 120}, {TensorDataType{8}, 1, 105}};
    for (const auto& [type, alignment, elements] : rows) {
        const auto desc = QueryFor({.type = type, .input = {1, 3, 5, 7}, .filters = 2, .bias = std::nullopt});
        // The one empty request has to yield an entry, because `at` throws if the list is empty.
        const auto constraints = Requirements(Id, desc, {{}}).at(0).tensors;
        EXPECT_THAT(constraints[0].strideAlignment, ElementsAre(1, 1, alignment, 1, 0));
        EXPECT_EQ(constraints[0].physicalSizeInElements, elements);
        // The layer has no bias, so its constraints stay 0.
        EXPECT_THAT(constraints[2].strideAlignment, Each(0));
    }
}

TEST(ConvolutionQueryTest, ARefusedDescriptorGetsAnEmptyList)
{
    // Each change spoils one property of a descriptor that is otherwise accepted, so an empty list
    // can be traced to that property.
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
    // With 1270 as the first adapter argument and generation 15, a group count of 0 still gets
    // this layout.
    EXPECT_THAT(Requirements(Id, ungrouped, {{Last, First, First, Last}}, MlAdapter(1269)), IsEmpty());
}

} // namespace
} // namespace NUVRA
