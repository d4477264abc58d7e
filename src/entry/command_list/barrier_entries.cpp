#include "blit/resource_operations.h"
#include "commands/resource_barrier.h"
#include "entry/ddi_tables.h"
#include "resources/resource.h"

namespace NUVRA::DdiCommandList {
namespace {

template <class Record>
Barrier BarrierOf(const Record& record)
{
    const TransitionBarrier& body = record.transition;
    return {.type = record.type,
            .flags = Flags<BarrierFlag>(record.flags),
            .hasHandle = static_cast<bool>(body.resource),
            .resource = body.resource ? ObjectOrNull(body.resource) : nullptr,
            .subresource = body.subresource,
            .before = Flags<ResourceState>(body.before),
            .after = Flags<ResourceState>(body.after)};
}

template <BarrierForm Form, class Record>
void ResourceBarrier(CommandList& list, uint32_t count, const Record* records)
{
    ++list.counters.barrierCalls;
    BarrierBatch batch(list, Form, BlitResourceOperations);
    for (uint32_t index = 0; index < count; ++index) {
        const Record& record = records[index];
        if (record.type == BarrierType::Transition && !Flags<BarrierFlag>(record.flags).Has(BarrierFlag::BeginOnly)) {
            const TransitionBarrier& body = record.transition;
            const Resource* resource = ObjectOrNull(body.resource);
            if (resource && BarrierBatch::IsPlainTransition(*resource, Flags<ResourceState>(body.after))) {
                batch.ApplyPlainTransition(*resource, Flags<ResourceState>(body.before),
                                           Flags<ResourceState>(body.after));
                continue;
            }
        }
        batch.Apply(BarrierOf(records[index]));
    }
}

} // namespace

TableRows BarrierEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ResourceBarrier, ResourceBarrier<BarrierForm::Older, BarrierRecord>>(),
        Entry<ListSlot::ResourceBarrierV2, ResourceBarrier<BarrierForm::Later, BarrierRecordV2>>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
