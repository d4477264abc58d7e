/*
 * Owns all compiler outputs in one map, keyed by their own addresses and guarded by one mutex. An
 * output stays until the entry recorded in it releases its handle, or until the last instance is
 * gone and the rest is dropped. Its parts go with it, so pointers in a record are valid only that
 * long.
 */
#include "sim/zxsc/outputs.h"

#include "sim/common/violation.h"
#include "sim/zxsc/compiler_probe.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace NUVRA::sim {
namespace {

// Violations are reported while this is held, and it is not recursive, so reporting must not call
// back into these functions.
std::mutex liveMutex;
std::unordered_map<uint64_t, std::unique_ptr<zxsc::Output>> live;

} // namespace

size_t LiveCompilerOutputs()
{
    const std::lock_guard lock(liveMutex);
    return std::ranges::count_if(
        live, [](const auto& entry) { return entry.second->releasedBy != zxsc::Output::NeverReleased; });
}

namespace zxsc {

Output& Output::Create(uint32_t releaseEntry)
{
    auto output = std::make_unique<Output>();
    output->releasedBy = releaseEntry;
    const uint64_t handle = output->Handle().value;
    const std::lock_guard lock(liveMutex);
    // The map holds pointers, so a rehash does not move the output, and both its handle and this
    // reference stay valid.
    return *live.emplace(handle, std::move(output)).first->second;
}

Output& Output::Find(CompilerHandle handle)
{
    const std::lock_guard lock(liveMutex);
    const auto found = live.find(uint64_t{handle.value});
    if (found == live.end()) {
        Violation("the compiler has no shader with the handle " + Hex(handle.value));
        throw std::invalid_argument("unknown shader");
    }
    return *found->second;
}

void Output::Release(uint64_t handle, uint32_t releaseEntry)
{
    if (handle == 0) {
        return;
    }
    const std::lock_guard lock(liveMutex);
    const auto found = live.find(handle);
    // A handle passed to the wrong entry is reported and stays live, so the right entry can still
    // release it.
    if (found == live.end() || found->second->releasedBy != releaseEntry) {
        Violation("compiler entry " + std::to_string(releaseEntry) + " does not own the handle " + Hex(handle));
        return;
    }
    live.erase(found);
}

void Output::DropOrphans()
{
    const std::lock_guard lock(liveMutex);
    const auto isInstance = [](const auto& entry) { return entry.second->releasedBy == Zxsc::DestroyInstance::Index; };
    if (std::ranges::any_of(live, isInstance)) {
        return;
    }
    for (const auto& [handle, output] : std::exchange(live, {})) {
        if (output->releasedBy != NeverReleased) {
            Violation("an output was never given to compiler entry " + std::to_string(output->releasedBy));
        }
    }
}

const std::byte* Output::KeepBytes(std::span<const std::byte> bytes)
{
    // When `parts` grows, its inner vectors are moved and keep their buffers, so pointers given
    // out earlier stay valid.
    return bytes.empty() ? nullptr : parts.emplace_back(bytes.begin(), bytes.end()).data();
}

} // namespace zxsc
} // namespace NUVRA::sim
