/*
 * Keeps, per thread, the first error that the driver reports during a call, for the entries that
 * do not return an HRESULT.
 */
#include "sim/runtime/driver_call.h"

#include "sim/common/violation.h"

#include <utility>

namespace NUVRA::sim {
namespace {

thread_local HRESULT reportedError = S_OK;

} // namespace

DriverError::DriverError(HRESULT failure)
    : std::runtime_error("the driver failed with " + Hex(static_cast<uint32_t>(failure))), code(failure)
{}

void NoteReportedError(HRESULT code)
{
    if (reportedError == S_OK) {
        reportedError = code;
    }
}

HRESULT TakeReportedError()
{
    return std::exchange(reportedError, S_OK);
}

void BeginDriverCall(bool entryExists)
{
    if (!entryExists) {
        throw std::logic_error("the slot is empty at this interface version");
    }
    // Entries that return an HRESULT leave reports untaken; without this reset, the next call
    // would be blamed for them.
    reportedError = S_OK;
}

} // namespace NUVRA::sim
