/*
 * Hands a copy of the query to the simulated adapter's GetCaps slot and returns its status,
 * leaving the caller's record untouched.
 */
#include "queries.h"

#include "sim/runtime/adapter.h"

#include <velna/ddi_caps.h>

namespace NUVRA {

HRESULT Ask(const MetaCommandQuery& query, const AdapterRecord& adapter)
{
    MetaCommandQuery data = query;
    const GetCapsArgs args{.type = CapsType::MetaCommandSupport, .output = &data, .outputSize = sizeof data};
    return sim::Adapter(adapter).Try<AdapterSlot::GetCaps>(&args);
}

} // namespace NUVRA
