/*
 * Holds what kernel descriptions share: element sizes, the dispatch they store and the lookup of
 * their records. Constructors store group counts and scalar arguments in the description, and
 * GetDispatch later copies them out.
 */
#include "ksel/shader_impl.h"

#include <algorithm>

namespace KSEL {

uint32_t ElementSize(uint32_t dataType)
{
    switch (dataType) {
    case TypeBit::Float32:
    case TypeBit::UInt32:
    case TypeBit::Int32: return 4;
    case TypeBit::Float16: return 2;
    case TypeBit::UInt8:
    case TypeBit::Int8: return 1;
    default: return 0;
    }
}

void ShaderImpl::GetDispatch(uint32_t dispatch, uint32_t* scalars, std::array<uint32_t, 3>& groups,
                             uint32_t offsetsOnly) const
{
    // For these requests both outputs keep what they held before the call.
    if (dispatch != 0 || offsetsOnly != 0) {
        return;
    }
    // The caller's array needs room for scalarArgCount words.
    std::copy_n(scalarArgs, scalarArgCount, scalars);
    groups = groupCount;
}

void SetDispatch(ShaderImpl& shader, NUVRA::LaunchSize groups, NUVRA::LaunchSize local)
{
    const NUVRA::LaunchSize global = NUVRA::GlobalSize(groups, local);
    shader.groupCount = {groups.x, groups.y, groups.z};
    shader.globalSize = {global.x, global.y, global.z};
    shader.localSize = {local.x, local.y, local.z};
}

void SetLinearDispatch(ShaderImpl& shader, uint32_t items)
{
    constexpr NUVRA::LaunchSize Local{16, 1, 1};
    // For example, 40 items take 3 groups, a global size of 48.
    SetDispatch(shader, NUVRA::GroupsCovering({items, 1, 1}, Local), Local);
}

KernelRecord& KernelRecordOf(uint32_t id)
{
    return kernelDatabase[id];
}

} // namespace KSEL
