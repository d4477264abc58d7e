/*
 * Answers capability queries by writing fixed tables, and values derived from the adapter record,
 * into the caller's output buffer. `GetCaps` wraps the arguments in a `Reply` and offers the query
 * to the companion first; if there is no companion entry, or it returns anything but `S_OK`,
 * `Answer` picks the reply for the query type. The output size has to be established before a
 * write, through `Sized`, `Holding` or a direct test, because `As` and `Write` do not look at it.
 */
#include "entry/adapter/caps.h"

#include "base/bytes.h"
#include "entry/adapter.h"
#include "metacommands/query.h"

#include <velna/metacommand_query.h>

#include <algorithm>

namespace NUVRA::DdiAdapter {
namespace {

/// The output of one query.
class Reply {
public:
    // Keeps a reference to the arguments, so a reply must not outlive them.
    explicit Reply(const GetCapsArgs& args) : args_(args) {}

    uint32_t Size() const { return args_.outputSize; }
    bool HasInput() const { return args_.input != nullptr; }
    // Reads just the first 32 bits of the input. The replies that need it call this before they
    // write, so the value is still intact if input and output name the same memory.
    uint32_t InputWord() const { return Required(static_cast<const uint32_t*>(args_.input)); }

    const Reply& Sized(std::initializer_list<uint32_t> acceptedSizes) const
    {
        Require(std::ranges::count(acceptedSizes, Size()) != 0);
        return *this;
    }

    /// For the replies of no fixed size: the output must still hold what is written into it.
    const Reply& Holding(size_t bytes) const
    {
        Require(Size() >= bytes);
        return *this;
    }

    template <class T>
    T& As() const
    {
        return Required(static_cast<T*>(args_.output));
    }

