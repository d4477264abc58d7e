/*
 * Two device queries about a format, and the bits they use. Both return nothing and answer through
 * their last pointer, one with a set of support bits and the other with a number for one sample
 * count.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/dxgi_format.h>
#include <velna/flags.h>

namespace NUVRA {

enum class FormatSupport : uint32_t {
    ShaderSample = 0x1,
    RenderTarget = 0x2,
    Blendable = 0x4,
    MultisampleRenderTarget = 0x8,
    MultisampleLoad = 0x10,
    UnorderedAccessWrite = 0x200,
    Display = 0x400,
    Overlay = 0x4000,
    Tiled = 0x10000,
    UnorderedAccessRead = 0x20000,
    // The top bit of the word, which fits only because the underlying type is unsigned.
    NotSupported = 0x80000000,
};
void IsFlagEnum(FormatSupport);

enum class MultisampleQueryFlag : uint32_t { TiledResource = 0x1 };
void IsFlagEnum(MultisampleQueryFlag);

namespace DeviceSlot {
using CheckFormatSupport = DeviceCoreSlot<0, void(DeviceHandle, DxgiFormat, Flags<FormatSupport>*)>;
using CheckMultisampleQualityLevels =
    DeviceCoreSlot<1, void(DeviceHandle, DxgiFormat, uint32_t sampleCount, Flags<MultisampleQueryFlag>, uint32_t*)>;
} // namespace DeviceSlot

} // namespace NUVRA
