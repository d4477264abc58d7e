/*
 * Sends violations to one process-wide handler; each ViolationHandler keeps its predecessor and
 * puts it back when destroyed, so they must end in reverse order of creation.
 */
#include "sim/common/violation.h"

#include "sim/common/faults.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace NUVRA::sim {
namespace {

ViolationHandler::Function currentHandler;

} // namespace

void Violation(const std::string& what)
{
    const StandInScope scope;
    if (!currentHandler) {
        std::fprintf(stderr, "violation: %s\n", what.c_str());
        std::abort();
    }
    currentHandler(what);
}

ViolationHandler::ViolationHandler(Function handler) : previous_(std::exchange(currentHandler, std::move(handler))) {}

ViolationHandler::~ViolationHandler()
{
    currentHandler = std::move(previous_);
}

std::string Hex(uint64_t value)
{
    // Holds 0x, up to 16 digits and the terminator; 0x1F becomes 0x0000001F.
    char text[19];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace NUVRA::sim
