#pragma once

#include "hw/compute_commands.h"
#include "hw/depth_commands.h"
#include "hw/dynamic_state.h"
#include "hw/stage_commands.h"
#include "hw/surface_state.h"
#include "sim/gpu/gpu_context.h"

namespace NUVRA::sim {

// Draws, launches and depth operations, each with the state in force and with copies of what that state pointed at
// when the GPU got there. They stay good after the command list and its memory are gone.

/// A copy of a range of GPU memory.
struct CapturedRange {
    uint64_t address = 0;
    size_t size = 0;
    std::vector<std::byte> bytes; ///< Fewer than `size` where the range was not mapped.

    /// Faults when the value was not captured.
    template <class T = uint32_t>
    T At(size_t byteOffset) const
    {
        return FromBytes<T>(Slice(byteOffset, sizeof(T)));
    }

    std::span<const std::byte> Slice(size_t byteOffset, size_t byteCount) const;
};

/// The first entries of a binding table and the surface states that they name. The GPU does not know how long a
/// table is, so what lies behind its real end means nothing; an entry that leads nowhere gives a null surface.
struct CapturedSurfaceTable {
    std::vector<SurfaceTableEntry> entries;
    std::vector<SurfaceState> surfaces;
};

/// What the five dynamic-state pointers lead to. Records that no pointer reaches keep their defaults, as do the
/// viewports, depth ranges and scissors behind the first of a draw that no shader could send elsewhere.
struct CapturedDynamicState {
    static constexpr size_t ViewportCount = 16;

    std::array<ViewportRecord, ViewportCount> viewports;
    std::array<DepthRangeRecord, ViewportCount> depthRanges;
    std::array<ScissorRectRecord, ViewportCount> scissors;
    BlendStateRecord blend;
    BlendConstantsRecord blendConstants;
};

struct GpuWork {
    size_t commandIndex = 0; ///< Where the log has its command.
    GpuState state;
};

struct DrawArguments {
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t startVertex = 0;
    uint32_t startInstance = 0;
    int32_t baseVertex = 0;
    bool indexed = false;

    friend bool operator==(const DrawArguments&, const DrawArguments&) = default;
};

struct GpuDraw : GpuWork {
    PrimitiveCommand command;
    DrawArguments arguments; ///< From the command or, for an indirect draw, from the registers.
    Topology topology{};
    CapturedDynamicState dynamic;
    CapturedSurfaceTable pixelTable;
    std::array<std::array<CapturedRange, StageConstantsCommand::BufferCount>, GraphicsStages.size()> constants;
    CapturedRange rectangleVertices; ///< Vertex buffer 0 of a rectangle list.

    static GpuDraw Capture(const PrimitiveCommand& command, const GpuContext& context, const GpuBus& bus);

    const CapturedRange& Constants(GraphicsStage stage, uint32_t buffer) const
    {
        return constants[IndexOf(stage)].at(buffer);
    }

    /// Over all instances.
    uint64_t PrimitiveCount() const;
};

struct GpuLaunch : GpuWork {
    using GroupIds = std::array<uint32_t, 3>;

    ComputeLaunchCommand command;
    GroupIds start{};
    GroupIds groups{}; ///< The end of the range of ids, from the command or from the registers.
    KernelDescriptorRecord descriptor;
    uint64_t kernelAddress = 0;
    CapturedRange data;
    CapturedSurfaceTable table; ///< Empty while no surface-table pool is set.

    /// Faults unless the kernel descriptor and the data are there.
    static GpuLaunch Capture(const ComputeLaunchCommand& command, const GpuContext& context, const GpuBus& bus);

    /// How many thread groups run.
    uint64_t GroupCount() const;
};

/// A `DepthHierarchyOpCommand`, also the one without an operation that closes a run.
struct GpuDepthOperation : GpuWork {
    DepthHierarchyOpCommand command;
};

} // namespace NUVRA::sim
