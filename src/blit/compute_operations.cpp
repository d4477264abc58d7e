#include "blit/compute_operations.h"

#include "blit/blit_surface.h"
#include "blit/copy_kernels.h"
#include "blit/tile_copy_kernels.h"
#include "blit/tile_regions.h"
#include "blit/uav_clear_kernels.h"
#include "commands/command_list.h"
#include "commands/dispatch.h"
#include "commands/heap_bindings.h"
#include "commands/internal_operation.h"
#include "pipelines/compute_pipeline_state.h"
#include "resources/resource.h"
#include "resources/shader_views.h"
#include "resources/view_bounds.h"

#include <velna/ddi_descriptors.h>
#include <velna/ddi_draws.h>

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t MaxViewRows = 16384;

/// Records one compute operation through the list's own entries, with the internal bindings current.
class ComputeRecorder {
public:
    ComputeRecorder(const InternalEntries& entries, CommandList& list) : entries_(entries), list_(list) {}

    void Use(const ComputePipelineCache::Pipeline& pipeline) const
    {
        entries_.List<ListSlot::SetComputeRootSignature>(list_.DdiHandle(), pipeline.rootSignature);
        entries_.List<ListSlot::SetPipelineState>(list_.DdiHandle(), pipeline.pipeline);
    }

    /// Puts the views side by side in a heap of the list's own, binds it and points the table at the first.
    void BindViews(std::span<const State> views) const
    {
        InternalDescriptorAllocator& descriptors = list_.internalDescriptors;
        descriptors.Reserve(Low32(views.size()));
        const uint32_t first = descriptors.Append(views[0]);
        for (const State& view : views.subspan(1)) {
            descriptors.Append(view);
        }
        SetInternalDescriptorHeap(list_, descriptors.Heap(), InternalDescriptorAllocator::HeapSize);
        entries_.List<ListSlot::SetComputeRootDescriptorTable>(list_.DdiHandle(), 0u, GpuDescriptorHandle{first});
    }

    void SetConstants(std::span<const uint32_t> values) const
    {
        entries_.List<ListSlot::SetComputeRoot32BitConstants>(list_.DdiHandle(), 1u, Low32(values.size()),
                                                              values.data(), 0u);
    }

    /// Runs the groups from `start` up to, not including, `groups`.
    void Dispatch(const std::array<uint32_t, 3>& groups, const std::array<uint32_t, 3>& start = {}) const
    {
        const std::byte* before = list_.compute.lastLaunch;
        entries_.List<ListSlot::Dispatch>(list_.DdiHandle(), groups[0], groups[1], groups[2]);
        std::byte* const launch = list_.compute.lastLaunch;
        if (launch == nullptr || launch == before) {
            return;
        }
        const ComputePipelineState* pipeline = DispatchablePipeline(list_);
        const bool swapped = pipeline && pipeline->Program().Kernel().swapsAxes;
        auto command = Load<ComputeLaunchCommand>(launch);
        command.SetStart(swapped ? start[1] : start[0], swapped ? start[0] : start[1], start[2]);
        Store(launch, command);
    }

    /// The view that the view entry would write for `resource`. Written here, not through the entry, which takes only
    /// descriptors in a heap.
    State WriteView(const Resource& resource, UnorderedAccessViewArgs args) const
    {
        DriverHandleRecord record{.object = const_cast<Resource*>(&resource)};
        args.resource = ResourceHandle{&record};
        State view;
        WriteUnorderedAccessView(list_.Services().memory.Rla(), args,
                                 reinterpret_cast<CpuDescriptorHandle>(view.dwords.data()));
        return view;
    }

private:
    const InternalEntries& entries_;
    CommandList& list_;
};

/// A buffer's bytes from `address` on, as rows of a 2D view in the format of a copy kernel.
State BufferRows(const ComputeRecorder& recorder, const Resource& buffer, DxgiFormat format, uint64_t address,
                 const BufferCopyRegion& region)
{
    State view = recorder.WriteView(
        buffer,
        {.format = format, .dimension = ViewDimension::Buffer, .buffer = {.firstElement = 0, .elementCount = 1}});
    view.Set(State::Type, SurfaceType::Texture2D)
        .Set(State::TileMode, SurfaceTileMode::Linear)
        .Set(State::Arrayed, false)
        .Set(State::WidthMinusOne, region.width - 1)
        .Set(State::HeightMinusOne, region.height - 1)
        .Set(State::DepthMinusOne, 0)
        .Set(State::PitchMinusOne, region.rowPitch - 1)
        .Set(State::ViewExtentMinusOne, 0)
        .Set(State::FirstArrayElement, 0)
        .Set(State::BaseAddress, address + region.offset);
    return view;
}

