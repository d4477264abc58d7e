/*
 * Discarding a resource records GPU work that resets its auxiliary data: a HiZ ambiguate for
 * depth, or a discarded state record followed by a ResolveAuxData call for color. The auxiliary
 * operations run per subresource of the range, while the record is written per call, whatever the
 * range.
 */
#include "blit/clears.h"
#include "blit/discards.h"
#include "blit/resource_operations.h"
#include "hw/memory_commands.h"
#include "resources/format.h"
#include "resources/resource.h"

namespace NUVRA {

void DiscardResource(CommandList& list, const Resource& resource, std::optional<SubresourceRange> range)
{
    const SubresourceRange subresources = range.value_or(SubresourceRange{AllSubresources, 1});
    // AllSubresources is a marker and not an index, so it is passed on without adding the step. A
    // range of {4, 3} visits 4, 5 and 6; no range gives {AllSubresources, 1}, which makes a single
    // visit with the marker.
    const auto each = [&](auto&& visit) {
        for (uint32_t step = 0; step < subresources.count; ++step) {
            visit(subresources.first == AllSubresources ? AllSubresources : subresources.first + step);
        }
    };
    const AuxFlags aux = resource.auxFlags;
    if (aux.Has(AuxFlag::DepthHierarchy)) {
        each([&](uint32_t subresource) { ExecuteHizOp(list, resource, subresource, HizOperation::Ambiguate); });
    }
    const bool colorAux = resource.auxSurface && aux.HasAny(AuxFlag::PlainColor | AuxFlag::CompressedColor);
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    if (colorAux) {
        // An address of zero means that there is no record to write, but the auxiliary data is
        // still resolved below.
        if (record != 0) {
            WriteFastClearState(list, list.StreamInternal(), record, AuxStateRecord::Discarded,
                                StateRecordDescription(resource, SurfaceType::Texture2D), {});
        }
        each([&](uint32_t subresource) { ResolveAuxData(list, resource, subresource, false, false, true); });
    }
    if (colorAux && aux.Has(AuxFlag::ClearValue)) {
        if (aux.Has(AuxFlag::DepthHierarchy)) {
            list.StreamInternal().Emit(MemoryWriteImmCommand(record, 0));
        } else {
            constexpr uint32_t NullDescription = 0xE0000000;
            WriteFastClearState(list, list.StreamInternal(), record, AuxStateRecord::Discarded, NullDescription, {});
            list.StreamInternal().Emit(MemoryWriteImmCommand(record + offsetof(AuxStateRecord, fastClearMarker), 0));
        }
    }
}

} // namespace NUVRA
