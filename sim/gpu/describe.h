#pragma once

#include "sim/gpu/command_table.h"

#include <string>

namespace NUVRA::sim {

/// A command on one line: its name, then the fields of the main commands or the first dwords of the others.
std::string Describe(const FetchedCommand& command);

} // namespace NUVRA::sim
