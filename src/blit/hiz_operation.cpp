/*
 * Records a depth-hierarchy operation on one subresource or on a whole resource into the command
 * list's internal stream. An opening block and the surfaces that hold for the whole resource come
 * first, then one block for each level and slice, then a closing block. The depth surface and
 * operation commands are built once and passed by reference from level to level, where only the
 * fields that depend on the level are rewritten. At the end the list's own bookkeeping is updated
 * to match.
 */
#include "blit/resource_operations.h"
#include "hw/sync_commands.h"
#include "resources/resource.h"
#include "templates/command_templates.h"

#include <vector>

namespace NUVRA {
namespace {

using Depth = DepthSurfaceCommand;
using Op = DepthHierarchyOpCommand;

// The ranges are DXGI format families: 19 to 22 and 39 to 41 hold 32-bit float depth and give 1,
// 44 to 47 hold 24-bit depth and give 3. Everything else gives 5, as D16_UNORM (55) does.
uint32_t DepthFormatCode(DxgiFormat format)
{
    const auto code = static_cast<uint32_t>(format);
    if ((code >= 19 && code <= 22) || (code >= 39 && code <= 41)) {
        return 1;
    }
    return code >= 44 && code <= 47 ? 3 : 5;
}

uint32_t DepthSurfaceTypeOf(RlaSurfaceType type)
{
    constexpr std::array<uint32_t, 8> Types{7, 1, 1, 7, 3, 7, 7, 0};
    const auto code = static_cast<uint32_t>(type);
    // A code of 8 or more gets 7 instead of reading past the table.
    return code < Types.size() ? Types[code] : 7;
}

struct Level {
    uint32_t mip;
    uint32_t slice;
    uint32_t slicesLeft; ///< From this one on, in its level.
};

/// Level by level, and each level's slices in order.
std::vector<Level> LevelsOf(const RlaResourceInfo& info, uint32_t subresource)
{
    const uint32_t mips = info.GetLastMipLevel() + 1;
    const bool volume = info.GetResourceType() == RlaSurfaceType::Texture3D;
    // The depth slices of a volume are not subresources, so it counts as an array of one here.
    const uint32_t arraySize = volume ? 1 : info.GetArraySize();
    std::vector<Level> levels;
    if (subresource != AllSubresources) {
        const uint32_t mip = subresource % mips;
        // The first remainder drops the plane. With 4 mips and 3 slices, subresource 18 is mip 18
        // % 4 = 2 and slice 18 % 12 / 4 = 1, with 2 slices left.
        const uint32_t slice = subresource % (mips * arraySize) / mips;
        const uint32_t slices = volume ? info.GetMipDepth(mip) : arraySize - slice;
        levels.push_back({mip, slice, slices});
        return levels;
    }
    for (uint32_t mip = 0; mip < mips; ++mip) {
        const uint32_t slices = volume ? info.GetMipDepth(mip) : arraySize;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            // An array of 3 slices gives 3, 2, 1 as the slices left, while a volume mip of depth 3
            // gives 3 each time.
            levels.push_back({mip, slice, volume ? slices : slices - slice});
        }
    }
    return levels;
}

/// The surfaces of the operation: the clear value, the hierarchy and the sample count.
void WriteHizSurfaces(CommandStream& stream, const RlaClient& rla, const Resource& resource)
{
    const HizOpTemplate& source = CommandTemplates::HizOp;
    const RlaResourceInfo& info = resource.RlaLayout();
    // The space is reserved before the block is filled in because `LoadFrom` needs the heap
    // address at which the block will lie.
    const BlockLocation surfacesAt = stream.Reserve(sizeof source.surfaces);
    HizOpTemplate::SurfaceBlock surfaces = source.surfaces;
    // A clear value kept in GPU memory is loaded from there into the command; otherwise the depth
    // value known on the CPU is written directly.
    if (const uint64_t record = resource.clearValueSurface.gpuAddress) {
        surfaces.clearValue.LoadFrom(record, surfacesAt.heapAddress);
        surfaces.clearValue.value.Set(DepthClearValueCommand::Valid, true);
    } else {
        surfaces.clearValue.Use(resource.clearValue.depthStencil.depth);
    }
    if (const ResourceSurface& hierarchy = resource.depthHierarchySurface) {
        surfaces.hierarchy.Set(DepthHierarchySurfaceCommand::Address, hierarchy.gpuAddress)
            .Set(DepthHierarchySurfaceCommand::PitchMinusOne, hierarchy.rlaInfo->GetPitch() - 1)
            .Set(DepthHierarchySurfaceCommand::ArrayPitch, hierarchy.rlaInfo->GetQPitch());
    }
    const bool reserved = info.GetFlags()->layout.Has(RlaLayoutFlag::ReservedHierarchy);
    // These fields are set even where there is no hierarchy surface, in which case address and
    // pitches stay as the template has them.
    surfaces.hierarchy
        .Set(DepthHierarchySurfaceCommand::CachePolicy,
             rla.CachePolicy(reserved ? RlaUsage::ReservedDepthHierarchy : RlaUsage::DepthHierarchy))
        .Set(DepthHierarchySurfaceCommand::ExtentRounding, resource.extensionSurfaceBit);
    surfaces.sampleCount = SampleCountStateCommand(info.GetSampleCount());
    Store(surfacesAt.cpuPointer, surfaces);
}

/// The depth surface of the whole resource, which each level then narrows.
Depth DepthSurfaceOf(const RlaClient& rla, const Resource& resource)
{
    const RlaResourceInfo& info = resource.RlaLayout();
    Depth depth = Depth::Null();
    // Mip, first slice, depth and view extent are left for `WriteHizLevel`. Sizes are stored less
    // one, so a width of 1920 becomes 1919.
    depth.Set(Depth::Format, DepthFormatCode(resource.format))
        .Set(Depth::Type, DepthSurfaceTypeOf(info.GetResourceType()))
        .Set(Depth::PitchMinusOne, info.GetPitch() - 1)
        .Set(Depth::Address, resource.GpuAddress())
        .Set(Depth::WidthMinusOne, Low32(info.GetWidth()) - 1)
        .Set(Depth::HeightMinusOne, info.GetHeight() - 1)
        .Set(Depth::ArrayPitch, info.GetQPitch())
        .Set(Depth::CachePolicy, rla.CachePolicy(RlaUsage::DepthSurface))
        .Set(Depth::ExtentRounding, resource.extensionSurfaceBit);
    return depth;
}

Op HizOpOf(const RlaResourceInfo& info, HizOperation operation)
{
    Op op = Op{}.SetSampleCount(info.GetSampleCount());
    // With `NoHierarchyResolve` neither flag is touched. Otherwise at most one of them is true,
    // and an operation that is neither resolve nor ambiguate clears both.
    if (!info.GetFlags()->layout.Has(RlaLayoutFlag::NoHierarchyResolve)) {
        op.Set(Op::ResolveDepth, operation == HizOperation::Resolve)
            .Set(Op::ResolveHierarchy, operation == HizOperation::Ambiguate);
    }
    return op;
}

/// The operation over one level's slices from `level.slice` on, as one block.
void WriteHizLevel(CommandList& list, const RlaResourceInfo& info, const Level& level, Depth& depth, Op& op)
{
    const bool cube = info.GetResourceType() == RlaSurfaceType::Cube;
    // Every field that depends on the level is set again here, since `depth` still holds the
    // values of the previous level.
    depth.Set(Depth::Mip, level.mip)
        .Set(Depth::FirstArrayElement, level.slice)
        .Set(Depth::DepthMinusOne, level.slicesLeft - 1)
        .Set(Depth::ViewExtentMinusOne, cube ? Depth::ViewExtentMinusOne.Largest() : level.slicesLeft - 1);
    op.Set(Op::Left, 0).Set(Op::Top, 0);
    op.Set(Op::Right, info.GetMipWidth(level.mip)).Set(Op::Bottom, info.GetMipHeight(level.mip));
    // One reservation covers all three commands, and the offsets below must add up in the same
    // order as these sizes.
    const BlockLocation at = list.StreamInternal().Reserve(sizeof depth + sizeof op + sizeof(PipelineSyncCommand));
    Store(at.cpuPointer, depth);
    Store(at.cpuPointer + sizeof depth, op);
    // The immediate is of no use to anyone; it names the block.
    Store(at.cpuPointer + sizeof depth + sizeof op,
          PipelineSyncCommand({}, PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address(),
                              reinterpret_cast<uintptr_t>(at.cpuPointer)));
}

} // namespace

