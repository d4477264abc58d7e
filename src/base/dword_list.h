#pragma once

#include "base/align.h"
#include "base/bytes.h"

#include <algorithm>
#include <vector>

namespace NUVRA {

/// One to three bytes left over make a last word, padded with zeros.
inline void AppendBytesAsDwords(std::vector<uint32_t>& dwords, ByteSpan bytes)
{
    const size_t first = dwords.size();
    dwords.resize(first + DivideRoundingUp(bytes.size(), sizeof(uint32_t)));
    std::ranges::copy(bytes, reinterpret_cast<std::byte*>(dwords.data() + first));
}

} // namespace NUVRA
