#include "blit/clears.h"
#include "commands/command_list.h"
#include "entry/ddi_tables.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_clears.h>

namespace NUVRA::DdiCommandList {
namespace {

static_assert(sizeof(ClearRect) == sizeof(ClearRectangle) && offsetof(ClearRect, bottom) == 12);

std::span<const ClearRectangle> RectanglesOf(uint32_t count, const ClearRect* rectangles)
{
    if (!rectangles) {
        return {};
    }
    return {reinterpret_cast<const ClearRectangle*>(rectangles), count};
}

void ClearRenderTargetView(CommandList& list, CpuDescriptorHandle view, const float color[4], uint32_t count,
                           const ClearRect* rectangles)
{
    Require(view && color);
    NUVRA::ClearRenderTargetView(list, RtvDescriptor::At(view), {color[0], color[1], color[2], color[3]},
                                 RectanglesOf(count, rectangles));
}

} // namespace

TableRows ClearEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ClearRenderTargetView, ClearRenderTargetView>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
