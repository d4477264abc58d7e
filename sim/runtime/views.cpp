/*
 * Builds view descriptions by value out of a resource's own description; nothing is written to a
 * descriptor heap here. Every public function starts, directly or through a helper, from ViewOf,
 * which settles the resource, format and dimension. It then fills in the part that its kind of
 * view needs: mips and slices for textures, a range of elements for buffers.
 */
#include "sim/runtime/views.h"

#include <algorithm>

namespace NUVRA::sim {
namespace {

template <class Args>
Args ViewOf(const Resource& resource, DxgiFormat format)
{
    // The cast holds only while ViewDimension numbers the kinds of resource as the resource's own
    // type does.
    return {.resource = resource,
            .format = format != DxgiFormat::UNKNOWN ? format : resource.Desc().format,
            .dimension = static_cast<ViewDimension>(resource.Desc().resourceType)};
}

MipSlices AllSlices(const ResourceDesc& desc, uint32_t mip)
{
    const uint32_t slices = desc.depthOrArraySize;
    // Only a 3D texture gets shallower from mip to mip; an array keeps its slices. A depth of 16
    // gives 4 slices at mip 2, and at mip 5 the floor of 1 replaces the 0 of the shift.
    return {mip, 0, desc.resourceType == ResourceDimension::Texture3D ? std::max(slices >> mip, 1u) : slices};
}

template <class Args>
Args WritableViewOf(const Resource& texture, uint32_t mip, DxgiFormat format)
{
    auto view = ViewOf<Args>(texture, format);
    view.texture = {AllSlices(texture.Desc(), mip)};
    return view;
}

template <class Args>
Args RawViewOf(const Resource& buffer)
{
    auto view = ViewOf<Args>(buffer, DxgiFormat::R32_TYPELESS);
    // Raw views count dwords: a buffer of 4096 bytes has 1024 elements.
    view.buffer = {.elementCount = static_cast<uint32_t>(buffer.Desc().width / sizeof(uint32_t)),
                   .flags = BufferViewFlag::Raw};
    return view;
}

} // namespace

ShaderResourceViewArgs TextureSrv(const Resource& texture, DxgiFormat format)
{
    const ResourceDesc& desc = texture.Desc();
    auto view = ViewOf<ShaderResourceViewArgs>(texture, format);
    view.componentMapping = IdentityMapping;
    switch (view.dimension) {
    case ViewDimension::Texture1D:
        view.texture1D = {.mipLevels = desc.mipLevels, .arraySize = desc.depthOrArraySize};
        break;
    // The description's `depthOrArraySize` is a depth here, so it is not passed on as an array
    // size.
    case ViewDimension::Texture3D: view.texture3D = {.mipLevels = desc.mipLevels}; break;
    default: view.texture2D = {.mipLevels = desc.mipLevels, .arraySize = desc.depthOrArraySize};
    }
    return view;
}

UnorderedAccessViewArgs TextureUav(const Resource& texture, uint32_t mip, DxgiFormat format)
{
    return WritableViewOf<UnorderedAccessViewArgs>(texture, mip, format);
}

RenderTargetViewArgs TextureRtv(const Resource& texture, uint32_t mip, DxgiFormat format)
{
    return WritableViewOf<RenderTargetViewArgs>(texture, mip, format);
}

DepthStencilViewArgs TextureDsv(const Resource& texture, uint32_t mip, DxgiFormat format)
{
    auto view = ViewOf<DepthStencilViewArgs>(texture, format);
    view.slices = AllSlices(texture.Desc(), mip);
    return view;
}

ShaderResourceViewArgs RawBufferSrv(const Resource& buffer)
{
    auto view = RawViewOf<ShaderResourceViewArgs>(buffer);
    view.componentMapping = IdentityMapping;
    return view;
}

UnorderedAccessViewArgs RawBufferUav(const Resource& buffer)
{
    return RawViewOf<UnorderedAccessViewArgs>(buffer);
}

UnorderedAccessViewArgs TypedBufferUav(const Resource& buffer, DxgiFormat format, uint64_t firstElement,
                                       uint32_t elementCount)
{
    auto view = ViewOf<UnorderedAccessViewArgs>(buffer, format);
    // Both numbers count elements of `format`, not bytes, and the caller must keep the range
    // within the buffer.
    view.buffer = {.firstElement = firstElement, .elementCount = elementCount};
    return view;
}

} // namespace NUVRA::sim
