/*
 * Prepares the compute programs that turn an application's indirect argument records into hardware
 * commands. The constructor classifies the arguments, then builds for each variant a command
 * template and lists of pairs, each naming a place to patch and the record bytes to put there. A
 * patch program made from those comes from the shader cache or the compiler, so a variant must be
 * complete before its program is prepared. The kernels are uploaded last, in one allocation, when
 * their sizes are known. Dispatches use variants 0 and 1, draws 0 and 2; signatures for meshes or
 * rays get none.
 */
#include "pipelines/command_signature.h"

#include "base/align.h"
#include "base/bytes.h"
#include "base/city_hash.h"
#include "data/patch_dispatches.hlsl.h"
#include "data/patch_draws.hlsl.h"
#include "hw/compute_commands.h"
#include "hw/stage_commands.h"
#include "hw/vertex_commands.h"
#include "memory/device_pools.h"
#include "memory/memory_context.h"
#include "pipelines/compute_program.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/root_signature.h"
#include "platform/adapter_context.h"
#include "platform/handles.h"
#include "shaders/built_in_program.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_context.h"

#include <velna/root_signature_desc.h>

#include <cstring>

namespace NUVRA {
namespace {

using Type = IndirectArgumentType;
using Launch = ComputeLaunchCommand;
using Primitive = PrimitiveCommand;

constexpr uint32_t DwordBytes = sizeof(uint32_t);
constexpr uint32_t RootTableAlignment = 32;
constexpr uint32_t DispatchRecordWords = 20;
using DrawWord = DrawCreateTimeWords;
// The draw record keeps one column for each stage, placed by the stage's position in
// GraphicsStages, so the two counts must agree.
static_assert(GraphicsStages.size() == DrawWord::StageCount);

/// The stages whose constants a variant's records change, in the order of their commands.
std::span<const GraphicsStage> StagesOf(uint32_t variant)
{
    static constexpr std::array VertexAndPixel{GraphicsStage::Vertex, GraphicsStage::Pixel};
    return variant == 2 ? std::span<const GraphicsStage>(VertexAndPixel)
                        : std::span<const GraphicsStage>(GraphicsStages);
}

/// The bytes that an argument takes in a record.
uint64_t RecordBytesOf(const IndirectArgumentDesc& argument)
{
    // These sizes must match the steps by which the patch builders walk a record: three constants
    // and an indexed draw take 12 + 20 = 32 bytes, which the builders pass as 3 + 5 dwords.
    switch (argument.type) {
    case Type::Draw:
    case Type::VertexBufferView:
    case Type::IndexBufferView: return 16;
    case Type::DrawIndexed: return 20;
    case Type::Dispatch:
    case Type::DispatchMesh: return 12;
    case Type::Constant: return uint64_t{argument.constant.num32BitValuesToSet} * sizeof(uint32_t);
    case Type::ConstantBufferView:
    case Type::ShaderResourceView:
    case Type::UnorderedAccessView: return sizeof(uint64_t);
    case Type::DispatchRays: return 104;
    }
    return 0;
}

// Borrows the command's own storage. A temporary lives to the end of the full expression, which is
// long enough for AppendTemplate to copy it.
template <class C>
std::span<const uint32_t> DwordsOf(const C& command)
{
    return command.dwords;
}

template <class T>
KernelPart<std::byte> PartOf(const std::vector<T>& values)
{
    // The count is in bytes and not in elements: the 20 words of a dispatch record give 80. The
    // part borrows the vector, which must not change while the compiler reads it.
    return {reinterpret_cast<const std::byte*>(values.data()), static_cast<uint32_t>(values.size() * sizeof(T))};
}

constexpr uint32_t PatchConstantCount = 84;
constexpr uint32_t CodeAlignment = 64;
constexpr uint32_t CodePadding = 512;

/// What every patch program is built against: the four create-time buffers in a table, the application's argument,
/// count and root-argument buffers, the two buffers it writes, and the constants of the execution.
CompilerOutput<RootSignatureLayout> CreatePatchLayout(const ShaderCompiler& compiler)
{
    using enum RootParameterType;
    static const DescriptorRange createTimeBuffers{.type = DescriptorRangeType::ShaderResource, .descriptorCount = 4};
    const auto view = [](RootParameterType type, uint32_t shaderRegister) {
        return RootParameter{.type = type, .descriptor = {.shaderRegister = shaderRegister}};
    };
    // The table's four descriptors match the four buffers that PreparePatchProgram hands to the
    // compiler. The single views start at register 4, past them.
    const RootParameter parameters[] = {
        {.type = DescriptorTable, .table = {1, &createTimeBuffers}},
        view(ShaderResource, 4),
        view(ShaderResource, 5),
        view(ShaderResource, 6),
        view(UnorderedAccess, 0),
        view(UnorderedAccess, 1),
        {.type = Constants, .constants = {.valueCount = PatchConstantCount}},
    };
    const RootSignatureDesc desc{static_cast<uint32_t>(std::size(parameters)), parameters, 0, nullptr, 0};
    return compiler.CreateRootSignatureLayout({.desc = &desc, .staticSamplerValues = nullptr, .noStaticSamplers = 1});
}

/// A patch program from the shader cache is bytes from outside. Every execution writes the layout's root arguments
/// and then the payload into the launch's data, and puts the images into the stream as they are, so a program whose
/// data cannot hold both, or whose images are not their commands, is built again.
bool FitsPatchLaunch(const ComputeKernelHead& head, const RootSignatureLayout& layout)
{
    // The order of the last two tests matters. The subtraction is unsigned and would wrap if the
    // root arguments were larger than the data, so that case is ruled out first. With 400 bytes of
    // data and 376 of root arguments, a payload of up to 24 fits.
    return head.code.data != nullptr &&
           Load<uint32_t>(head.frontEndCommand) == ComputeFrontEndCommand{}.HeaderValue() &&
           Load<uint32_t>(head.launchCommand) == ComputeLaunchCommand{}.HeaderValue() &&
           head.indirectDataSize <= ComputeLaunchCommand::DataLength.Largest() &&
           layout.rootArgumentSize <= head.indirectDataSize &&
           head.payload.count <= head.indirectDataSize - layout.rootArgumentSize;
}

constexpr auto DrawPatchShader = ShaderModel5Program<Embedded::PatchDrawsHlsl>;
constexpr auto DispatchPatchShader = ShaderModel5Program<Embedded::PatchDispatchesHlsl>;

} // namespace

// Members are initialised in the order of their declaration, so each pool must be declared before
// the block that is allocated from it. The root signature is optional here; arguments that need
// one check for it when their patches are built.
CommandSignature::CommandSignature(PipelineContext& context, const CreateCommandSignatureArgs& args)
    : context_(context), rootSignature_(ObjectOrNull(args.rootSignature)), argumentCount_(args.argumentCount),
      byteStride_(args.byteStride), dynamicStatePool_(context.memory, DynamicStateHeapPool, {.trackLive = true}),
      dynamicStateBlock_(dynamicStatePool_.Allocate(TemplateCapacity)),
      templatePool_(context.memory, CpuBlockPool, {.trackLive = true}),
      templateBlock_(templatePool_.Allocate(TemplateCapacity))
{
    const std::span arguments = RequiredArray(args.arguments, argumentCount_);
    for (const IndirectArgumentDesc& argument : arguments) {
        recordBytes_ += RecordBytesOf(argument);
    }
    firstIsDraw_ = !arguments.empty() && arguments.front().type == Type::Draw;
    // A signature without arguments has nothing to patch, so it gets no layout, variant or
    // program.
    if (arguments.empty()) {
        return;
    }
    Classify(arguments);
    if (rootSignature_) {
        // Rounded up to whole steps of 32 bytes: 40 bytes of root arguments give a table of 64.
        rootTableSize_ = static_cast<uint32_t>(AlignUp(rootSignature_->RootArgumentSize(), RootTableAlignment));
    }

    // Must exist before the first program is prepared: the key, the cache lookup, the compiler and
    // the fit test each read it.
    patchLayout_ = CreatePatchLayout(context_.shaders.compiler);
    if (dispatch_) {
        BuildDispatchVariant(0, arguments);
        PreparePatchProgram(0, DispatchPatchShader.Tokens());
        // The second variant differs in which group-count field each of the first two record
        // values is written to.
        BuildDispatchVariant(1, arguments);
        PreparePatchProgram(1, DispatchPatchShader.Tokens());
    } else if (!dispatchMesh_ && !dispatchRays_) {
        BuildDrawVariant(0, arguments);
        PreparePatchProgram(0, DrawPatchShader.Tokens());
        // Variant 2 differs from 0 in the stages whose constants it carries. Without root
        // arguments no stage constants go into the template, so one variant is enough.
        if (rootArguments_) {
            BuildDrawVariant(2, arguments);
            PreparePatchProgram(2, DrawPatchShader.Tokens());
        }
    }
    // Comes after the last program, because it needs every kernel's size and completes the
    // descriptors that preparation has written.
    UploadPatchPrograms();
}

// The key must cover whatever shapes the compiled program. An input that the compiler sees but the
// key leaves out would let the program of one signature be loaded for another.
uint64_t CommandSignature::PatchProgramKey(uint32_t index) const
{
    const SignatureVariant& variant = variants_[index];
    std::vector<uint32_t> words;
    const auto addBytes = [&](ByteSpan bytes) {
        const size_t first = words.size();
        // Each run of bytes starts on a new word, and `resize` fills the rest with zeros: 5 bytes
        // take two words, the last three bytes zero. The hash therefore never reads indeterminate
        // padding from this step.
        words.resize(first + DivideRoundingUp(bytes.size(), size_t{DwordBytes}));
        std::ranges::copy(bytes, reinterpret_cast<std::byte*>(words.data() + first));
    };
    if (rootSignature_) {
        words.insert(words.end(), {Low32(rootSignature_->DescHash()), High32(rootSignature_->DescHash())});
    }
    const RootSignatureLayout& layout = *patchLayout_;
    addBytes({reinterpret_cast<const std::byte*>(layout.offsets), layout.offsetsSize});
    // The layout's sizes and the stages' views of it: everything in it but its pointers.
    addBytes(BytesOf(layout).subspan(offsetof(RootSignatureLayout, rootArgumentSize), 104 - 16));
    addBytes(variant.commandTemplate);
    addBytes(std::as_bytes(std::span(variant.commandPatches)));
    addBytes(std::as_bytes(std::span(variant.rootTablePatches)));
    words.insert(words.end(), variant.createTimeRecord.begin(), variant.createTimeRecord.end());
    constexpr uint32_t DispatchMode = 1, DrawMode = 4;
    // The index and the mode close the key, so two variants with equal templates and pairs still
    // have different keys.
    words.insert(words.end(), {index, dispatch_ ? DispatchMode : DrawMode});
    return CityHash64(std::as_bytes(std::span(words)));
}

// Leaves `launches_[index]` ready except for the kernel's address, which is set at upload. The
// variant must be built and the layout created.
void CommandSignature::PreparePatchProgram(uint32_t index, const uint32_t* shader)
{
    const SignatureVariant& variant = variants_[index];
    const ShaderCache& cache = context_.shaders.cache;
    // With an unusable cache no key is computed, and the lookup stays Unavailable: the program is
    // compiled but not stored.
    const bool cached = cache.Usable();
    const uint64_t key = cached ? PatchProgramKey(index) : 0;
    CacheLookup lookup =
        cached ? cache.LoadCompute(nullptr, key, &*patchLayout_, programs_[index]) : CacheLookup::Unavailable;
    // A cached program that does not fit counts as Missing and not as Unavailable, so it is
    // compiled anew and stored under the same key.
    if (lookup == CacheLookup::Found && !FitsPatchLaunch(programs_[index]->head, *patchLayout_)) {
        lookup = CacheLookup::Missing;
    }
    if (lookup != CacheLookup::Found) {
        const std::array buffers{PartOf(variant.commandTemplate), PartOf(variant.commandPatches),
                                 PartOf(variant.rootTablePatches), PartOf(variant.createTimeRecord)};
        const PatchProgramInput input{&*patchLayout_, buffers.data(), static_cast<uint32_t>(buffers.size())};
        programs_[index] = context_.shaders.compiler.CompilePatchProgram(shader, compilerContext_, input);
        // A fresh program has to pass the same test as a cached one, since the code below relies
        // on it. If it does not, creation ends with E_FAIL, and nothing has been stored yet.
        Require(FitsPatchLaunch(programs_[index]->head, *patchLayout_), E_FAIL);
    }
    const ComputeKernelHead& head = programs_[index]->head;
    if (lookup == CacheLookup::Missing) {
        // Stores the size of the data beyond the root arguments. The fit test has shown that this
        // difference cannot wrap.
        cache.Store(nullptr, key, WriteComputeValue(head, head.indirectDataSize - patchLayout_->rootArgumentSize));
    }

    PatchLaunchBlock& launch = launches_[index];
    // The command images are copied, so the changes below touch this launch and leave the
    // program's head as it was loaded or compiled.
    launch.frontEnd = Load<ComputeFrontEndCommand>(head.frontEndCommand);
    launch.launch = Load<ComputeLaunchCommand>(head.launchCommand);
    launch.indirectDataSize = head.indirectDataSize;
    launch.swapsAxes = head.swapsAxes != 0;
    // Points into the program's own data, so `programs_[index]` must stay in place for as long as
    // the launch is used.
    launch.payload = {head.payload.data, head.payload.count};

    // Each variant's kernel descriptor has a place of its own in the signature's dynamic state.
    const uint64_t offset = AlignUp(dynamicStateUsed_, uint64_t{KernelDescriptorRecord::Alignment});
    // The block was allocated with TemplateCapacity bytes, so this keeps the copy inside it.
    Require(offset + sizeof(KernelDescriptorRecord) <= TemplateCapacity, E_OUTOFMEMORY);
    std::memcpy(dynamicStateBlock_->cpuAddress + offset, head.descriptorRecord, sizeof(KernelDescriptorRecord));
    // The end of the record, unaligned; the next call rounds it up. UploadPatchPrograms walks the
    // same places and relies on the records being written in ascending order of variant.
    dynamicStateUsed_ = offset + sizeof(KernelDescriptorRecord);
    launch.descriptorPointer = KernelDescriptorPointerCommand(dynamicStateBlock_->heapOffset + offset, 1);

    // The length covers root arguments and payload together, as the fit test counted them.
    launch.launch.Set(Launch::DataLength, head.indirectDataSize).SetGroups(1, 1, 1);
    // The size of the data is all that this dword of a patch launch holds.
    launch.frontEnd.Set(ComputeFrontEndCommand::ConstantSpaceSize, 0);
    SetThreadGroupLimit(launch.frontEnd, context_.shaders.adapter.record, head.indirectDataSize);
}

void CommandSignature::UploadPatchPrograms()
{
    std::array<uint64_t, VariantCount> offsets{};
    // Starting with the padding and taking it off each offset puts it behind the last kernel.
    // Kernels of 100 and 200 bytes get offsets 0 and 128, and the allocation is 512 + 128 + 256 =
    // 896 bytes.
    uint64_t size = CodePadding;
    for (uint32_t index = 0; index < VariantCount; ++index) {
        offsets[index] = size - CodePadding;
        if (programs_[index]->head.code.data != nullptr) {
            size += AlignUp(uint64_t{programs_[index]->head.code.count}, uint64_t{CodeAlignment});
        }
    }
    // Only the padding was counted, so no variant has code and nothing is allocated.
    if (size == CodePadding) {
        return;
    }
    programCode_ = context_.pools.pipelineKernels.Allocate(size);
    uint64_t descriptorOffset = 0;
    for (uint32_t index = 0; index < VariantCount; ++index) {
        const KernelCode& code = programs_[index]->head.code;
        if (code.data == nullptr) {
            // A variant without code wrote no descriptor, so the descriptor offset must not
            // advance either: for draws, variant 2 has the second place and not the third.
            continue;
        }
        std::memcpy(programCode_->cpuAddress + offsets[index], code.data, code.count);
        std::byte* const descriptor = dynamicStateBlock_->cpuAddress + descriptorOffset;
        // One alignment step for each descriptor matches the places chosen in PreparePatchProgram
        // as long as a record is no larger than its alignment.
        descriptorOffset += KernelDescriptorRecord::Alignment;
        // Only the kernel's start is replaced, since it was unknown until the code had an
        // allocation. The other fields keep what the program's head gave them.
        Store(descriptor, Load<KernelDescriptorRecord>(descriptor)
                              .Set(KernelDescriptorRecord::KernelStart, programCode_->heapOffset + offsets[index]));
        launches_[index].frontEnd.Set(ComputeFrontEndCommand::ScratchBase, 0);
    }
}

// Only ever sets flags or counts up, so the order of the arguments does not matter and repeated
// kinds do no harm. The results decide which variants are built and what goes into their
// templates.
void CommandSignature::Classify(std::span<const IndirectArgumentDesc> arguments)
{
    for (const IndirectArgumentDesc& argument : arguments) {
        switch (argument.type) {
        case Type::DrawIndexed: indexed_ = true; break;
        case Type::Dispatch: dispatch_ = true; break;
        case Type::VertexBufferView: ++vertexBufferViews_; break;
        case Type::IndexBufferView: indexBufferView_ = true; break;
        case Type::Constant: rootArguments_ = true; break;
        // A constant buffer view has a flag of its own and then falls through, because it is a
        // root descriptor like the other two views.
        case Type::ConstantBufferView: constantBufferView_ = true; [[fallthrough]];
        case Type::ShaderResourceView:
        case Type::UnorderedAccessView: rootArguments_ = rootDescriptors_ = true; break;
        case Type::DispatchRays: dispatchRays_ = true; break;
        case Type::DispatchMesh: dispatchMesh_ = true; break;
        // A plain Draw ends here: it is the case in which neither `indexed_` nor a dispatch flag
        // is set.
        default: break;
        }
    }
    // True when a record holds nothing but draws or dispatches, so that executing it leaves the
    // bound buffers and root arguments as they were.
    noBindingChanges_ =
        !(rootArguments_ || vertexBufferViews_ != 0 || indexBufferView_ || dispatchMesh_ || dispatchRays_);
}

// Gives the byte offset in the root arguments that an argument writes to, after checking it
// against the root signature.
uint32_t CommandSignature::ArgumentOffset(const IndirectArgumentDesc& argument) const
{
    const bool constants = argument.type == Type::Constant;
    const uint32_t index = constants ? argument.constant.rootParameterIndex : argument.rootViewParameterIndex;
    // Comes before both lookups, which index with the application's number.
    Require(rootSignature_ != nullptr && index < rootSignature_->Parameters().size());
    const RootParameter& parameter = rootSignature_->Parameters()[index];
    const auto offset = static_cast<uint32_t>(rootSignature_->ParameterOffsets()[index]);
    using enum RootParameterType;
    if (constants) {
        const uint32_t destination = argument.constant.destOffsetIn32BitValues;
        // The sum is made in 64 bits, so a huge destination cannot wrap round to a small number
        // and pass. With 8 values declared, 3 values from destination 5 just fit and from 6 do
        // not.
        Require(parameter.type == Constants &&
                uint64_t{destination} + argument.constant.num32BitValuesToSet <= parameter.constants.valueCount);
        // The destination counts dwords and the result bytes: a parameter at 16 with destination 3
        // gives 28.
        return offset + DwordBytes * destination;
    }
    // A root view argument needs a parameter that holds an address itself, so tables and constants
    // are refused.
    Require(parameter.type == ConstantBuffer || parameter.type == ShaderResource || parameter.type == UnorderedAccess);
    return offset;
}

// Adds the pairs of a root argument, each with the byte offset in the root table first and the one
// in the record second. `dword` is the caller's position in the record and moves past the
// argument; for other kinds it stays, and the result is false.
bool CommandSignature::AddRootTablePatches(SignatureVariant& variant, const IndirectArgumentDesc& argument,
                                           uint32_t& dword)
{
    std::vector<PatchPair>& pairs = variant.rootTablePatches;
    switch (argument.type) {
    case Type::Constant: {
        const uint32_t start = ArgumentOffset(argument);
        for (uint32_t k = 0; k < argument.constant.num32BitValuesToSet; ++k) {
            // Two constants for offset 16, found at dword 4 of the record, give the pairs (16, 16)
            // and (20, 20).
            pairs.push_back({start + DwordBytes * k, DwordBytes * (dword + k)});
        }
        dword += argument.constant.num32BitValuesToSet;
        return true;
    }
    case Type::ConstantBufferView:
    case Type::ShaderResourceView:
    case Type::UnorderedAccessView: {
        const uint32_t offset = ArgumentOffset(argument);
        // Remembers where the descriptor's first pair stands, so it must run before the pairs are
        // added. If two arguments name the same parameter, the later one is remembered.
        variant.rootDescriptorPairs.insert_or_assign(offset, static_cast<uint32_t>(pairs.size()));
        pairs.push_back({offset, DwordBytes * dword});
        // An address has 64 bits and a pair moves one dword, so a second pair carries the upper
        // half.
        pairs.push_back({offset + DwordBytes, DwordBytes * (dword + 1)});
        dword += 2;
        return true;
    }
    default: return false;
    }
}

void CommandSignature::AppendTemplate(SignatureVariant& variant, std::span<const uint32_t> dwords)
{
    std::vector<std::byte>& bytes = variant.commandTemplate;
    // Keeps each template small enough for the later copy into the template block, which has the
    // same capacity.
    Require(bytes.size() + dwords.size_bytes() <= TemplateCapacity);
    const auto* const first = reinterpret_cast<const std::byte*>(dwords.data());
    bytes.insert(bytes.end(), first, first + dwords.size_bytes());
}

// Builds a template of a single launch. Variant 0 writes the group counts straight, and variant 1
// exchanges X and Y.
void CommandSignature::BuildDispatchVariant(uint32_t index, std::span<const IndirectArgumentDesc> arguments)
{
    SignatureVariant& variant = variants_[index];
    // The launch must be first in the template, because the field offsets below are used as
    // template offsets with nothing added.
    AppendTemplate(variant, DwordsOf(Launch{}.Set(Launch::Predicated, true)));

    const bool swapped = index == 1;
    const uint32_t groupsX = (swapped ? Launch::GroupsY : Launch::GroupsX).ByteOffset();
    const uint32_t groupsY = (swapped ? Launch::GroupsX : Launch::GroupsY).ByteOffset();
    uint32_t dword = 0;
    for (const IndirectArgumentDesc& argument : arguments) {
        if (argument.type == Type::Dispatch) {
            const uint32_t at = DwordBytes * dword;
            // With two constants ahead of the dispatch, `dword` is 2, so X is read from byte 8 of
            // the record, Y from 12 and Z from 16. Z keeps its place in both variants.
            variant.commandPatches.insert(variant.commandPatches.end(),
                                          {{groupsX, at}, {groupsY, at + 4}, {Launch::GroupsZ.ByteOffset(), at + 8}});
            dword += 3;
        } else {
            AddRootTablePatches(variant, argument, dword);
        }
    }
    // A root descriptor of a dispatch is found by its pairs alone.
    variant.rootDescriptorPairs.clear();

    const auto length = static_cast<uint32_t>(variant.commandTemplate.size());
    variant.createTimeRecord = {length,
                                length,
                                static_cast<uint32_t>(variant.commandPatches.size()),
                                byteStride_,
                                static_cast<uint32_t>(variant.rootTablePatches.size()),
                                1,
                                12,
                                8,
                                16,
                                52,
                                56};
    // Eleven words are given above; the resize adds nine zeros, so the record has its fixed size.
    variant.createTimeRecord.resize(DispatchRecordWords);
    std::memcpy(templateBlock_->cpuAddress, variant.commandTemplate.data(), length);
    variant.built = true;
}

// The steps depend on each other: the record is sized first because later steps write into it by
// index, the commands are placed before the patches that point into them, and the record is
// completed last from the final sizes.
void CommandSignature::BuildDrawVariant(uint32_t index, std::span<const IndirectArgumentDesc> arguments)
{
    SignatureVariant& variant = variants_[index];
    variant.createTimeRecord.assign(DrawWord::Count, 0);
    if (rootArguments_) {
        AppendStageConstants(variant, index);
    }
    const DrawTemplatePlaces places = AppendDrawCommands(variant, arguments);
    AddDrawPatches(variant, arguments, places);
    FillDrawRecord(variant, index, places);
    std::memcpy(templateBlock_->cpuAddress, variant.commandTemplate.data(), variant.commandTemplate.size());
    variant.built = true;
}

void CommandSignature::AppendStageConstants(SignatureVariant& variant, uint32_t index)
{
    // Stage constants stand for root arguments, which have no meaning without a root signature.
    Require(rootSignature_ != nullptr);
    using Constants = StageConstantsCommand;
    constexpr std::array RecordedDwords{5u, 7u, 9u, 1u, 2u};
    const uint32_t cachePolicy = context_.memory.Rla().CachePolicy(RlaUsage::ConstantData);
    std::vector<uint32_t>& record = variant.createTimeRecord;
    for (const GraphicsStage stage : StagesOf(index)) {
        // Taken before the command is appended, so it is the offset at which the command will
        // start. For the first stage it is 0, and the first recorded dword lies at byte 20.
        const auto at = static_cast<uint32_t>(variant.commandTemplate.size());
        // The position in GraphicsStages and not in this variant's own list, so a stage has the
        // same column in both variants. The columns of stages left out keep their zeros.
        const auto position = static_cast<size_t>(std::ranges::find(GraphicsStages, stage) - GraphicsStages.begin());
        for (size_t field = 0; field < RecordedDwords.size(); ++field) {
            // Grouped by field and then by stage: field 2 of the stage at position 1 goes to
            // StageFieldOffsets + 2 * StageCount + 1.
            record[DrawWord::StageFieldOffsets + DrawWord::StageCount * field + position] =
                at + DwordBytes * RecordedDwords[field];
        }
        AppendTemplate(variant, DwordsOf(Constants(stage).Set(Constants::CachePolicy, cachePolicy)));
    }
}

// Appends the commands that a draw needs and returns where each starts. The place of a command
// that is left out equals the start of the next one, so it may be used only when the matching flag
// is set.
CommandSignature::DrawTemplatePlaces
CommandSignature::AppendDrawCommands(SignatureVariant& variant, std::span<const IndirectArgumentDesc> arguments)
{
    const RlaClient& rla = context_.memory.Rla();
    const auto length = [&] { return static_cast<uint32_t>(variant.commandTemplate.size()); };
    DrawTemplatePlaces places{};

    places.vertexBuffers = length();
    if (vertexBufferViews_ != 0) {
        Require(vertexBufferViews_ <= MaxVertexBufferViews);
        // One header serves all the buffer states behind it, so it carries their number and is
        // appended once.
        const uint32_t header = VertexBufferBindCommand::HeaderFor(vertexBufferViews_);
        AppendTemplate(variant, std::span(&header, 1));
        // The states follow the order of the arguments. AddDrawPatches counts the views in the
        // same order to find them again.
        for (const IndirectArgumentDesc& argument : arguments) {
            if (argument.type == Type::VertexBufferView) {
                const VertexBufferState state =
                    VertexBufferState(argument.vertexBufferSlot)
                        .Set(VertexBufferState::CachePolicy, rla.CachePolicy(RlaUsage::InternalVertices));
                AppendTemplate(variant, DwordsOf(state));
            }
        }
    }

    places.indexBuffer = length();
    if (indexBufferView_) {
        AppendTemplate(variant, DwordsOf(IndexBufferBindCommand{}.Set(IndexBufferBindCommand::CachePolicy,
                                                                      rla.CachePolicy(RlaUsage::VertexBuffer))));
    }

    places.primitive = length();
    // The draw itself comes last, after the buffer commands that it depends on.
    AppendTemplate(variant, DwordsOf(Primitive{}.Set(Primitive::Predicated, true).Set(Primitive::Indexed, indexed_)));
    return places;
}

// Walks the arguments with a dword position in the record and pairs each value with its place in
// the template. Each case must advance by the full size of its argument, or every later value is
// read from the wrong place.
void CommandSignature::AddDrawPatches(SignatureVariant& variant, std::span<const IndirectArgumentDesc> arguments,
                                      const DrawTemplatePlaces& places)
{
    std::vector<PatchPair>& pairs = variant.commandPatches;
    uint32_t dword = 0;
    uint32_t vertexBuffer = 0;
    for (const IndirectArgumentDesc& argument : arguments) {
        const uint32_t at = DwordBytes * dword;
        const auto field = [&](Field f) { return places.primitive + f.ByteOffset(); };
        switch (argument.type) {
        case Type::Draw:
            pairs.insert(pairs.end(), {{field(Primitive::VertexCount), at},
                                       {field(Primitive::InstanceCount), at + 4},
                                       {field(Primitive::StartVertex), at + 8},
                                       {field(Primitive::StartInstance), at + 12}});
            dword += 4;
            break;
        case Type::DrawIndexed:
            // Unlike a plain draw, the record has the base vertex as its fourth value, which moves
            // the start instance to the fifth.
            pairs.insert(pairs.end(), {{field(Primitive::VertexCount), at},
                                       {field(Primitive::InstanceCount), at + 4},
                                       {field(Primitive::StartVertex), at + 8},
                                       {field(Primitive::BaseVertex), at + 12},
                                       {field(Primitive::StartInstance), at + 16}});
            dword += 5;
            break;
        case Type::VertexBufferView: {
            // Skips the one header dword and the states before this one; the second view's state
            // starts at `vertexBuffers` + 4 + sizeof(VertexBufferState).
            const uint32_t state = places.vertexBuffers + DwordBytes + sizeof(VertexBufferState) * vertexBuffer++;
            // The record's last dword goes into the state's first and the other three follow it,
            // so the pairs are not in the order of the template.
            pairs.insert(pairs.end(), {{state + 4, at}, {state + 8, at + 4}, {state + 12, at + 8}, {state, at + 12}});
            dword += 4;
            break;
        }
        case Type::IndexBufferView: {
            const uint32_t buffer = places.indexBuffer;
            pairs.insert(pairs.end(), {{buffer + 8, at}, {buffer + 12, at + 4}, {buffer + 16, at + 8}});
            variant.createTimeRecord[DrawWord::IndexFormatPosition] =
                DwordBytes * static_cast<uint32_t>(pairs.size() + variant.rootTablePatches.size());
            // The view's fourth dword gets no pair of its own here but still has to be stepped
            // over.
            dword += 4;
            break;
        }
        // Root arguments go into the list for the root table and not into the template's pairs;
        // the call also moves the position on.
        default: AddRootTablePatches(variant, argument, dword); break;
        }
    }
}

// Must follow the other steps, since it reads the final length of the template and the final
// numbers of pairs.
void CommandSignature::FillDrawRecord(SignatureVariant& variant, uint32_t index, const DrawTemplatePlaces& places)
{
    std::vector<uint32_t>& record = variant.createTimeRecord;
    record[DrawWord::TemplateLength] = record[DrawWord::TemplateLengthAgain] =
        static_cast<uint32_t>(variant.commandTemplate.size());
    record[DrawWord::CommandPairCount] = static_cast<uint32_t>(variant.commandPatches.size());
    record[DrawWord::RootTableSize] = rootTableSize_;
    record[DrawWord::ByteStride] = byteStride_;
    record[DrawWord::HasRootArguments] = rootArguments_;
    record[DrawWord::HasIndexBuffer] = indexBufferView_;
    // Points past the command's header dword. It is 0 without an index buffer view, because the
    // place would then be that of the draw.
    record[DrawWord::IndexBufferFields] = indexBufferView_ ? places.indexBuffer + DwordBytes : 0;
    record[DrawWord::RootTablePairCount] = static_cast<uint32_t>(variant.rootTablePatches.size());
    record[DrawWord::One] = 1;
    // 1 for variant 0 and 0 for variant 2, in step with the stages that StagesOf returns.
    record[DrawWord::AllStages] = index == 0;
    record[DrawWord::HasRootDescriptors] = rootDescriptors_;
}

std::vector<GpuAllocation> CommandSignature::Allocations() const
{
    return {*programCode_, *dynamicStateBlock_, *templateBlock_};
}

} // namespace NUVRA
