#pragma once

#include "sim/zxsc/program.h"

#include <velna/zxsc.h>

#include <memory>
#include <span>
#include <vector>

namespace NUVRA::sim::zxsc {

/// What lies behind a compiler handle: the memory that a record's pointers refer to.
class Output {
public:
    /// In place of an entry's index, for outputs that no entry takes back. They do not count as live.
    static constexpr uint32_t NeverReleased = ~0u;

    /// The output is live until the entry with the given index gets its handle.
    static Output& Create(uint32_t releaseEntry);

    /// Reports a violation and throws when the handle is not live.
    static Output& Find(CompilerHandle handle);

    /// Reports a violation for a handle that is not live, or that belongs to another entry. Zero is no handle.
    static void Release(uint64_t handle, uint32_t releaseEntry);

    /// Once the last instance is gone, drops what is left, and reports a violation if it should have been released.
    static void DropOrphans();

    CompilerHandle Handle() const { return {reinterpret_cast<uintptr_t>(this)}; }

    /// A copy that lives as long as the output. No elements give a null pointer.
    template <class Element, class Count = uint32_t>
    KernelPart<Element, Count> Keep(const std::vector<Element>& elements)
    {
        return {reinterpret_cast<const Element*>(KeepBytes(std::as_bytes(std::span(elements)))),
                static_cast<Count>(elements.size())};
    }

    /// What `GetSystemRoutine` points the driver at. It comes first, so that its address is the handle.
    SystemRoutineBinary routine{};

    Program program;
    std::vector<RootBinding> rootBindings; ///< Of a root-signature layout.
    uint32_t releasedBy = 0;
    std::vector<std::vector<std::byte>> parts;

private:
    const std::byte* KeepBytes(std::span<const std::byte> bytes);
};

/// A running digest, from which the stand-in derives everything that must vary with its inputs.
class Digest {
public:
    Digest& Add(std::span<const std::byte> bytes)
    {
        for (const std::byte byte : bytes) {
            value_ = (value_ ^ std::to_integer<uint64_t>(byte)) * 0x100000001B3;
        }
        return *this;
    }

    /// The values must have no padding and hold no addresses.
    template <class... Values>
    Digest& Mix(Values... values)
    {
        return (Add(std::as_bytes(std::span(&values, 1))), ...);
    }

    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325;
};

} // namespace NUVRA::sim::zxsc