/// A texture that the copy kernels move texel for texel: one plane of plain elements of a size that they copy, one
/// sample, and a layout that a view describes. Any other copy is drawn.
bool CopiesTexelForTexel(const Resource& resource)
{
    const DxgiFormatInfo& format = FormatInfo(resource.format);
    const uint32_t bits = format.bitsPerElement;
    return !resource.IsBuffer() && resource.sampleCount <= 1 && resource.planeCount == 0 && format.planeCount == 0 &&
           !resource.hasStencilFamilyFormat && !IsDepthStencil(resource) && format.blockKind == BlockKind::Plain &&
           (bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == 128) &&
           !resource.RlaLayout().HasLinearFootprint();
}

struct MipSlice {
    uint32_t mip;
    uint32_t slice;
};

MipSlice MipSliceOf(const Resource& resource, uint32_t subresource)
{
    const uint32_t mips = std::max<uint32_t>(resource.mipLevels, 1);
    const bool volume = resource.resourceType == ResourceDimension::Texture3D;
    const uint32_t slices = volume ? 1 : std::max<uint32_t>(resource.depthOrArraySize, 1);
    return {subresource % mips, subresource / mips % slices};
}

/// The slices of one mip of a texture from `at.slice` on, or of a volume all the depth of the mip.
State TextureView(const ComputeRecorder& recorder, const Resource& texture, DxgiFormat format, const MipSlice& at)
{
    const uint32_t slices = std::max<uint32_t>(SlicesAtMip(texture, at.mip), 1);
    return recorder.WriteView(texture,
                              {.format = format,
                               .dimension = static_cast<ViewDimension>(texture.resourceType),
                               .texture = {.slices = {at.mip, at.slice, slices - std::min(at.slice, slices)}}});
}

/// The kernel that copies between a texture and a texture or footprint texel for texel, if one does.
std::optional<uint32_t> TexelCopyKernel(const TextureLocation& destination, const TextureLocation& source)
{
    const TextureLocation& texture = source.footprint ? destination : source;
    const TextureLocation& other = source.footprint ? source : destination;
    const uint32_t bits = FormatInfo(texture.resource.format).bitsPerElement;
    const std::optional<uint32_t> kernel =
        TextureCopyKernel(static_cast<uint32_t>(texture.resource.resourceType), bits);
    // A footprint is laid over its buffer one slice of rows at a time; a volume takes as many as the box is deep, a
    // texture of other dimensions just one.
    const bool volume = texture.resource.resourceType == ResourceDimension::Texture3D;
    const bool footprintFits = !other.footprint || ((volume || other.footprint->depth <= 1) &&
                                                    FormatInfo(other.footprint->format).bitsPerElement == bits &&
                                                    FormatInfo(other.footprint->format).blockKind == BlockKind::Plain);
    const bool texelForTexel =
        CopiesTexelForTexel(texture.resource) && (other.footprint || CopiesTexelForTexel(other.resource));
    const bool formatsFit = other.footprint || other.resource.format == texture.resource.format ||
                            FormatInfo(other.resource.format).bitsPerElement == bits;
    return kernel && texelForTexel && footprintFits && formatsFit ? kernel : std::nullopt;
}

/// All of the source: its footprint, or its subresource's mip.
Box WholeSourceBox(const TextureLocation& source, bool volume)
{
    if (const CopyFootprint* footprint = source.footprint) {
        return {0, 0, 0, footprint->width, footprint->height, volume ? footprint->depth : 1};
    }
    const MipSlice at = MipSliceOf(source.resource, source.subresource);
    const RlaResourceInfo& layout = source.resource.RlaLayout();
    return {0,
            0,
            0,
            layout.GetMipWidth(at.mip),
            std::max(layout.GetMipHeight(at.mip), 1u),
            std::max(layout.GetMipDepth(at.mip), 1u)};
}

/// A volume in 64 KB or tiled pages, which a copy kernel reads and writes one depth slice at a time.
bool IsPagedVolume(const Resource& resource)
{
    return resource.resourceType == ResourceDimension::Texture3D &&
           (resource.layout == TextureLayout::StandardSwizzle64K || IsDriverLayout(resource.layout));
}

