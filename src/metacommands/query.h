#pragma once

#include <velna/adapter_record.h>

namespace NUVRA {

struct MetaCommandQuery;

/// Answers the capability query about a metacommand. A descriptor that the driver cannot run gets an empty list; a
/// query that is malformed fails with E_INVALIDARG and writes nothing.
void QueryMetaCommand(const MetaCommandQuery& query, const AdapterRecord& adapter);

} // namespace NUVRA
