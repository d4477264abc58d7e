#pragma once

#include "hw/registers.h"
#include "sim/gpu/gpu_state.h"

#include <unordered_map>

namespace NUVRA::sim {

/// Registers start at zero, except that the predicate starts true.
class RegisterFile {
public:
    uint32_t Read(Register which) const;
    void Write(Register which, uint32_t value);

    uint64_t Read64(Register low) const;
    void Write64(Register low, uint64_t value);
    void Add64(Register low, uint64_t amount) { Write64(low, Read64(low) + amount); }

private:
    std::unordered_map<Register, uint32_t> values_{{Register::PredicateResult, 1}};
};

/// What the GPU keeps for one kernel context from submission to submission. Tests may change any of it.
struct GpuContext {
    RegisterFile registers;
    GpuState state;
    uint64_t pixelCount = 0;
    bool predicateMode = false;
};

} // namespace NUVRA::sim
