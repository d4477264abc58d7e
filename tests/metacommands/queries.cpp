#include "queries.h"

#include "metacommands/query.h"
#include "tests/support/test_device.h"

namespace NUVRA {

HRESULT Ask(const MetaCommandQuery& query, const AdapterRecord& adapter)
{
    return ThrownBy([&] { QueryMetaCommand(query, adapter); });
}

} // namespace NUVRA
