#pragma once

#include <velna/ddi_state_objects.h>

namespace NUVRA {

/// All that the driver keeps of a state object: its type, and a hash of everything that its description says, so
/// that equal descriptions give equal objects. Nothing is compiled.
class StateObject {
public:
    /// `existing` is the object that a description adds to, if any. A description that a read subobject lacks, or
    /// an existing collection without a handle, is E_INVALIDARG.
    StateObject(const StateObjectArgs& args, StateObjectHandle existing = {});

    uint32_t Type() const { return type_; }
    uint64_t Hash() const { return hash_; }

private:
    uint32_t type_;
    uint64_t hash_;
};

} // namespace NUVRA
