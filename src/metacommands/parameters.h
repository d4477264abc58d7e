#pragma once

#include "metacommands/catalogue.h"

namespace NUVRA {

/// The parameters of one stage. `kind` is listed, and `stage` is one of the three.
std::span<const MetaCommandParameterDescription> ParametersOf(MetaCommandKind kind, MetaCommandStage stage);

/// Reports the number of parameters when `descriptions` is null. Otherwise `count` must be that number, and the
/// parameters are written. Writes nothing for an identifier that is not listed.
void DescribeParameters(const Guid& id, MetaCommandStage stage, uint32_t* count,
                        MetaCommandParameterDescription* descriptions);

} // namespace NUVRA
