#pragma once

#include <velna/ddi_commands.h>

namespace NUVRA {

class CommandStream;

/// Makes the predicated work that follows depend on the 64-bit value at `address`, as it is when the GPU gets here.
void SetPredication(CommandList& list, uint64_t address, PredicationOperation operation);
void ClearPredication(CommandList& list);

/// Lets predicated commands run.
void EmitPredicateTrue(CommandStream& stream);

} // namespace NUVRA
