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
    if (dispatch != 0 || offsetsOnly != 0) {
        return;
    }
    std::copy_n(scalarArgs, scalarArgCount, scalars);
    groups = groupCount;
}

void SetLinearDispatch(ShaderImpl& shader, uint32_t items)
{
    constexpr uint32_t Width = 16;
    const uint32_t groups = items / Width + (items % Width != 0);
    shader.groupCount = {groups, 1, 1};
    shader.globalSize = {groups * Width, 1, 1};
    shader.localSize = {Width, 1, 1};
}

KernelRecord& KernelRecordOf(uint32_t id)
{
    return kernelDatabase[id];
}

} // namespace KSEL
