#pragma once

// The fixed-function state objects that graphics pipelines are put together from.

#include <velna/ddi_tables.h>
#include <velna/dxgi_format.h>
#include <velna/prefix.h>
#include <velna/state_descs.h>

namespace NUVRA {

using ElementLayoutHandle = Handle<class ElementLayout>;
using BlendStateHandle = Handle<class BlendState>;
using DepthStencilStateHandle = Handle<class DepthStencilState>;
using RasterizerStateHandle = Handle<class RasterizerState>;

enum class InputClass : uint32_t { PerVertex, PerInstance };

struct InputElement {
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    DxgiFormat format;
    InputClass inputClass;
    uint32_t instanceStepRate;
    uint32_t inputRegister;
};
static_assert(sizeof(InputElement) == 24);

struct ElementLayoutArgs {
    const InputElement* elements;
    uint32_t elementCount;
};

using BlendDescV1 = Prefix<BlendDesc, 328>;
using DepthStencilDescV1 = Prefix<DepthStencilDesc, 60>;
using DepthStencilDescV2 = Prefix<DepthStencilDesc, 80>;
using RasterizerDescV1 = Prefix<RasterizerDesc, 48>;

namespace DeviceSlot {

template <uint32_t Index, class Desc, VersionRange Versions>
using CalcPrivateStateSize = DeviceCoreSlot<Index, size_t(DeviceHandle, const Desc*), Versions>;
template <uint32_t Index, class Desc, class State, VersionRange Versions>
using CreateStateFrom = DeviceCoreSlot<Index, void(DeviceHandle, const Desc*, Handle<State>), Versions>;

using CalcPrivateElementLayoutSize = CalcPrivateStateSize<3, ElementLayoutArgs, Before(Interface::C000A)>;
using CalcPrivateElementLayoutSizeV2 = CalcPrivateStateSize<3, ElementLayoutArgs, Since(Interface::C000A)>;
using CreateElementLayout = CreateStateFrom<4, ElementLayoutArgs, ElementLayout, Before(Interface::C000A)>;
using CreateElementLayoutV2 = CreateStateFrom<4, ElementLayoutArgs, ElementLayout, Since(Interface::C000A)>;
using DestroyElementLayout = DeviceCoreSlot<5, void(DeviceHandle, ElementLayoutHandle)>;

using CalcPrivateBlendStateSize = CalcPrivateStateSize<6, BlendDescV1, Before(Interface::C000A)>;
using CalcPrivateBlendStateSizeV2 = CalcPrivateStateSize<6, BlendDesc, Since(Interface::C000A)>;
using CreateBlendState = CreateStateFrom<7, BlendDescV1, BlendState, Before(Interface::C000A)>;
using CreateBlendStateV2 = CreateStateFrom<7, BlendDesc, BlendState, Since(Interface::C000A)>;
using DestroyBlendState = DeviceCoreSlot<8, void(DeviceHandle, BlendStateHandle)>;

using CalcPrivateDepthStencilStateSize = CalcPrivateStateSize<9, DepthStencilDescV1, Before(Interface::C000A)>;
using CalcPrivateDepthStencilStateSizeV2 =
    CalcPrivateStateSize<9, DepthStencilDescV2, Between(Interface::C000A, Interface::C0014)>;
using CalcPrivateDepthStencilStateSizeV3 = CalcPrivateStateSize<9, DepthStencilDesc, Since(Interface::C0014)>;
using CreateDepthStencilState = CreateStateFrom<10, DepthStencilDescV1, DepthStencilState, Before(Interface::C000A)>;
using CreateDepthStencilStateV2 =
    CreateStateFrom<10, DepthStencilDescV2, DepthStencilState, Between(Interface::C000A, Interface::C0014)>;
using CreateDepthStencilStateV3 = CreateStateFrom<10, DepthStencilDesc, DepthStencilState, Since(Interface::C0014)>;
using DestroyDepthStencilState = DeviceCoreSlot<11, void(DeviceHandle, DepthStencilStateHandle)>;

using CalcPrivateRasterizerStateSize = CalcPrivateStateSize<12, RasterizerDescV1, Before(Interface::C000A)>;
using CalcPrivateRasterizerStateSizeV2 = CalcPrivateStateSize<12, RasterizerDesc, Since(Interface::C000A)>;
using CreateRasterizerState = CreateStateFrom<13, RasterizerDescV1, RasterizerState, Before(Interface::C000A)>;
using CreateRasterizerStateV2 = CreateStateFrom<13, RasterizerDesc, RasterizerState, Since(Interface::C000A)>;
using DestroyRasterizerState = DeviceCoreSlot<14, void(DeviceHandle, RasterizerStateHandle)>;

} // namespace DeviceSlot
} // namespace NUVRA
