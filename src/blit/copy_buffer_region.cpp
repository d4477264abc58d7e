#include "blit/copies.h"
#include "resources/extension_heap.h"
#include "resources/resource.h"

namespace NUVRA {

bool AnswerBufferCopyEscape(const Resource& source)
{
    if (!source.isExtensionChannel) [[likely]] {
        return false;
    }
    const ExtensionRequest request(Required(source.extensionHeap.get()).Buffer());
    const ExtensionHeader header = request.Header();
    Require(header.IsSigned(ExtensionHeader::ResourceMagic));
    request.SetResult(header.function == ExtensionFunction::BufferCopyEscape ? S_OK : E_INVALIDARG);
    return true;
}

namespace {

/// Whether a buffer whose format has blocks or elements of another size than its description's pitch can still be
/// taken whole. Few are asked, so it stays out of the copy.
[[gnu::noinline]] bool IsWholeInItsFormat(const Resource& resource, const LayoutDescription& description)
{
    const DxgiFormatInfo& format = CopyableFormat(resource.format);
    return format.blockKind != BlockKind::Compressed && format.BytesPerElement() == description.shape.pitch;
}

/// The description that a side of a copy would start from and keep whole, which is that of a plain buffer.
[[gnu::always_inline]] inline const LayoutDescription* KeptBufferDescription(const Resource& resource)
{
    const LayoutDescription* description = resource.mainDescription ? &*resource.mainDescription : nullptr;
    if (!description || description->shape.type != SurfaceType::Buffer ||
        resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor)) {
        return nullptr;
    }
    return description->hasPlainElements || IsWholeInItsFormat(resource, *description) ? description : nullptr;
}

/// Any other pair of resources is copied through the sides that it describes.
[[gnu::noinline]] void CopyThroughSides(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                                        const Resource& source, uint64_t sourceOffset, uint64_t size)
{
    BlitRequest request{BlitSurface::Main(destination, BlitRole::Destination),
                        BlitSurface::Main(source, BlitRole::Source)};
    request.destination.address += destinationOffset;
    request.source.address += sourceOffset;

    EmitCopySync(list);
    BlitEngine::WriteBufferBlit(list, request, size);
    EmitCopySync(list);
}

} // namespace

void CopyBufferRegion(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                      const Resource& source, uint64_t sourceOffset, uint64_t size)
{
    // Two plain buffers, nearly every copy, are copied from what their resources keep, without sides of their own.
    const LayoutDescription* to = KeptBufferDescription(destination);
    const LayoutDescription* from = to ? KeptBufferDescription(source) : nullptr;
    if (!to || !from) [[unlikely]] {
        CopyThroughSides(list, destination, destinationOffset, source, sourceOffset, size);
        return;
    }
    BlitEngine::WriteBufferCopy(list, {to->rectangleBase, destination.GpuAddress() + destinationOffset},
                                {from->rectangleBase, source.GpuAddress() + sourceOffset}, to->shape, size);
}

} // namespace NUVRA