/// One side of a texture copy; a footprint's view holds the one slice `z` of it.
State CopySideView(const ComputeRecorder& recorder, const TextureLocation& side, DxgiFormat format, uint32_t z,
                   bool volume)
{
    if (const CopyFootprint* footprint = side.footprint) {
        State view = BufferRows(recorder, side.resource, format,
                                side.resource.GpuAddress() + side.offset + uint64_t{z} * footprint->slicePitch,
                                {footprint->width, footprint->height, footprint->rowPitch, 0});
        return volume ? view.Set(State::Type, SurfaceType::Texture3D) : view;
    }
    return TextureView(recorder, side.resource, format, MipSliceOf(side.resource, side.subresource));
}

} // namespace

void InternalComputeShaders::ClearUnorderedAccessView(CommandList& list, const SurfaceState& descriptor,
                                                      const KernelData& values, bool floatClear,
                                                      std::span<const ClearRectangle> rectangles)
{
    const std::optional<uint32_t> found = FindUavClearKernel(descriptor, floatClear);
    const bool dwords = AsDwordBuffer(descriptor).dwords != descriptor.dwords;
    // Kernel 0 stores single floats into a buffer, so it would write any other view in the wrong places and formats.
    // The draw stores every format that a target can have.
    if (!found && !dwords) {
        return NUVRA::ClearUnorderedAccessView(list, descriptor, values, rectangles);
    }
    // A raw or structured buffer that no kernel fits is laid out for kernel 0 as floats, so that the values keep their
    // bits, as the draw path keeps them.
    const uint32_t kernel = found.value_or(0);
    const State view = found ? descriptor : AsDwordBuffer(descriptor).Set(State::Format, SurfaceFormat::R32Float);
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::UavClearShaderSet, kernel);
    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    recorder.BindViews(std::span(&view, 1));
    recorder.SetConstants(values);
    bool viewBound = true;
    const auto launch = [&](const std::optional<UavClearLaunch>& groups) {
        // A rectangle that is empty once clamped to the view clears nothing.
        if (!groups) {
            return;
        }
        if (groups->groups[0] <= MaxLaunchGroups) {
            if (!std::exchange(viewBound, true)) {
                recorder.BindViews(std::span(&view, 1));
            }
            recorder.Dispatch(groups->groups, groups->start);
            return;
        }
        // Only a buffer is this long. Its threads are run a part at a time, each part a view that starts at its first
        // element, so that no launch goes past the group limit.
        for (uint32_t first = groups->start[0]; first < groups->groups[0]; first += MaxLaunchGroups) {
            const uint32_t count = std::min(groups->groups[0] - first, MaxLaunchGroups);
            const State part = UavClearBufferPart(view, first, count);
            recorder.BindViews(std::span(&part, 1));
            viewBound = false;
            recorder.Dispatch({count, 1, 1});
        }
    };
    if (rectangles.empty()) {
        launch(UavClearDispatch(view, nullptr));
    }
    for (const ClearRectangle& rectangle : rectangles) {
        launch(UavClearDispatch(view, &rectangle));
    }
}

void InternalComputeShaders::CopyBufferRegion(CommandList& list, const Resource& destination,
                                              uint64_t destinationOffset, const Resource& source, uint64_t sourceOffset,
                                              uint64_t size)
{
    CopyBuffer(list, destination, destinationOffset, source, sourceOffset, size);
}

void InternalComputeShaders::CopyBuffer(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                                        const Resource& source, uint64_t sourceOffset, uint64_t size)
{
    const uint64_t to = destination.GpuAddress() + destinationOffset;
    const uint64_t from = source.GpuAddress() + sourceOffset;
    // The kernels count in 32 bits; a longer range is drawn.
    if (size > std::numeric_limits<uint32_t>::max()) {
        return NUVRA::CopyBufferRegion(list, destination, destinationOffset, source, sourceOffset, size);
    }
    const BufferCopyPlan plan = PlanBufferCopy(to, from, Low32(size), destination.format);
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::CopyShaderSet, plan.kernel);
    const DxgiFormat format = CopyKernelTable()[plan.kernel].format;
    const uint32_t groupWidth = CopyKernelTable()[plan.kernel].groupSizeX;

    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    for (const BufferCopyRegion& region : std::span(plan.regions).first(plan.regionCount)) {
        // A view has at most as many rows as it has elements in a row, which a long copy of narrow elements exceeds.
        for (uint32_t row = 0; row < region.height; row += MaxViewRows) {
            BufferCopyRegion part = region;
            part.height = std::min(region.height - row, MaxViewRows);
            part.offset += uint64_t{row} * region.rowPitch;
            const std::array views{BufferRows(recorder, source, format, from, part),
                                   BufferRows(recorder, destination, format, to, part)};
            recorder.BindViews(views);
            recorder.Dispatch({DivideRoundingUp(part.width, groupWidth), part.height, 1});
        }
    }
}

