#pragma once

#include "base/exception.h"
#include "platform/handles.h"

#include <velna/ddi_tables.h>

#include <span>
#include <type_traits>

// An entry is written as a plain function whose first parameter is the object behind the slot's first handle. It
// fails by throwing, and it returns nothing where the slot's result only says that it worked. The frame around it
// is made here, once.

namespace NUVRA {

/// Turns `Body` into a function with the signature of slot `S`, from which no exception escapes.
///
/// An entry with an HRESULT returns its failure. Any other reports it through `ReportError(owner, code)` and returns
/// zero. Without an owner there is nobody to report to.
template <class S, auto Body, class Signature = typename S::Function>
struct EntryFrame;

template <class S, auto Body, class Result, class Owner, class... Args>
struct EntryFrame<S, Body, Result(Handle<Owner>, Args...)> {
    static Result Enter(Handle<Owner> handle, Args... args) noexcept
    {
        Owner* const owner = ObjectOrNull(handle);
        if (!owner) [[unlikely]] {
            return Failure(E_INVALIDARG);
        }
        try {
            if constexpr (std::is_void_v<decltype(Body(*owner, args...))>) {
                Body(*owner, args...);
                return Result();
            } else {
                return Body(*owner, args...);
            }
        } catch (...) {
            const HRESULT code = CurrentExceptionCode();
            if constexpr (!std::is_same_v<Result, HRESULT>) {
                ReportError(*owner, code);
            }
            return Failure(code);
        }
    }

private:
    static Result Failure([[maybe_unused]] HRESULT code)
    {
        if constexpr (std::is_same_v<Result, HRESULT>) {
            return code;
        } else {
            return Result();
        }
    }
};

/// One function of a table, with the place and the versions that its slot gives it.
struct TableRow {
    uint32_t (*position)(InterfaceVersion);
    VersionRange versions;
    AnyFunction function;
};
using TableRows = std::span<const TableRow>;

/// The row for a function that needs no frame.
template <class S>
TableRow BareEntry(typename S::Function* function)
{
    return {S::Position, S::Versions, reinterpret_cast<AnyFunction>(function)};
}

template <class S, auto Body>
TableRow Entry()
{
    return BareEntry<S>(EntryFrame<S, Body>::Enter);
}

/// Writes the rows that `version` has into an empty table; a slot that two rows claim fails. Older tables are
/// shorter, and drop the rows beyond their end.
void WriteRows(std::span<AnyFunction> table, InterfaceVersion version, TableRows rows);

} // namespace NUVRA
