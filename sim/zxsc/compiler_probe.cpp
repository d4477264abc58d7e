/*
 * Publishes the one live probe through an atomic pointer and guards its call log with a mutex.
 * Entries of the compiler report to Enter, which logs the call before it runs the hook, so a call
 * that throws is still counted.
 */
#include "sim/zxsc/compiler_probe.h"

#include "sim/zxsc/entry_frame.h"

#include <algorithm>
#include <atomic>

namespace NUVRA::sim {
namespace {

std::atomic<CompilerProbe*> activeProbe;

} // namespace

CompilerProbe* zxsc::Probe()
{
    return activeProbe;
}

CompilerProbe::CompilerProbe()
{
    activeProbe = this;
}

CompilerProbe::~CompilerProbe()
{
    activeProbe = nullptr;
}

std::vector<uint32_t> CompilerProbe::Calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

void CompilerProbe::ClearCalls()
{
    const std::lock_guard lock(mutex_);
    calls_.clear();
}

size_t CompilerProbe::Count(uint32_t entry) const
{
    // Calls takes the mutex, which is not recursive, so it must not be held here.
    return std::ranges::count(Calls(), entry);
}

void CompilerProbe::Enter(uint32_t entry)
{
    Note([&](CompilerProbe&) { calls_.push_back(entry); });
    if (onCall) {
        onCall(entry);
    }
}

void CompilerProbe::Note(const std::function<void(CompilerProbe&)>& update)
{
    const std::lock_guard lock(mutex_);
    update(*this);
}

} // namespace NUVRA::sim