void InternalComputeShaders::ResourceCopy(CommandList& list, const Resource& destination, const Resource& source)
{
    if (destination.IsBuffer() && source.IsBuffer()) {
        // Of buffers of different lengths, what both hold.
        return CopyBuffer(list, destination, 0, source, 0,
                          std::min(WholeBufferCopySize(destination.width, destination.height, destination.format),
                                   WholeBufferCopySize(source.width, source.height, source.format)));
    }
    const uint32_t bits = FormatInfo(destination.format).bitsPerElement;
    const auto dimension = static_cast<uint32_t>(destination.resourceType);
    const std::optional<uint32_t> kernel = WholeTextureCopyKernel(dimension, bits);
    if (!kernel || !CopiesTexelForTexel(destination) || !CopiesTexelForTexel(source) ||
        source.resourceType != destination.resourceType || FormatInfo(source.format).bitsPerElement != bits) {
        return NUVRA::ResourceCopy(list, destination, source);
    }
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::CopyShaderSet, *kernel);
    const DxgiFormat format = CopyKernelTable()[*kernel].format;

    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    // Only what both sides hold is copied, as the draw path copies it: the mips of both, and of each mip the texels
    // and slices of both.
    const RlaResourceInfo &to = destination.RlaLayout(), &from = source.RlaLayout();
    const uint32_t mips = std::max<uint32_t>(std::min(destination.mipLevels, source.mipLevels), 1);
    const bool sameDepth = destination.depthOrArraySize == source.depthOrArraySize;
    const bool volume = destination.resourceType == ResourceDimension::Texture3D;
    for (uint32_t mip = 0; mip < mips; ++mip) {
        // Each launch covers the whole depth or array; of volumes of different depths, a mip of the shallower one
        // would read as zeros beyond its depth.
        const uint32_t slices = sameDepth || !volume ? std::min(destination.depthOrArraySize, source.depthOrArraySize)
                                                     : std::min(to.GetMipDepth(mip), from.GetMipDepth(mip));
        const std::array views{TextureView(recorder, source, format, {mip, 0}),
                               TextureView(recorder, destination, format, {mip, 0})};
        recorder.BindViews(views);
        recorder.Dispatch(CopyDispatchSize(*kernel, dimension, std::min(to.GetMipWidth(mip), from.GetMipWidth(mip)),
                                           std::min(to.GetMipHeight(mip), from.GetMipHeight(mip)), slices, bits));
    }
}

void InternalComputeShaders::CopyTextureRegion(CommandList& list, const TextureLocation& destination,
                                               const BlitPoint& point, const TextureLocation& source,
                                               const Box* sourceBox)
{
    if (destination.resource.IsBuffer() && source.resource.IsBuffer() && !destination.footprint && !source.footprint) {
        const BufferBoxRange range = BufferBoxRangeOf(destination.resource, point, source.resource, sourceBox);
        return range.size == 0
                   ? void()
                   : CopyBuffer(list, destination.resource, range.to, source.resource, range.from, range.size);
    }
    const std::optional<uint32_t> kernel = TexelCopyKernel(destination, source);
    if (!kernel) {
        return NUVRA::CopyTextureRegion(list, destination, point, source, sourceBox);
    }
    const bool volume = (source.footprint ? destination : source).resource.resourceType == ResourceDimension::Texture3D;
    const Box box = sourceBox ? *sourceBox : WholeSourceBox(source, volume);
    if (box.Empty()) {
        return;
    }
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::CopyShaderSet, *kernel);
    const DxgiFormat format = CopyKernelTable()[*kernel].format;

    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    // Each depth slice is a pass of its own where a side is a footprint or a volume in 64 KB or tiled pages.
    const uint32_t depth = box.back - box.front;
    const bool slicePerPass = destination.footprint || source.footprint || IsPagedVolume(destination.resource) ||
                              IsPagedVolume(source.resource);
    recorder.Use(pipeline);
    for (uint32_t pass = 0; pass < (slicePerPass ? depth : 1); ++pass) {
        const uint32_t to = point.z + pass, from = box.front + pass;
        const std::array views{CopySideView(recorder, source, format, from, volume),
                               CopySideView(recorder, destination, format, to, volume)};
        recorder.BindViews(views);
        const std::array<uint32_t, 6> offsets{point.x,  point.y, destination.footprint ? 0 : to,
                                              box.left, box.top, source.footprint ? 0 : from};
        recorder.SetConstants(offsets);
        recorder.Dispatch({box.right - box.left, box.bottom - box.top, slicePerPass ? 1 : depth});
    }
}

