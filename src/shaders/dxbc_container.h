#pragma once

#include "base/bytes.h"

#include <vector>

namespace NUVRA {

/// The shader program of a DXBC container from outside the driver: the token stream of its first "SHDR", "SHEX" or
/// "DXIL" chunk, copied. A container that does not hold together, has another magic or no program is E_INVALIDARG,
/// and so is a token stream that claims more than its chunk holds.
std::vector<uint32_t> DxbcProgram(ByteSpan container);

} // namespace NUVRA
