#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace NUVRA::sim {

/// Turns the word that a launch passes for a buffer argument into that buffer's memory.
using BufferResolver = std::function<std::span<std::byte>(uint32_t word)>;

/// An OpenCL C 1.2 program with one kernel, which declares its work-group size and takes only buffers and 32-bit
/// scalars. Every failure, a missing OpenCL platform included, is a `std::runtime_error`.
class OpenClKernel {
public:
    /// Compiles each pair of texts once in a process. The source ends at its first zero byte.
    static const OpenClKernel& Get(std::string_view source, std::string_view options);

    virtual std::string_view Name() const = 0;
    virtual size_t ArgumentCount() const = 0;

    /// Runs the kernel to its end, directly on the resolved memory. `arguments` has one word for each argument; the
    /// kernel's own signature tells which of them are buffers.
    virtual void Run(std::span<const uint32_t> arguments, const BufferResolver& resolve,
                     std::array<uint32_t, 3> groups) const = 0;

protected:
    ~OpenClKernel() = default;
};

} // namespace NUVRA::sim
