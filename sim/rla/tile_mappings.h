#pragma once

#include <velna/rla.h>

namespace NUVRA::sim {

/// Adds the context's tile-mapping operations. They make one request for each tile, in array 0, and one for the whole
/// of an auxiliary surface, in array 1.
void AddTileMappingOperations(RlaContext::Table& table);

} // namespace NUVRA::sim
