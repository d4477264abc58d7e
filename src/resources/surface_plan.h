#pragma once

#include <velna/resource_desc.h>
#include <velna/rla_request.h>

#include <optional>

namespace NUVRA {

class MemoryContext;

/// The surfaces that a resource has beside its main one.
enum class AuxFlag : uint32_t {
    DepthHierarchy = 0x01,
    SeparateStencil = 0x02,
    Multisample = 0x04,
    PlainColor = 0x08,
    CompressedColor = 0x10,
    Embedded = 0x20, ///< The colour data and the clear value lie inside the main surface's layout.
    ClearValue = 0x40,
};
void IsFlagEnum(AuxFlag);
using AuxFlags = Flags<AuxFlag>;

/// Any of these is kept in `auxSurface`.
inline constexpr AuxFlags AnyColorAux = AuxFlag::Multisample | AuxFlag::PlainColor | AuxFlag::CompressedColor;

/// The protected session of a resource, if any, and the tag that its allocations carry.
struct Protection {
    ProtectedSessionHandle session;
    uint32_t tag = 0;
};

/// What shapes a layout beside the resource's description.
struct LayoutOptions {
    bool isSizeQuery = false; ///< No resource is made. The answer must hold wherever it may be placed.
    bool isReserved = false;
    bool isPresentable = false;
    bool auxAllowed = false;
    bool noColorAux = false;
    bool extensionSurfaceBit = false;
    Protection protection;
};

/// What the Rla library is asked for one resource: a request for each surface that has a layout of its own.
struct SurfacePlan {
    RlaSurfaceRequest main;
    std::array<RlaSurfaceRequest, 2> planes;
    uint32_t planeCount;
    AuxFlags auxFlags;
    std::optional<RlaSurfaceRequest> depthHierarchy;
    std::optional<RlaSurfaceRequest> stencil;
    std::optional<RlaSurfaceRequest> colorAux;
    std::optional<RlaSurfaceRequest> clearValue;
};

SurfacePlan PlanSurfaces(const MemoryContext& memory, const ResourceDesc& desc, const LayoutOptions& options);

} // namespace NUVRA
