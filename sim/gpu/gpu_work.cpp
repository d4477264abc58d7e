/*
 * Copies what a draw or launch depends on at the moment it is captured. The two `Capture`
 * functions copy the state first, then follow its pointers through the bus with the helpers above
 * them. Dynamic state, constants and surface tables may come back short, while a launch's
 * descriptor and data must be readable or the capture faults. The counting methods and `Slice`
 * then work on the copies alone.
 */
#include "sim/gpu/gpu_work.h"

#include "hw/shader_commands.h"
#include "sim/gpu/gpu_fault.h"

#include <string>

namespace NUVRA::sim {

namespace {

/// Eight render targets, the null target and a spare.
constexpr size_t PixelTableEntryCount = 10;
constexpr size_t ComputeTableEntryCount = 32;

// State outlives the lists that set it, so it may point at memory that is gone. That does no harm unless a kernel
// reads it, so the copies below take what there is and do not fault.

CapturedRange CaptureRange(const GpuBus& bus, uint64_t address, size_t size)
{
    // Allocated at full size, then cut to what was read. With 40 of 64 bytes mapped, `size` stays
    // 64 and `bytes` holds 40, so a later `Slice` beyond 40 faults.
    CapturedRange range{TruncatedAddress(address), size, std::vector<std::byte>(size)};
    range.bytes.resize(bus.ReadMapped(address, range.bytes));
    return range;
}

// Reads straight over the caller's records. Without the pointer command, or behind the point where
// the mapping ends, they keep the values they had.
template <class Pointer, class Record>
void CapturePointee(const GpuState& state, const GpuBus& bus, std::span<Record> records)
{
    if (state.Has<Pointer>()) {
        const uint64_t address = state.Base(StateBase::Dynamic) + state.Get<Pointer>().Get(Pointer::Offset);
        bus.ReadMapped(address, std::as_writable_bytes(records));
    }
}

/// Only a shader before the rasterizer can send a primitive to another viewport than the first. Without one the
/// records behind the first are not the draw's, and may be another list's that is being written.
bool SelectsViewports(const GpuState& state)
{
    // The argument serves only to deduce `Stage`. A stage command that was set with a kernel start
    // of zero counts as no shader.
    const auto hasKernel = [&]<class Stage>(Stage) {
        return state.Has<Stage>() && state.Get<Stage>().Get(Stage::KernelStart) != 0;
    };
    return hasKernel(VertexShaderStateCommand{}) || hasKernel(DomainShaderStateCommand{}) ||
           hasKernel(GeometryShaderStateCommand{});
}

CapturedDynamicState CaptureDynamicState(const GpuState& state, const GpuBus& bus)
{
    CapturedDynamicState dynamic;
    const size_t viewports = SelectsViewports(state) ? CapturedDynamicState::ViewportCount : 1;
    CapturePointee<ViewportTransformPointerCommand>(state, bus, std::span(dynamic.viewports).first(viewports));
    CapturePointee<DepthRangePointerCommand>(state, bus, std::span(dynamic.depthRanges).first(viewports));
    CapturePointee<ScissorRectsPointerCommand>(state, bus, std::span(dynamic.scissors).first(viewports));
    CapturePointee<BlendTablePointerCommand>(state, bus, std::span(&dynamic.blend, 1));
    CapturePointee<BlendConstantsPointerCommand>(state, bus, std::span(&dynamic.blendConstants, 1));
    return dynamic;
}

CapturedSurfaceTable CaptureSurfaceTable(const GpuState& state, const GpuBus& bus, uint32_t offset, size_t entryCount)
{
    if (!state.Has<SurfaceTablePoolCommand>()) {
        return {};
    }
    const uint64_t pool = state.Get<SurfaceTablePoolCommand>().Get(SurfaceTablePoolCommand::Address);
    // Surfaces begin as null, so an entry that is not read, or whose surface state is unmapped,
    // stays a null surface.
    CapturedSurfaceTable table{std::vector<SurfaceTableEntry>(entryCount),
                               std::vector(entryCount, SurfaceState::Null())};
    const size_t mapped = bus.ReadMapped(pool + offset, std::as_writable_bytes(std::span(table.entries)));
    // The division leaves out an entry that was read in part: if the mapping ends halfway through
    // the fourth, three are followed.
    for (size_t i = 0; i < mapped / sizeof(SurfaceTableEntry); ++i) {
        // An entry is an index in units of whole surface states, so 3 leads three states past the
        // surface base.
        const uint64_t address = state.Base(StateBase::Surface) + table.entries[i] * sizeof(SurfaceState);
        bus.ReadMapped(address, std::as_writable_bytes(std::span(table.surfaces[i].dwords)));
    }
    return table;
}

void CaptureConstants(GpuDraw& draw, const GpuBus& bus)
{
    using Constants = StageConstantsCommand;
    for (const GraphicsStage stage : GraphicsStages) {
        if (!draw.state.Has<Constants>(stage)) {
            continue;
        }
        const auto command = draw.state.Get<Constants>(stage);
        for (uint32_t buffer = 0; buffer < Constants::BufferCount; ++buffer) {
            // The length is in units of `ReadUnit` and is widened before the multiplication. A
            // length of zero gives an empty range that still records its address.
            const size_t size = size_t{command.Get(Constants::ReadLength(buffer))} * Constants::ReadUnit;
            draw.constants[IndexOf(stage)][buffer] = CaptureRange(bus, command.Get(Constants::Address(buffer)), size);
        }
    }
}

DrawArguments ArgumentsOf(const PrimitiveCommand& command, const RegisterFile& registers)
{
    using Draw = PrimitiveCommand;
    // An indirect draw takes its numbers from the registers, but whether it is indexed still comes
    // from the command.
    const auto value = [&](Field field, Register source) {
        return command.Has(Draw::Indirect) ? registers.Read(source) : command.Get(field);
    };
    // The base vertex counts only for indexed draws and is read as signed, so 0xFFFFFFFF becomes
    // -1.
    const bool indexed = command.Has(Draw::Indexed);
    return {
        .vertexCount = value(Draw::VertexCount, Register::DrawVertexCount),
        .instanceCount = value(Draw::InstanceCount, Register::DrawInstanceCount),
        .startVertex = value(Draw::StartVertex, Register::DrawStartVertex),
        .startInstance = value(Draw::StartInstance, Register::DrawStartInstance),
        .baseVertex = indexed ? static_cast<int32_t>(value(Draw::BaseVertex, Register::DrawBaseVertex)) : 0,
        .indexed = indexed,
    };
}

uint32_t PrimitivesOf(Topology topology, uint32_t vertices)
{
    // `shared` is how many vertices the strip needs beyond `step` for each primitive. A triangle
    // strip of 5 vertices gives (5 - 2) / 1 = 3, one with adjacency of 8 gives (8 - 4) / 2 = 2.
    // The comparison keeps the unsigned subtraction from wrapping.
    const auto strip = [&](uint32_t shared, uint32_t step) {
        return vertices > shared ? (vertices - shared) / step : 0;
    };
    using enum Topology;
    switch (topology) {
    case PointList: return vertices;
    case LineList: return vertices / 2;
    case LineStrip: return strip(1, 1);
    case TriangleList:
    case RectangleList: return vertices / 3;
    case TriangleStrip: return strip(2, 1);
    case LineListAdjacent: return vertices / 4;
    case LineStripAdjacent: return strip(3, 1);
    case TriangleListAdjacent: return vertices / 6;
    case TriangleStripAdjacent: return strip(4, 2);
    default: break;
    }
    // Patch lists follow each other by control points, starting at one: `FirstPatchList` plus 2
    // has 3, so 9 vertices make 3 patches. The signed difference lets codes below the patch lists
    // come out at zero or less, which counts as no primitives.
    const int controlPoints = static_cast<int>(topology) - static_cast<int>(FirstPatchList) + 1;
    return controlPoints > 0 ? vertices / static_cast<uint32_t>(controlPoints) : 0;
}

KernelDescriptorRecord FetchDescriptor(const GpuState& state, const GpuBus& bus, uint32_t index)
{
    using Pointer = KernelDescriptorPointerCommand;
    const auto pointer = state.Get<Pointer>();
    const size_t offset = index * sizeof(KernelDescriptorRecord);
    // With a length of two records, index 1 passes and index 2 faults, as its offset equals the
    // length. A pointer that was never set has already faulted in `Get`.
    if (offset >= pointer.Get(Pointer::ByteLength)) {
        throw GpuFault("kernel descriptor " + std::to_string(index) + " lies beyond the array");
    }
    return bus.Read<KernelDescriptorRecord>(state.Base(StateBase::Dynamic) + pointer.Get(Pointer::Offset) + offset);
}

} // namespace

std::span<const std::byte> CapturedRange::Slice(size_t byteOffset, size_t byteCount) const
{
    // Comparing with what remains avoids the sum of offset and count, which could overflow; the
    // first test keeps the subtraction from wrapping. Of 40 bytes, 8 at offset 36 fault because 4
    // remain. The span returned points into `bytes` and is valid only as long as they are.
    if (byteOffset > bytes.size() || byteCount > bytes.size() - byteOffset) {
        throw GpuFault("offset " + std::to_string(byteOffset) + " is read from a range of " +
                       std::to_string(bytes.size()) + " bytes");
    }
    return std::span(bytes).subspan(byteOffset, byteCount);
}

GpuDraw GpuDraw::Capture(const PrimitiveCommand& command, const GpuContext& context, const GpuBus& bus)
{
    const GpuState& state = context.state;
    GpuDraw draw;
    // Must come before `CaptureConstants`, which reads the state from the draw. `commandIndex` is
    // left at its default here.
    draw.state = state;
    draw.command = command;
    draw.arguments = ArgumentsOf(command, context.registers);
    draw.dynamic = CaptureDynamicState(state, bus);
    CaptureConstants(draw, bus);

    if (state.Has<SurfaceTablePointerCommand>(GraphicsStage::Pixel)) {
        const auto pointer = state.Get<SurfaceTablePointerCommand>(GraphicsStage::Pixel);
        draw.pixelTable =
            CaptureSurfaceTable(state, bus, pointer.Get(SurfaceTablePointerCommand::Offset), PixelTableEntryCount);
    }
    if (state.Has<PrimitiveTopologyCommand>()) {
        draw.topology = state.Get<PrimitiveTopologyCommand>().Get<Topology>(PrimitiveTopologyCommand::Code);
    }
    if (draw.topology == Topology::RectangleList) {
        // Needs a buffer bound to slot 0: `VertexBuffer` faults without one, whereas the pointers
        // above are passed over when unset.
        const VertexBufferState buffer = state.VertexBuffer(0);
        draw.rectangleVertices =
            CaptureRange(bus, buffer.Get(VertexBufferState::Address), buffer.Get(VertexBufferState::Size));
    }
    return draw;
}

uint64_t GpuDraw::PrimitiveCount() const
{
    // Rounded down per instance before multiplying: two instances of a triangle list with 5
    // vertices give 1 * 2 = 2, not 10 / 3 = 3. The product is taken in 64 bits.
    return uint64_t{PrimitivesOf(topology, arguments.vertexCount)} * arguments.instanceCount;
}

GpuLaunch GpuLaunch::Capture(const ComputeLaunchCommand& command, const GpuContext& context, const GpuBus& bus)
{
    using Launch = ComputeLaunchCommand;
    const GpuState& state = context.state;
    const auto count = [&](Field field, Register source) {
        return command.Has(Launch::Indirect) ? context.registers.Read(source) : command.Get(field);
    };

    GpuLaunch launch;
    launch.state = state;
    launch.command = command;
    // The start comes from the command even for an indirect launch; the registers replace only the
    // ends below.
    launch.start = {command.Get(Launch::StartX), command.Get(Launch::StartY), command.Get(Launch::StartZ)};
    launch.groups = {count(Launch::GroupsX, Register::LaunchGroupsX), count(Launch::GroupsY, Register::LaunchGroupsY),
                     count(Launch::GroupsZ, Register::LaunchGroupsZ)};

    // Fetched first, because the kernel address and the surface table are both found through it.
    launch.descriptor = FetchDescriptor(state, bus, command.Get(Launch::DescriptorIndex));
    launch.kernelAddress = TruncatedAddress(state.Base(StateBase::Instruction) +
                                            launch.descriptor.Get(KernelDescriptorRecord::KernelStart));
    launch.table = CaptureSurfaceTable(state, bus, launch.descriptor.Get(KernelDescriptorRecord::SurfaceTableOffset),
                                       ComputeTableEntryCount);

    const uint64_t dataAddress =
        TruncatedAddress(state.Base(StateBase::IndirectObject) + command.Get(Launch::DataOffset));
    const size_t dataSize = command.Get(Launch::DataLength);
    launch.data = {dataAddress, dataSize, std::vector<std::byte>(dataSize)};
    // Unlike `CaptureRange`, this faults on an unmapped byte instead of keeping a shorter copy. A
    // length of zero reads nothing and cannot fault.
    bus.ReadBytes(dataAddress, launch.data.bytes);
    return launch;
}

uint64_t GpuLaunch::GroupCount() const
{
    uint64_t count = 1;
    for (size_t axis = 0; axis < groups.size(); ++axis) {
        // `groups` is an end, not a count: start 2 and end 5 run 3 groups. The minimum turns a
        // start beyond the end into 0 rather than a wrapped difference, and one such axis makes
        // the whole count 0.
        count *= groups[axis] - std::min(start[axis], groups[axis]);
    }
    return count;
}

} // namespace NUVRA::sim
