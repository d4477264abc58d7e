#pragma once

#include "hw/compute_commands.h"
#include "memory/gpu_memory_pool.h"
#include "shaders/compiler_output.h"

#include <velna/ddi_signatures.h>
#include <velna/zxsc.h>

#include <map>
#include <span>
#include <vector>

namespace NUVRA {

class RootSignature;
struct PipelineContext;

/// Where one dword of an indirect record goes: a byte offset in the command template or in the root-argument
/// block, and the byte offset of the dword in the record.
struct PatchPair {
    uint32_t destination;
    uint32_t source;

    friend bool operator==(const PatchPair&, const PatchPair&) = default;
};

/// The words of a draw signature's create-time record, which tells the draw patch program where a record's dwords
/// go and what the signature holds.
struct DrawCreateTimeWords {
    static constexpr size_t TemplateLength = 0;
    static constexpr size_t TemplateLengthAgain = 1;
    static constexpr size_t CommandPairCount = 2;
    static constexpr size_t RootTableSize = 3;
    static constexpr size_t ByteStride = 4;
    static constexpr size_t HasRootArguments = 5;
    /// Five runs of one word per stage, in the order of the graphics stages: the template byte offset of one dword
    /// of the stage's constants command, or 0 where the variant has none for it.
    static constexpr size_t StageFieldOffsets = 6;
    static constexpr size_t StageCount = 5;
    static constexpr size_t HasIndexBuffer = 32;
    /// Four times the pairs of both lists when the index-buffer argument was reached.
    static constexpr size_t IndexFormatPosition = 33;
    /// The template byte offset of the index-buffer command plus 4, or 0.
    static constexpr size_t IndexBufferFields = 34;
    static constexpr size_t RootTablePairCount = 35;
    /// Always 1.
    static constexpr size_t One = 36;
    /// 1 in the variant of all stages, 0 in that of the vertex and pixel stages alone.
    static constexpr size_t AllStages = 37;
    static constexpr size_t HasRootDescriptors = 40;
    static constexpr size_t Count = 43;
};

/// What one record of the argument buffer turns into, in one of the forms that the patch programs write.
struct SignatureVariant {
    /// The commands of one record, with their fixed fields set.
    std::vector<std::byte> commandTemplate;
    std::vector<PatchPair> commandPatches;
    std::vector<PatchPair> rootTablePatches;
    /// Everything else that a patch program is told about the signature when it is built.
    std::vector<uint32_t> createTimeRecord;
    /// A root descriptor's offset in the root-argument block, to the index of its first root-table pair.
    std::map<uint32_t, uint32_t> rootDescriptorPairs;
    bool built = false;
};

/// The commands that start a variant's patch program, one thread for each record, and what its data holds.
struct PatchLaunchBlock {
    ComputeFrontEndCommand frontEnd;
    ComputeStateFenceCommand fence;
    KernelDescriptorPointerCommand descriptorPointer;
    ComputeLaunchCommand launch;
    uint32_t indirectDataSize = 0;
    /// The group counts are to go into each other's place.
    bool swapsAxes = false;
    /// The create-time buffers, which end the data.
    std::span<const std::byte> payload;
};

/// The layout of an ExecuteIndirect argument buffer, and what the GPU makes of each record. Built whole at creation
/// and only read afterwards, by any thread.
class CommandSignature : Pinned {
public:
    /// Dispatches use variants 0 and 1 (with the first two group counts swapped); draws use 0, and 2 for the vertex
    /// and pixel stages alone when they change root arguments.
    static constexpr uint32_t VariantCount = 3;
    /// How many records one thread group of a patch program handles.
    static constexpr uint32_t CommandsPerPatchGroup = 16;
    /// Of the block that holds the command template.
    static constexpr uint32_t TemplateCapacity = 4096;
    /// What one bind command can carry, whose length has eight bits.
    static constexpr uint32_t MaxVertexBufferViews = 64;

    CommandSignature(PipelineContext& context, const CreateCommandSignatureArgs& args);

    uint32_t ByteStride() const { return byteStride_; }
    /// The bytes of a record that its arguments take, which the GPU reads.
    uint64_t RecordBytes() const { return recordBytes_; }

