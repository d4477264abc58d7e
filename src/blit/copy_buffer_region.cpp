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

void CopyBufferRegion(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                      const Resource& source, uint64_t sourceOffset, uint64_t size)
{
    if (size == 0 || AnswerBufferCopyEscape(source)) {
        return;
    }
    BlitRequest request{BlitSurface::Main(destination, BlitRole::Destination),
                        BlitSurface::Main(source, BlitRole::Source)};
    request.destination.address += destinationOffset;
    request.source.address += sourceOffset;

    EmitCopySync(list);
    BlitEngine::WriteBufferBlit(list, request, size);
    EmitCopySync(list);
}

} // namespace NUVRA
