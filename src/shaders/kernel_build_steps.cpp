/*
 * Carries a kernel from option text to a finished binding record, in steps that the callers run in
 * order. The options come first, since their text reaches the compiler, the cache key and the
 * work-size parser. After the build, the token walk sets the mode and flags in ComputeBindingInfo,
 * which decide how argument slots are placed. MarkBuilt() comes last because it derives a flag
 * from the final mode.
 */
#include "shaders/kernel_build_steps.h"

#include "base/city_hash.h"
#include "base/dword_list.h"
#include "base/word_mixer.h"
#include "hw/compute_commands.h"
#include "platform/adapter_context.h"
#include "shaders/shader_context.h"

namespace NUVRA {
namespace {

using WorkSize = std::array<uint32_t, 3>;

// Both ends of a range belong to it. An id between ranges gets no option: 21 lies past 18 to 20
// and before 22 to 24, so the result is empty and the option text stays as it was.
std::string_view QxTargetOption(uint32_t platformId)
{
    struct Target {
        uint32_t first;
        uint32_t last;
        std::string_view option;
    };
    static constexpr Target Targets[] = {
        {18, 20, " -mcpu=BRQ "},  {22, 24, " -mcpu=BRQ "},  {27, 27, " -mcpu=VLNX "},
        {29, 31, " -mcpu=VLNX "}, {33, 38, " -mcpu=MRDX "}, {1210, 1210, " -mcpu=MRDX "},
    };
    for (const Target& target : Targets) {
        if (platformId >= target.first && platformId <= target.last) {
            return target.option;
        }
    }
    return {};
}

// The names are given in the order X, Y, Z, which becomes the axis order. An axis that the options
// lack is 0 here, and TokenWalk decides what that means for each kind of argument.
WorkSize ParseWorkSize(const std::array<std::string_view, 3>& names, std::string_view options)
{
    WorkSize size;
    std::ranges::transform(names, size.begin(),
                           [&](std::string_view name) { return KernelBuilder::ParseIntOption(name, options); });
    return size;
}

/// Reads a kernel's token list into its binding information.
class TokenWalk {
public:
    TokenWalk(const WorkSize& global, const WorkSize& local, ComputeBindingInfo& binding)
        : global_(global), local_(local), binding_(binding)
    {}

    /// A token whose size is impossible ends the list.
    void Walk(ByteReader tokens)
    {
        while (tokens.Remaining() >= sizeof(KernelToken)) {
            // The header is read through a copy of the reader, so `tokens` stays at the start of
            // the token and Take() then consumes it whole, header included.
            const auto token = ByteReader(tokens).Read<KernelToken>();
            // A size below that of the header, such as 0, would let the walk stand still on the
            // same token; one beyond the remaining bytes would read past the list.
            if (token.size < sizeof token || token.size > tokens.Remaining()) {
                break;
            }
            Visit(token.kind, tokens.Take(token.size));
        }
        // Tokens may come in any order, so the mode is chosen after the last one, when both buffer
        // flags are settled.
        ChooseMode();
    }

private:
    void Visit(KernelTokenKind kind, ByteSpan token)
    {
        // The size is compared with the full structure before it is loaded. A token too short for
        // its kind is skipped, and a longer one is read by its leading part.
        if (kind == KernelTokenKind::DataParameter && token.size() >= sizeof(DataParameterToken)) {
            VisitParameter(Load<DataParameterToken>(token.data()));
        } else if (kind == KernelTokenKind::ThreadPayload && token.size() >= sizeof(ThreadPayloadToken)) {
            if (Load<ThreadPayloadToken>(token.data()).trailingWorkSizes != 0) {
                binding_.flags |= ComputeBindingFlag::TrailingWorkSizes;
            }
        } else if (kind == KernelTokenKind::BufferArgument) {
            hasBuffers_ = true;
        }
    }

