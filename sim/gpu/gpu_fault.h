#pragma once

#include <stdexcept>

namespace NUVRA::sim {

/// Something that would hang or corrupt a real GPU. It ends the submission and is reported as a violation.
struct GpuFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace NUVRA::sim
