#pragma once

#include <velna/interface_version.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace NUVRA {

/// A table entry whose signature only its `Slot` knows.
using AnyFunction = void (*)();

/// Names one entry of a function table: where it lies, its signature, and the interface versions that have it.
/// Both sides of a table go through the same slot type, so they cannot disagree about any of the three.
template <uint32_t SlotIndex, class Signature, VersionRange SlotVersions = VersionRange{}>
struct Slot {
    using Function = Signature;
    static constexpr uint32_t Index = SlotIndex;
    static constexpr VersionRange Versions = SlotVersions;

    /// The entry's place in the table of the given version.
    static constexpr uint32_t Position(InterfaceVersion) { return Index; }
};

/// An array of function pointers, reached through `Slot` types.
template <size_t SlotCount>
struct FunctionTable {
    static constexpr size_t Size = SlotCount;

    std::array<AnyFunction, SlotCount> slots{};

    /// Null when the slot is empty.
    template <class S>
    typename S::Function* Get() const
    {
        return reinterpret_cast<typename S::Function*>(std::get<S::Index>(slots));
    }

    template <class S>
    void Set(typename S::Function* function)
    {
        std::get<S::Index>(slots) = reinterpret_cast<AnyFunction>(function);
    }

    template <class S, class... Args>
    decltype(auto) Call(Args&&... args) const
    {
        return Get<S>()(std::forward<Args>(args)...);
    }
};

} // namespace NUVRA
