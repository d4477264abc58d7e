#pragma once

#include "ksel/kernel_database.h"

namespace KSEL {

/// What every kind of kernel selector holds: the capability masks of its kernel. A selector is not copied.
class KernelSelector {
public:
    explicit KernelSelector(const CapabilityMasks* kernelCapabilities) : capabilities(kernelCapabilities) {}
    KernelSelector(const KernelSelector&) = delete;
    KernelSelector& operator=(const KernelSelector&) = delete;
    virtual ~KernelSelector() = default;

    const CapabilityMasks* capabilities; ///< In the kernel's record; null for a kernel without restrictions.
};

} // namespace KSEL
