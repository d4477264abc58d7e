#pragma once

#include "resources/format.h"

namespace NUVRA::sim {

/// Describes a format code of the library; null for a code that it does not know.
const DxgiFormatInfo* LayoutFormatInfo(RlaFormat code);

} // namespace NUVRA::sim
