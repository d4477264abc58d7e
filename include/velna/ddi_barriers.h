#pragma once

#include <velna/ddi_tables.h>

#include <cstddef>

namespace NUVRA {

enum class BarrierType : uint32_t { Transition = 0, Aliasing = 1, UnorderedAccess = 2, WholeResource = 3 };

enum class BarrierFlag : uint32_t { BeginOnly = 1u << 0, EndOnly = 1u << 1 };
void IsFlagEnum(BarrierFlag);

/// The resource states of the runtime.
enum class ResourceState : uint32_t {
    Common = 0,
    VertexAndConstantBuffer = 0x1,
    IndexBuffer = 0x2,
    RenderTarget = 0x4,
    UnorderedAccess = 0x8,
    DepthWrite = 0x10,
    DepthRead = 0x20,
    NonPixelShaderResource = 0x40,
    PixelShaderResource = 0x80,
    StreamOut = 0x100,
    IndirectArgument = 0x200,
    CopyDest = 0x400,
    CopySource = 0x800,
    ResolveDest = 0x1000,
    ResolveSource = 0x2000,
    ShadingRateSource = 0x1000000,
};
void IsFlagEnum(ResourceState);

/// The body of a transition. A whole-resource barrier has only the resource.
struct TransitionBarrier {
    ResourceHandle resource;
    uint32_t subresource; ///< `AllSubresources` for all.
    uint32_t before;
    uint32_t after;
};
static_assert(sizeof(TransitionBarrier) == 24);

inline constexpr uint32_t AllSubresources = 0xFFFFFFFF;

/// The form of the first interfaces.
struct BarrierRecord {
    BarrierType type;
    uint32_t flags;
    TransitionBarrier transition;
};
static_assert(sizeof(BarrierRecord) == 32 && offsetof(BarrierRecord, transition) == 8);

/// The form of the later interfaces, with a larger body.
struct BarrierRecordV2 {
    BarrierType type;
    uint32_t flags;
    TransitionBarrier transition;
    uint64_t reserved;
};
static_assert(sizeof(BarrierRecordV2) == 40 && offsetof(BarrierRecordV2, transition) == 8);

namespace ListSlot {
using ResourceBarrier =
    Slot<17, void(CommandListHandle, uint32_t count, const BarrierRecord*), Before(Interface::C0014)>;
using ResourceBarrierV2 =
    Slot<17, void(CommandListHandle, uint32_t count, const BarrierRecordV2*), Since(Interface::C0014)>;
} // namespace ListSlot

} // namespace NUVRA
