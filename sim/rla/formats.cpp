#include "sim/rla/formats.h"

#include <array>

namespace NUVRA::sim {

const DxgiFormatInfo* LayoutFormatInfo(RlaFormat code)
{
    // A code stands for the first DXGI format that has it, and rather for one that views can have.
    static const auto byCode = [] {
        std::array<const DxgiFormatInfo*, 512> table{};
        for (uint32_t number = 1; number < DxgiFormatCount; ++number) {
            const DxgiFormatInfo& info = FormatInfo(DxgiFormat{number});
            const DxgiFormatInfo*& known = table.at(static_cast<uint32_t>(info.layoutFormat));
            if (info.layoutFormat != RlaFormat::None && (!known || (!known->isViewFormat && info.isViewFormat))) {
                known = &info;
            }
        }
        table[static_cast<uint32_t>(RlaFormat::Generic128)] = &FormatInfo(DxgiFormat::R32G32B32A32_UINT);
        return table;
    }();
    const auto index = static_cast<uint32_t>(code);
    return index < byCode.size() ? byCode[index] : nullptr;
}

} // namespace NUVRA::sim
