#pragma once

#include "memory/linear_arena.h"

namespace NUVRA {

class AdapterRecord;
class CommandStream;

/// Where the GPU's two groups of units differ in size, the table that sends the larger group two pixels in three.
class UnitBalanceState {
public:
    explicit UnitBalanceState(MemoryContext& memory);

    void Emit(const AdapterRecord& record, CommandStream& stream) const;

private:
    GpuMemoryPool pool_;
    LinearArena arena_{DoublingArena, pool_};
    /// Empty on a balanced GPU.
    ArenaAllocation table_;
};

} // namespace NUVRA
