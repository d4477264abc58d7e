#pragma once

#include <velna/result.h>

#include <span>

namespace NUVRA {

/// Every failure inside the driver travels as this, up to the entry that reports it.
class Exception {
public:
    explicit Exception(HRESULT code) : code_(code) {}

    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

/// Out of line, so that a check costs its caller one branch.
[[noreturn, gnu::cold]] void Throw(HRESULT code);

/// The code to report for the exception that is being handled, whatever its type.
HRESULT CurrentExceptionCode() noexcept;

/// The result of `work`, or the code of whatever it throws.
template <class Work>
HRESULT Catching(Work work) noexcept
{
    try {
        return work();
    } catch (...) {
        return CurrentExceptionCode();
    }
}

inline void Require(bool condition, HRESULT failure = E_INVALIDARG)
{
    if (!condition) [[unlikely]] {
        Throw(failure);
    }
}

/// What a pointer that must not be null points at.
template <class T>
T& Required(T* pointer, HRESULT failure = E_INVALIDARG)
{
    Require(pointer != nullptr, failure);
    return *pointer;
}

/// The elements of an array whose pointer may be null only when it has none.
template <class T>
std::span<T> RequiredArray(T* elements, size_t count)
{
    Require(elements != nullptr || count == 0);
    return {elements, count};
}

inline void ThrowIfFailed(HRESULT result)
{
    Require(!Failed(result), result);
}

/// For a call that has no other success. A positive status is not passed on, since the runtime would take it for one.
inline void ThrowUnlessOk(HRESULT result)
{
    Require(result == S_OK, Failed(result) ? result : E_FAIL);
}

} // namespace NUVRA
