#pragma once

#include "shaders/isa_disassembler.h"

#include <velna/zxsc_kernels.h>

#include <span>
#include <vector>

namespace NUVRA {

/// One stage's kernel, under the stage's short name.
struct CommentedKernel {
    const char* stage;
    KernelCode code;
};

/// The text that describes a pipeline's GPU code: an XML document with one block for each stage that has a kernel,
/// holding its disassembly.
std::string ShaderComment(const IsaDisassembler::Disassembly& disassembly, std::span<const CommentedKernel> kernels);

/// The text in 4-byte wide characters, each holding one UTF-16 code unit, with a terminating zero.
std::vector<uint32_t> WidenComment(std::string_view text);

} // namespace NUVRA