    void Write(std::initializer_list<uint32_t> words, size_t firstWord = 0) const
    {
        std::ranges::copy(words, &As<uint32_t>() + firstWord);
    }

private:
    const GetCapsArgs& args_;
};

constexpr uint32_t FirstDriverLayout = 256;

/// One for each of the driver's texture layouts.
constexpr RlaSwizzlePattern SwizzlePatterns[] = {
    {0x0E0F, 0x01F0, 0},      {0x01FF, 0x0E00, 0},      {0x0E15, 0x01EA, 0},      {0xAA0F, 0x55F0, 0},
    {0xAA8F, 0x5570, 0},      {0xAACF, 0x5530, 0},      {0x900F, 0x4A30, 0x25C0}, {0x920F, 0x4930, 0x24C0},
    {0x930F, 0x4830, 0x24C0}, {0x0A0F, 0x05F0, 0},      {0x0A8F, 0x0570, 0},      {0x0ACF, 0x0530, 0},
    {0x000F, 0x0A30, 0x05C0}, {0x020F, 0x0930, 0x04C0}, {0x030F, 0x0830, 0x04C0},
};
constexpr uint32_t LayoutCount = std::size(SwizzlePatterns);

/// The first patterns are the older tilings, which keep depth slices apart.
constexpr uint32_t StackedPatternCount = 3;

constexpr uint32_t ShaderModels[] = {0x50015, 0x60000, 0x60005, 0x60010, 0x60015, 0x60020, 0x60025, 0x60030, 0x60035,
                                     0x60040, 0x60045, 0x60050, 0x60055, 0x60060, 0x60065, 0x60070, 0x60075, 0x60080};

/// Highest first.
constexpr int32_t PipelineLevels[] = {13, 12, 11, 10, 2};

/// One word of the options reply, and the reply sizes that get it.
struct OptionWord {
    uint32_t index;
    uint32_t value;
    // Has to be at least 4 * (index + 1), or the word would land past the end of the reply: word 9
    // ends at byte 40 and is sent from size 52 on.
    uint32_t fromSize;
    uint32_t toSize = UINT32_MAX;
};

// Indices without a row, such as 24, are not written and keep what the caller's buffer held. Word
// 27 goes out at size 116 alone, because its upper bound equals its lower one.
constexpr OptionWord OptionWords[] = {
    {0, 3, 28},  {1, 3, 28},  {2, 3, 28},   {3, 0, 28},   {4, 1, 28},        {5, 1, 28},   {6, 2, 28},
    {7, 0, 36},  {8, 1, 36},  {9, 1, 52},   {10, 7, 52},  {11, 1, 52},       {12, 0, 52},  {13, 1, 60},
    {14, 0, 60}, {15, 0, 68}, {16, 0, 68},  {17, 0, 72},  {18, 1, 92},       {19, 0, 92},  {20, 1, 92},
    {21, 0, 92}, {22, 1, 92}, {23, 0, 100}, {25, 0, 104}, {27, 0, 116, 116}, {29, 1, 120}, {30, 0, 124},
};

/// With an input, names the swizzle patterns of one layout; without, counts the layouts.
void ReplyTextureLayouts(const AdapterRecord& record, const Reply& reply, size_t patternWords, uint32_t summarySize)
{
    if (reply.HasInput()) {
        // The reply has a fixed length whatever size the caller says it has room for; a smaller output is refused.
        Require(reply.Size() >= patternWords * sizeof(uint32_t));
        const uint32_t layout = reply.InputWord();
        // Clears the first word before the range check, so a refused layout leaves 0 there and not
        // old contents.
        reply.Write({0});
        // The limit itself passes: input 15 puts 256 + 15 = 271 in each pattern word, input 0 puts
        // 256.
        Require(layout <= LayoutCount);
        std::fill_n(&reply.As<uint32_t>(), patternWords, FirstDriverLayout + layout);
    } else {
        // Only four words are written after this, so the fifth word of the 20-byte summary stays
        // 0.
        std::memset(&reply.Sized({summarySize}).As<std::byte>(), 0, summarySize);
        reply.Write({LayoutCount, LayoutCount, 0, record.Has(AdapterFlag::RowMajorTextures)});
    }
}

template <class Description>
void ReplySwizzlePattern(const RlaContext& rla, const Reply& reply,
                         void (RlaContext::*describe)(const RlaSwizzlePattern*, uint32_t, Description*) const)
{
    auto& description = reply.Sized({sizeof(Description)}).template As<Description>();
    const uint32_t pattern = reply.InputWord();
    description = {};
    Require(pattern <= LayoutCount);
    // Index 15 passes the check above but has no table row, so its description stays zeroed.
    if (pattern < LayoutCount) {
        (rla.*describe)(&SwizzlePatterns[pattern], 0, &description);
    }
    if (pattern < StackedPatternCount) {
        description.stackDepthSlices = 1;
    }
}

// Sizes other than 20 and 12 are not refused: the function returns normally and the output stays
// as it was.
void ReplyMemoryArchitecture(const Reply& reply)
{
    if (reply.Size() == 20) {
        reply.Write({1, 1, 1, 0, 1});
    } else if (reply.Size() == 12) {
        reply.Write({1, 1, 1});
    }
}

void ReplyTextureLayoutSets(const Reply& reply)
{
    constexpr uint32_t RowMajor = 1;
    constexpr std::array<uint16_t, 10> RowMajorLimits{0xFFFF, 512, 256, 256, 0xFFFF};
    if (reply.InputWord() == RowMajor) {
        Store(&reply.Sized({sizeof RowMajorLimits}).As<std::byte>(), RowMajorLimits);
    }
}

void ReplyShader(const AdapterContext& adapter, const Reply& reply)
{
    constexpr int32_t FirstProductWithWideWaves = 1270;
    const AdapterRecord& record = adapter.record;
    // Each accepted size takes a prefix of the 16 words below: 20 bytes end after the fifth word,
    // 36 after `totalLanes`, and 64 take them all. The order of the words is therefore part of the
    // reply.
    const uint32_t size = reply.Sized({20, 36, 40, 44, 60, 64}).Size();

    const uint32_t doubles = !record.Has(AdapterFlag::NoDoublePrecision) || adapter.settings.emulateDoublePrecision;
    const bool wideWaves = static_cast<int32_t>(record.Platform().product) >= FirstProductWithWideWaves;
    const uint32_t fewestLanes = wideWaves ? 8 : 16;
    const uint32_t mostLanes = wideWaves ? 32 : 16;
    // With 96 units this gives 32 * 96 = 3072 lanes on products from 1270 on, and 16 * 96 = 1536
    // before.
    const uint32_t totalLanes = mostLanes * record.Get(AdapterValue::ExecutionUnitCount);
    // The 40-byte reply, where this is the last word, gets 0 and the longer ones get 1; the
    // shorter replies end before it.
    const uint32_t halfPrecision = size != 40;
    const uint32_t waveMatrixTier = record.Has(AdapterFlag::WaveMatrices) ? 5 : 0;
    const uint32_t wideAtomics = record.Has(AdapterFlag::WideAtomics);

    const uint32_t words[] = {2,          doubles,       1, 1, 1, 1, fewestLanes,    mostLanes,
                              totalLanes, halfPrecision, 1, 0, 0, 0, waveMatrixTier, wideAtomics};
    std::memcpy(&reply.As<std::byte>(), words, size);
}

void ReplyOptions(const Reply& reply)
{
    const uint32_t size = reply.Sized({28, 36, 52, 60, 68, 72, 92, 100, 104, 108, 116, 120, 124}).Size();
    for (const OptionWord& word : OptionWords) {
        if (word.fromSize <= size && size <= word.toSize) {
            reply.Write({word.value}, word.index);
        }
    }
}

// Serves two kinds of call: with a null `models` it stores the number of models, 18, and otherwise
// it copies the list and leaves the count alone.
void ReplyShaderModels(const Reply& reply)
{
    const auto& [count, models] = reply.Sized({sizeof(ShaderModelsReply)}).As<ShaderModelsReply>();
    if (models) {
        std::ranges::copy(ShaderModels, models);
    } else {
        Required(count) = std::size(ShaderModels);
    }
}

void ReplyHighestPipelineLevel(const Reply& reply)
{
    auto& levels = reply.Sized({sizeof(HighestPipelineLevelReply)}).As<HighestPipelineLevelReply>();
    // Takes the first level not above the runtime's, which is the highest such level only because
    // the table descends: 12 gives 12, 9 gives 2, and 1 matches nothing and is refused.
    const auto* level = std::ranges::find_if(PipelineLevels, [&](int32_t own) { return own <= levels.runtimeLevel; });
    Require(level != std::end(PipelineLevels));
    levels.driverLevel = *level;
}

void Answer(AdapterContext& adapter, CapsType type, const Reply& reply)
{
    const AdapterRecord& record = adapter.record;
    const RlaContext& rla = adapter.rla.Context();
    switch (type) {
    case CapsType::TextureLayouts: return ReplyTextureLayouts(record, reply, 2, 16);
    case CapsType::WideTextureLayouts: return ReplyTextureLayouts(record, reply, 6, 20);
    case CapsType::SwizzlePattern: return ReplySwizzlePattern(rla, reply, &RlaContext::DescribeSwizzle);
    case CapsType::WideSwizzlePattern: return ReplySwizzlePattern(rla, reply, &RlaContext::DescribeWideSwizzle);
    case CapsType::MemoryArchitecture: return ReplyMemoryArchitecture(reply);
    case CapsType::TextureLayoutSets: return ReplyTextureLayoutSets(reply);
    case CapsType::Shader: return ReplyShader(adapter, reply);
    case CapsType::Options: return ReplyOptions(reply);
    case CapsType::ShaderModels: return ReplyShaderModels(reply);
    case CapsType::HighestPipelineLevel: return ReplyHighestPipelineLevel(reply);
    case CapsType::MetaCommandSupport:
        return QueryMetaCommand(reply.Holding(sizeof(MetaCommandQuery)).As<MetaCommandQuery>(), record);
    case CapsType::ArchitectureInfo: return reply.Holding(4).Write({0});
    case CapsType::PipelineLevel: return reply.Holding(4).Write({PipelineLevels[0]});
    case CapsType::GpuAddressBits: return reply.Sized({4}).Write({rla.GetPlatformDescription()->gpuAddressBits});
    case CapsType::CpuPageTableFalsePositives:
        return reply.Sized({4}).Write({record.Has(AdapterFlag::MappedGpuAddresses) ? 0u : 7u});
    case CapsType::QueuePriorities: return reply.Sized({4}).Write({127});
    case CapsType::HardwareScheduling: return reply.Sized({4}).Write({0});
    case CapsType::ParallelExecution:
    case CapsType::RowMajorCrossAdapter: return reply.Holding(4).Write({1});
    case CapsType::LaterOptions: return reply.Holding(16).Write({1, 1, 1, 1});
    case CapsType::MarkerLists:
        // This query also changes the adapter: the flag below is set once the size check has
        // passed and the answer is written.
        reply.Holding(4).Write({1});
        adapter.markerListsRequested = true;
        return;
    case CapsType::RetiredTextureLayouts: Throw(E_NOTIMPL);
    default: Throw(E_INVALIDARG);
    }
}

} // namespace

void GetCaps(Adapter& adapter, const GetCapsArgs* args)
{
    const Reply reply(Required(args));
    auto* const companionQuery = adapter.Companion().Entry<CompanionSlot::GetCaps>();
    if (!companionQuery || companionQuery(adapter.DdiHandle(), args) != S_OK) {
        Answer(adapter.Context(), args->type, reply);
    }
}

} // namespace NUVRA::DdiAdapter
