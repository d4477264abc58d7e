#pragma once

#include "metacommands/catalogue.h"
#include "metacommands/plan.h"

#include <memory>

namespace NUVRA {

/// Plans the metacommand of a creation descriptor. Fails with E_INVALIDARG when the descriptor is too short for its
/// kind, and with a `Refusal` when the driver cannot run it.
std::unique_ptr<MetaCommandPlan> CreateMetaCommandPlan(MetaCommandKind kind, ByteSpan desc,
                                                       const AdapterRecord& adapter);

} // namespace NUVRA
