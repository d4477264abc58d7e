/*
 * Fills the memory meant for the driver with a known byte, so that later checks can tell what the
 * driver has written.
 */
#include "sim/runtime/object.h"

#include "sim/common/violation.h"
#include "sim/runtime/driver_call.h"

#include <algorithm>

namespace NUVRA::sim {
namespace {

constexpr std::byte Garbage{0xCD};
constexpr size_t GuardSize = 32;

bool IsGarbage(const std::byte* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](std::byte byte) { return byte == Garbage; });
}

} // namespace

// Asking for 100 bytes gives 132, of which the last 32 are the guard; asking for 0 gives no memory
// and no guard.
PrivateMemory::PrivateMemory(size_t size) : bytes_(size == 0 ? 0 : size + GuardSize, Garbage) {}

PrivateMemory::~PrivateMemory()
{
    if (!bytes_.empty() && !IsGarbage(&bytes_[bytes_.size() - GuardSize], GuardSize)) {
        Violation("the driver wrote past the private memory that it asked for");
    }
}

DriverHandleRecord* PrivateMemory::Record() const
{
    return reinterpret_cast<DriverHandleRecord*>(bytes_.data());
}

void PrivateMemory::CheckCreated(HRESULT result) const
{
    // The record starts as garbage, so one that the driver never touched counts as empty, just
    // like a null one. This has to come before Check, which throws.
    if (Failed(result) && Record() && Record()->object && !IsGarbage(bytes_.data(), sizeof(void*))) {
        Violation("a failed create left an object in its handle");
    }
    Check(result);
}

} // namespace NUVRA::sim
