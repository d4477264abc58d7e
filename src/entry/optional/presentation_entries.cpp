#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "resources/resource.h"

#include <velna/ddi_optional_tables.h>

namespace NUVRA::DdiOptional {
namespace {

HRESULT GetGammaCaps(const GetGammaCapsArgs* args)
{
    if (!args) {
        return S_OK;
    }
    return Catching([&] {
        GammaControlCaps& caps = Required(args->caps);
        caps = {.maxConvertedValue = 1.0F, .controlPointCount = std::tuple_size_v<decltype(caps.controlPoints)>};
        for (uint32_t point = 0; point < caps.controlPointCount; ++point) {
            caps.controlPoints[point] = static_cast<float>(point) / static_cast<float>(caps.controlPointCount - 1);
        }
        return S_OK;
    });
}

HRESULT SetDisplayMode(const SetPrimaryArgs* args)
{
    return Catching([&] {
        const Device& device = Required(Required(args).device);
        return device.Callbacks().Kernel<KernelThunk::pfnSetDisplayModeCb>(
            SetDisplayModeArgs{.primaryAllocation = ObjectOf(args->resource).allocationHandle});
    });
}

HRESULT QueryPresentation(PresentationQueryArgs* args)
{
    return Catching([&] {
        const Device& device = Required(Required(args).device);
        PresentationEscape data{.inputs = args->inputs};
        const EscapeArgs escape{
            .device = device.Callbacks().RuntimeDevice(), .privateData = &data, .privateDataSize = sizeof data};
        const HRESULT result = device.Callbacks().KernelThunks().Call<KernelThunk::pfnEscapeCb>(
            device.Owner().Context().RuntimeAdapter(), &escape);
        args->results = Failed(result) ? PresentationEscape{}.results : data.results;
        return result;
    });
}

} // namespace

TableRows PresentationEntries()
{
    static const TableRow rows[] = {
        BareEntry<PresentationSlot::GetGammaCaps>(GetGammaCaps),
        BareEntry<PresentationSlot::SetDisplayMode>(SetDisplayMode),
        BareEntry<PresentationSlot::QueryPresentation>(QueryPresentation),
    };
    return rows;
}

} // namespace NUVRA::DdiOptional
