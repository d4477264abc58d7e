/*
 * Hands out the prepared results of callbacks in order, and counts or clears the calls recorded so
 * far.
 */
#include "sim/runtime/call_log.h"

#include <algorithm>

namespace NUVRA::sim {

void CallLog::Answer(Callback callback, std::initializer_list<HRESULT> answers)
{
    // Replaces the answers still queued for this callback instead of adding to them.
    answers_[callback] = answers;
}

void CallLog::Answer(Callback callback, std::span<const HRESULT> answers)
{
    answers_[callback].assign(answers.begin(), answers.end());
}

HRESULT CallLog::NextAnswer(Callback callback)
{
    const auto found = answers_.find(callback);
    if (found == answers_.end() || found->second.empty()) {
        return S_OK;
    }
    const HRESULT answer = found->second.front();
    found->second.pop_front();
    return answer;
}

void CallLog::Clear()
{
    // Calls and arguments are paired by index, so they are cleared together. Queued answers stay.
    calls_.clear();
    args_.clear();
}

std::size_t CallLog::Count(Callback callback) const
{
    return std::ranges::count(calls_, callback);
}

} // namespace NUVRA::sim