    void VisitParameter(const DataParameterToken& token)
    {
        // A missing size counts as 1, which also keeps the division below from dividing by 0. The
        // group count takes the global size as given: global 64 and local 8 make 8 groups, while a
        // missing global size makes 0.
        const auto local = [&](size_t axis) { return std::max(local_[axis], 1u); };
        const auto global = [&](size_t axis) { return std::max(global_[axis], 1u); };
        const auto groups = [&](size_t axis) { return global_[axis] / local(axis); };
        // All kinds write the same three arguments, so the kind that comes last wins.
        const auto place = [&](size_t& axis, auto valueOf) {
            // Tokens do not name their axis: the first of a kind is X, the second Y, the third Z.
            // Every kind has its own counter, and tokens beyond the last axis are ignored.
            if (axis < binding_.workSizes.size()) {
                binding_.workSizes[axis] = {token.offset, valueOf(axis)};
                ++axis;
            }
        };
        switch (token.parameter) {
        case DataParameterKind::LocalSize: place(nextLocalAxis_, local); break;
        case DataParameterKind::GlobalSize: place(nextGlobalAxis_, global); break;
        case DataParameterKind::GroupCount: place(nextGroupAxis_, groups); break;
        case DataParameterKind::EnqueuedLocalSize: place(nextEnqueuedAxis_, local); break;
        case DataParameterKind::StatefulBuffer: hasStatefulBuffers_ = true; break;
        }
    }

    void ChooseMode()
    {
        // The flag comes from AppendQxOptions(), which must therefore run before the walk. A
        // kernel with neither sort of buffer keeps the mode that was set before.
        if (hasStatefulBuffers_ && binding_.flags.Has(ComputeBindingFlag::WriteReadLengths)) {
            binding_.mode = KernelProgramMode::BindingTable;
        } else if (hasBuffers_) {
            binding_.mode = hasStatefulBuffers_ ? KernelProgramMode::OpenCl : KernelProgramMode::BufferAddresses;
        }
    }

