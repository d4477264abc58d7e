#pragma once

namespace NUVRA::Diagnostics {

// Points at which a diagnostic build would look at presents and submissions. This one looks at nothing.

inline void OnPresent() {}
inline void OnExecuteCommandLists() {}

} // namespace NUVRA::Diagnostics