void ExecuteHizOp(CommandList& list, const Resource& resource, uint32_t subresource, HizOperation operation)
{
    list.SetPipelineMode(PipelineMode::Internal);
    const RlaClient& rla = list.Services().adapter.rla;
    const RlaResourceInfo& info = resource.RlaLayout();
    const HizOpTemplate& source = CommandTemplates::HizOp;
    CommandStream& stream = list.StreamInternal();

    HizOpTemplate::OpeningBlock opening = source.opening;
    opening.pixelShader.Set(PixelShaderStateCommand::MaxThreadsMinusOne, 63);
    stream.Emit(opening);
    WriteHizSurfaces(stream, rla, resource);
    Depth depth = DepthSurfaceOf(rla, resource);
    Op op = HizOpOf(info, operation);
    for (const Level& level : LevelsOf(info, subresource)) {
        WriteHizLevel(list, info, level, depth, op);
    }
    stream.Emit(source.closing);
    const uint64_t hierarchy = resource.depthHierarchySurface.gpuAddress;
    // Only an ambiguate of all subresources counts, because one on a single subresource says
    // nothing about the rest of the hierarchy.
    if (subresource == AllSubresources && operation == HizOperation::Ambiguate && hierarchy != 0) {
        list.hierarchiesInStep.insert(hierarchy);
    }
    // The blocks above replaced the depth surface, clear value and hierarchy in the stream, so
    // depth-stencil state is marked for restoring.
    list.restoreMask |= Restore::DepthStencil;
}

} // namespace NUVRA