void CopyTextureRegion(CommandList& list, InternalComputeShaders* compute, const TextureLocation& destination,
                       const BlitPoint& point, const TextureLocation& source, const Box* sourceBox)
{
    if (compute) {
        compute->CopyTextureRegion(list, destination, point, source, sourceBox);
    } else {
        CopyTextureRegion(list, destination, point, source, sourceBox);
    }
}

void InternalComputeShaders::CopyTiles(CommandList& list, const Resource& tiled, const TileCoordinate& start,
                                       const TileRegionSize& size, const Resource& buffer, uint64_t bufferOffset,
                                       uint32_t flags)
{
    const std::optional<TileCopyKernel> kernel =
        buffer.IsBuffer() && tiled.resourceType != ResourceDimension::Texture1D
            ? ChooseTileCopyKernel(tiled.resourceType, tiled.format, tiled.sampleCount)
            : std::nullopt;
    const uint32_t elementBytes = kernel ? FormatInfo(kernel->viewFormat).BytesPerElement() : 1;
    if (!kernel || bufferOffset % elementBytes != 0 || bufferOffset >= buffer.width) {
        return NUVRA::CopyTiles(list, tiled, start, size, buffer, bufferOffset, flags);
    }
    const auto [shape, tiles] = TileCopyRegionOf(tiled, start, size, buffer, bufferOffset);
    if (tiles.empty()) {
        return;
    }
    const ComputePipelineCache::Pipeline pipeline = cache_.Get(ComputeFamily::TileCopyShaderSet, kernel->key);
    // As after the drawn copy, the next draw writes the application's render state again.
    list.restoreMask |= Restore::AfterInternalDraw;
    const bool toTiled = Flags<TileCopyFlag>(flags).Has(TileCopyFlag::LinearToTiled);
    const std::array<uint32_t, 3> tileTexels{shape.width, shape.height, shape.depth};
    const RlaResourceInfo& layout = tiled.RlaLayout();

    const InternalOperationFrame frame(list);
    const ComputeRecorder recorder(cache_.Entries(), list);
    recorder.Use(pipeline);
    const State bufferView =
        recorder.WriteView(buffer, {.format = kernel->viewFormat,
                                    .dimension = ViewDimension::Buffer,
                                    .buffer = {.firstElement = bufferOffset / elementBytes,
                                               .elementCount = Low32((buffer.width - bufferOffset) / elementBytes)}});
    std::optional<uint32_t> viewedSubresource;
    for (uint32_t position = 0; position < tiles.size(); ++position) {
        const Tile& tile = tiles[position];
        const MipSlice at = MipSliceOf(tiled, tile.subresource);
        // A run may go on into the next subresource, which needs views of its own.
        if (viewedSubresource != tile.subresource) {
            const std::array views{bufferView, TextureView(recorder, tiled, kernel->viewFormat, at)};
            recorder.BindViews(views);
            viewedSubresource = tile.subresource;
        }
        const std::array<uint32_t, 5> constants{shape.width, shape.height, shape.depth,
                                                BufferTileOffset(position, kernel->viewFormat), toTiled ? 1u : 0u};
        recorder.SetConstants(constants);
        // The texels of an edge tile beyond the mip are neither read nor written, as on the draw path.
        TileCopyLaunch launch = TileCopyLaunchOf(tileTexels, {tile.x, tile.y, tile.z});
        const std::array<uint32_t, 3> extent{layout.GetMipWidth(at.mip), std::max(layout.GetMipHeight(at.mip), 1u),
                                             std::max(layout.GetMipDepth(at.mip), 1u)};
        for (size_t axis = 0; axis < 3; ++axis) {
            launch.groups[axis] = std::min(launch.groups[axis], extent[axis]);
        }
        recorder.Dispatch(launch.groups, launch.start);
    }
}

} // namespace NUVRA