    /// Only draws or dispatches: the list's state can stay as it is.
    bool NoBindingChanges() const { return noBindingChanges_; }
    bool IsIndexed() const { return indexed_; }
    bool IsDispatch() const { return dispatch_; }
    bool IsDispatchMesh() const { return dispatchMesh_; }
    bool IsDispatchRays() const { return dispatchRays_; }
    bool HasRootArguments() const { return rootArguments_; }
    bool HasRootDescriptors() const { return rootDescriptors_; }
    /// The first argument is a draw that is not indexed.
    bool FirstIsDraw() const { return firstIsDraw_; }
    /// Draws can use the form of variant 2.
    bool HasVertexPixelVariant() const { return !dispatch_ && rootArguments_ && variants_[2].built; }

    uint32_t VertexBufferViewCount() const { return vertexBufferViews_; }
    /// The root-argument block of one record, in bytes.
    uint32_t RootTableSize() const { return rootTableSize_; }

    const SignatureVariant& Variant(uint32_t index) const { return variants_.at(index); }
    /// Only for a variant that was built.
    const PatchLaunchBlock& PatchLaunchOf(uint32_t index) const { return launches_.at(index); }
    /// Where the patch programs find the application's buffers and their constants in the launch's data.
    const RootSignatureLayout& PatchLayout() const { return *patchLayout_; }

    /// The memory that the signature holds, for the runtime's query.
    std::vector<GpuAllocation> Allocations() const;

private:
    void Classify(std::span<const IndirectArgumentDesc> arguments);
    void BuildDispatchVariant(uint32_t index, std::span<const IndirectArgumentDesc> arguments);
    void BuildDrawVariant(uint32_t index, std::span<const IndirectArgumentDesc> arguments);

    /// Where a draw variant's commands start in its template.
    struct DrawTemplatePlaces {
        uint32_t vertexBuffers;
        uint32_t indexBuffer;
        uint32_t primitive;
    };
    /// One constants command for each stage whose root arguments a record changes.
    void AppendStageConstants(SignatureVariant& variant, uint32_t index);
    /// The vertex and index buffer bindings that the records set, then the draw itself.
    DrawTemplatePlaces AppendDrawCommands(SignatureVariant& variant, std::span<const IndirectArgumentDesc> arguments);
    /// Where each dword of a record goes in those commands, or in the root-argument block.
    void AddDrawPatches(SignatureVariant& variant, std::span<const IndirectArgumentDesc> arguments,
                        const DrawTemplatePlaces& places);
    /// What the draw patch program is told about the template and the record.
    void FillDrawRecord(SignatureVariant& variant, uint32_t index, const DrawTemplatePlaces& places);

    void AppendTemplate(SignatureVariant& variant, std::span<const uint32_t> dwords);
    void PreparePatchProgram(uint32_t index, const uint32_t* shader);
    /// Covers everything that the program is built from, so that a later run can load it instead.
    uint64_t PatchProgramKey(uint32_t index) const;
    void UploadPatchPrograms();

    /// Where a root argument's values start in the root-argument block. The parameter that it names must take them:
    /// constants within the values of a constants parameter, a view in a root view. Else E_INVALIDARG.
    uint32_t ArgumentOffset(const IndirectArgumentDesc& argument) const;
    /// Adds the root-table pairs of a root-argument type; false for any other type.
    bool AddRootTablePatches(SignatureVariant& variant, const IndirectArgumentDesc& argument, uint32_t& dword);

    PipelineContext& context_;
    const RootSignature* const rootSignature_;
    const uint32_t argumentCount_;
    const uint32_t byteStride_;

    bool noBindingChanges_ = true;
    bool indexed_ = false;
    bool dispatch_ = false;
    bool dispatchMesh_ = false;
    bool dispatchRays_ = false;
    bool rootArguments_ = false;
    bool rootDescriptors_ = false;
    bool indexBufferView_ = false;
    bool firstIsDraw_ = false;
    bool constantBufferView_ = false;
    uint32_t vertexBufferViews_ = 0;
    uint32_t rootTableSize_ = 0;
    uint64_t recordBytes_ = 0;

    GpuMemoryPool dynamicStatePool_;
    PoolAllocation dynamicStateBlock_;
    GpuMemoryPool templatePool_;
    PoolAllocation templateBlock_;

    std::array<SignatureVariant, VariantCount> variants_;
    PatchCompilerContext compilerContext_{};
    CompilerOutput<RootSignatureLayout> patchLayout_;
    std::array<CompiledKernel<ComputeKernelOutput>, VariantCount> programs_;
    std::array<PatchLaunchBlock, VariantCount> launches_;
    uint64_t dynamicStateUsed_ = 0;
    PoolAllocation programCode_;
};

} // namespace NUVRA
