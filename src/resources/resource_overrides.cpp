/*
 * Applies the calling thread's parked extension request to a resource description, to layout flags
 * or to a GPU address. Peeking leaves the request for later steps of the same creation, while
 * taking clears it, so the overrides have to be applied before the address is taken.
 */
#include "resources/resource_overrides.h"

#include "hw/record.h"
#include "platform/extension_request.h"
#include "resources/format.h"

#include <velna/rla.h>

namespace NUVRA {
namespace {

using Function = ExtensionFunction;

bool CanHaveSurfaceBit(const RlaContext& rla, const ResourceDesc& desc)
{
    // The range test relies on the texture dimensions being consecutive in the enumeration.
    // Buffers fall outside it.
    return desc.flags.Has(ResourceFlag::AllowCrossAdapter) && desc.resourceType >= ResourceDimension::Texture1D &&
           desc.resourceType <= ResourceDimension::Texture3D && desc.layout != TextureLayout::StandardSwizzle64K &&
           !rla.IsPlanarFormat(FormatInfo(desc.format).layoutFormat);
}

} // namespace

LayoutOverrides ApplyParkedOverrides(const RlaContext& rla, ResourceDesc& desc)
{
    if (const auto request = ExtensionRequestSlot::Peek(Function::Resource, Function::LegacyResource)) {
        const auto payload = request->Payload<ExtensionResource>();
        if (payload.format != DxgiFormat::UNKNOWN) {
            desc.format = payload.format;
        }
        // The format has been replaced by now, so the surface bit is judged by the format that the
        // resource will really have.
        return {.extensionSurfaceBit = payload.surfaceBit != 0 && CanHaveSurfaceBit(rla, desc)};
    }
    if (const auto request = ExtensionRequestSlot::Peek(Function::ResourceMips)) {
        const auto payload = request->Payload<ExtensionResourceMips>();
        if (payload.overridesMipLevels != 0) {
            desc.mipLevels = payload.mipLevels;
        }
        return {.noColorAux = payload.noColorAux != 0};
    }
    return {};
}

void ConsumeParkedMipOverride()
{
    ExtensionRequestSlot::Take(Function::ResourceMips);
}

uint64_t TakeParkedHeapAddress()
{
    // A resource request ends the search even when its address is 0. A heap-address request is
    // looked for only without one.
    if (const auto request = ExtensionRequestSlot::Take(Function::Resource)) {
        return TruncatedAddress(request->Payload<ExtensionResource>().gpuAddress);
    }
    if (const auto request = ExtensionRequestSlot::Take(Function::HeapAddress)) {
        return TruncatedAddress(request->Payload<ExtensionHeapAddress>().gpuAddress);
    }
    return 0;
}

std::optional<uint64_t> ParkedReservedAddress()
{
    if (const auto request = ExtensionRequestSlot::Peek(Function::Resource)) {
        return TruncatedAddress(request->Payload<ExtensionResource>().gpuAddress);
    }
    // None means that no request is parked. A parked request with address 0 still gives a value.
    return std::nullopt;
}

} // namespace NUVRA
