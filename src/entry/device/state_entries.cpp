#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/blend_state.h"
#include "pipelines/depth_stencil_state.h"
#include "pipelines/element_layout.h"
#include "pipelines/rasterizer_state.h"

namespace NUVRA::DdiDevice {
namespace {

/// Serves every state object in every version of its description.
constexpr auto CreateState = []<class Desc, class State>(Device&, const Desc* desc, Handle<State> handle) {
    const NewHandle<State> state(handle);
    state.Create(Widened(Required(desc)));
};

} // namespace

TableRows StateEntries()
{
    using namespace DeviceSlot;
    static const TableRow rows[] = {
        SizeEntry<CalcPrivateElementLayoutSize>(),
        ForwardedSizeEntry<CalcPrivateElementLayoutSizeV2>(),
        Entry<CreateElementLayout, CreateState>(),
        ForwardedEntry<CreateElementLayoutV2, CreateState>(),
        ForwardedDestroyEntry<DestroyElementLayout>(),

        SizeEntry<CalcPrivateBlendStateSize>(),
        ForwardedSizeEntry<CalcPrivateBlendStateSizeV2>(),
        Entry<CreateBlendState, CreateState>(),
        ForwardedEntry<CreateBlendStateV2, CreateState>(),
        ForwardedDestroyEntry<DestroyBlendState>(),

        SizeEntry<CalcPrivateDepthStencilStateSize>(),
        SizeEntry<CalcPrivateDepthStencilStateSizeV2>(),
        ForwardedSizeEntry<CalcPrivateDepthStencilStateSizeV3>(),
        Entry<CreateDepthStencilState, CreateState>(),
        Entry<CreateDepthStencilStateV2, CreateState>(),
        ForwardedEntry<CreateDepthStencilStateV3, CreateState>(),
        ForwardedDestroyEntry<DestroyDepthStencilState>(),

        SizeEntry<CalcPrivateRasterizerStateSize>(),
        ForwardedSizeEntry<CalcPrivateRasterizerStateSizeV2>(),
        Entry<CreateRasterizerState, CreateState>(),
        ForwardedEntry<CreateRasterizerStateV2, CreateState>(),
        ForwardedDestroyEntry<DestroyRasterizerState>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
