#pragma once

#include <velna/metacommand_descs.h>

namespace NUVRA {

/// Takes a prepared descriptor. Throws a `Refusal`.
void CheckGemmSupport(const GemmDesc& desc);
void CheckGemmQuerySupport(const GemmQueryDesc& desc);

} // namespace NUVRA
