#pragma once

#include "fuzz/fuzz_device.h"
#include "sim/runtime/resource.h"

#include <velna/extension.h>

#include <string_view>
#include <vector>

// Whole extension blocks, header and payload, as an application writes them into its channel.

namespace NUVRA::fuzz {

/// A signed header that declares the block's size, and the payload behind it.
Bytes Block(ExtensionFunction function, const Bytes& payload);

/// A kernel request: the program, then the options with their zero.
Bytes KernelRequest(KernelProgramKind kind, std::string_view program, std::string_view options);

/// A container of shader bytecode, as both shader requests carry it: the stand-in compiler's, or the given program.
Bytes ShaderContainer(uint32_t salt);
Bytes ShaderContainer(const std::vector<uint32_t>& program);

/// Writes the block into the channel, cut to its size, and unmaps it, which sends the request.
void Send(const sim::Resource& channel, Input block);

} // namespace NUVRA::fuzz
