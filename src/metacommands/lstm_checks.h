#pragma once

#include <velna/adapter_record.h>
#include <velna/metacommand_descs.h>

namespace NUVRA {

/// Takes a descriptor whose default strides are filled in. Throws a `Refusal`.
void CheckLstmSupport(const LstmDesc& desc, const AdapterRecord& adapter);
void CheckLstmQuerySupport(const LstmQueryDesc& desc, const AdapterRecord& adapter);

} // namespace NUVRA
