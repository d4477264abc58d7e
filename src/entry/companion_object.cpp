/*
 * Copies the kernel thunks that the runtime's version supplies and no more, because an older table
 * ends earlier: 62 slots before C0028, 63 before C0032, 64 before C003C.
 */
#include "entry/companion_object.h"

#include <algorithm>

namespace NUVRA {
namespace {

size_t KernelThunkCount(InterfaceVersion version)
{
    if (version >= Interface::C003C) {
        return KernelThunkTable::Size;
    }
    if (version >= Interface::C0032) {
        return 64;
    }
    return version >= Interface::C0028 ? 63 : 62;
}

} // namespace

CompanionObject::CompanionObject(const KernelThunkTable& runtimeThunks, InterfaceVersion version)
{
    std::copy_n(runtimeThunks.slots.data(), KernelThunkCount(version), kernelThunks.slots.data());
}

} // namespace NUVRA
