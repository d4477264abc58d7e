/*
 * Throws result codes as exceptions and maps them back.
 */
#include "base/exception.h"

#include <new>

namespace NUVRA {

void Throw(HRESULT code)
{
    throw Exception(code);
}

HRESULT CurrentExceptionCode() noexcept
{
    // Rethrowing needs an exception in flight; without one the process terminates.
    try {
        throw;
    } catch (const Exception& exception) {
        return exception.Code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace NUVRA
