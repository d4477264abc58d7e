#pragma once

#include <cstdint>

namespace NUVRA {

class CommandList;

/// The list must not be in a session already.
void EnterProtectedSession(CommandList& list, uint32_t applicationId);

/// Does nothing outside a session.
void LeaveProtectedSession(CommandList& list);

} // namespace NUVRA
