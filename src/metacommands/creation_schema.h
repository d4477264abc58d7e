#pragma once

#include "metacommands/catalogue.h"

namespace NUVRA {

/// The fields of the kind's creation descriptor, one for each array element. Built on first use, and valid for the life
/// of the library. `kind` can be created.
std::span<const MetaCommandParameterDescription> CreationSchema(MetaCommandKind kind);

} // namespace NUVRA