    const WorkSize global_;
    const WorkSize local_;
    ComputeBindingInfo& binding_;
    size_t nextLocalAxis_ = 0;
    size_t nextGlobalAxis_ = 0;
    size_t nextGroupAxis_ = 0;
    size_t nextEnqueuedAxis_ = 0;
    bool hasBuffers_ = false;
    bool hasStatefulBuffers_ = false;
};

KernelBuild Compile(ShaderContext& context, ByteSpan program, std::string_view options)
{
    return context.oclCompiler.Compile(program, options, context.adapter.toolHooks.enabled);
}

} // namespace

uint64_t KernelBuildKey::Compute() const
{
    // The fixed words come first and the options, whose length varies, last, so a field cannot
    // shift into the place of another.
    std::vector<uint32_t> words{Low32(sourceHash), High32(sourceHash), Low32(sourceSize), High32(sourceSize),
                                platformId};
    AppendBytesAsDwords(words, options);
    return CityHash64(std::as_bytes(std::span(words)));
}

namespace KernelBuilder {

int ParseIntOption(std::string_view name, std::string_view options)
{
    const size_t start = options.find(name);
    // The first occurrence counts, and `name` has to include the equals sign. With
    // "-DLWS_SIZE_X=16 -DLWS_SIZE_Y=8", the name "-DLWS_SIZE_X=" leaves "16 -DLWS_SIZE_Y=8", of
    // which std::stoi takes 16 and stops at the space.
    return start == std::string_view::npos ? 0 : std::stoi(std::string(options.substr(start + name.size())));
}

void AppendQxOptions(const AdapterRecord& record, std::string& options, ComputeBindingInfo& binding)
{
    options += " -qxc -I . -I .\\include\\qx ";
    options += QxTargetOption(record.Platform().product);
    binding.mode = KernelProgramMode::BindingTable;
    binding.flags |= ComputeBindingFlag::WriteReadLengths | ComputeBindingFlag::TableIndices;
}

KernelBuild LoadOrCompile(ShaderContext& context, const KernelBuildKey& key, ByteSpan program, std::string_view options)
{
    if (!context.cache.Usable()) {
        return Compile(context, program, options);
    }
    const uint64_t cacheKey = key.Compute();
    KernelBuild build;
    // `build` stays empty unless the callback fills it, so a miss and a stored value without a
    // kernel both lead to the compiler below.
    context.cache.Load({}, cacheKey, [&](ByteReader value) { build = KernelBuild(ReadKernelBuildValue(value)); });
    if (!build.HasKernel()) {
        build = Compile(context, program, options);
        // A failed build is left out: storing it would only make every later build load it and compile again.
        if (build.HasKernel()) {
            context.cache.Store({}, cacheKey, WriteKernelBuildValue(build.output, build.argumentLayout));
        }
    }
    return build;
}

KernelBuild BuildQxKernel(ShaderContext& context, ByteSpan program, std::string_view options, bool skipCache)
{
    // Skipping the cache applies in both directions: nothing is looked up, and the result is not
    // stored.
    if (skipCache) {
        return Compile(context, program, options);
    }
    const ByteSpan wholeWords = program.first(AlignDown(program.size(), sizeof(uint32_t)));
    const KernelBuildKey key{.sourceHash = WordMixer().HashBytes(wholeWords).Value(),
                             .sourceSize = program.size(),
                             .platformId = context.adapter.record.Platform().product,
                             .options = std::as_bytes(std::span(options))};
    return LoadOrCompile(context, key, program, options);
}

void FillWorkSizeArguments(const ComputeKernelOutput& output, std::string_view options, ComputeBindingInfo& binding)
{
    const WorkSize local = ParseWorkSize({"-DLWS_SIZE_X=", "-DLWS_SIZE_Y=", "-DLWS_SIZE_Z="}, options);
    const WorkSize global = ParseWorkSize({"-DGWS_SIZE_X=", "-DGWS_SIZE_Y=", "-DGWS_SIZE_Z="}, options);
    TokenWalk(global, local, binding).Walk(ByteReader({output.tokens.data, output.tokens.count}));
}

uint32_t PlaceArgumentSlots(std::span<uint64_t> offsets, Flags<ComputeBindingFlag> flags)
{
    constexpr uint32_t WorkSizeBytes = 24;
    const bool workSizesTrail = flags.Has(ComputeBindingFlag::TrailingWorkSizes);
    // `end` is the offset of the next free byte. With leading work sizes, two arguments get
    // offsets 24 and 32, and the 40 bytes used are rounded up to a whole unit. With trailing ones
    // they get 0 and 8, and 16 is rounded up to a multiple of two units.
    uint32_t end = workSizesTrail ? 0 : WorkSizeBytes;
    for (uint64_t& offset : offsets) {
        offset = end;
        end += sizeof(uint64_t);
    }
    return AlignUp(end, workSizesTrail ? 2 * ComputeDataUnit : ComputeDataUnit);
}

void ResizeArgumentBlock(ComputeKernelHead& head, uint32_t blockSize)
{
    const auto descriptor = Load<KernelDescriptorRecord>(head.descriptorRecord);
    const uint32_t assumedSize = descriptor.Get(KernelDescriptorRecord::CrossThreadDataLength) * ComputeDataUnit;
    // The descriptor counts in units, the head in bytes. This check keeps the unsigned subtraction
    // below from wrapping. If 96 of 256 bytes were assumed, a block of 64 leaves 224. The
    // descriptor itself is not changed, so a second call would subtract the assumed size again.
    Require(assumedSize <= head.indirectDataSize, E_FAIL);
    head.indirectDataSize = head.indirectDataSize - assumedSize + blockSize;
}

void MarkBuilt(const AdapterRecord& record, ComputeBindingInfo& binding)
{
    constexpr uint32_t LastProductWithoutTableEntryCount = 1273;
    binding.flags |= ComputeBindingFlag::Built;
    // Set() takes the condition as the flag's value. The mode must be final by now, since a later
    // change would not update the flag.
    binding.flags.Set(ComputeBindingFlag::WriteTableEntryCount,
                      binding.mode == KernelProgramMode::BindingTable &&
                          record.Platform().product > LastProductWithoutTableEntryCount);
}

} // namespace KernelBuilder
} // namespace NUVRA
