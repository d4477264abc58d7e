#pragma once

#include "base/bytes.h"

namespace NUVRA {

class CommandList;
class ComputeProgram;
struct ComputeBindingInfo;

/// The root arguments of one dispatch as its kernel takes them, and the size of its indirect data with them in it.
struct KernelArguments {
    ByteSpan rootArguments; ///< In whole units.
    uint32_t indirectDataSize;
};

/// A kernel that was not compiled from a shader takes its buffers by address or through a binding table. This
/// translates a copy of the bound root arguments for it, and fits the kernel descriptor to the result.
KernelArguments TranslateComputeBindings(CommandList& list, const ComputeProgram& program,
                                         const ComputeBindingInfo& binding);

} // namespace NUVRA
