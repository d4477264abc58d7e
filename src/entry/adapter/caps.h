#pragma once

#include <velna/ddi_caps.h>

namespace NUVRA {

/// The driver's own answers about protected sessions, which stand until a video companion replaces them.
/// Any result but 0 leaves the query to `GetCaps`.
HRESULT CompanionQuery(AdapterHandle handle, const GetCapsArgs* args);

namespace DdiAdapter {
void GetCaps(Adapter& adapter, const GetCapsArgs* args);
} // namespace DdiAdapter

} // namespace NUVRA
