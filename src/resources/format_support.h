#pragma once

#include <velna/ddi_formats.h>

namespace NUVRA {

/// The highest format that the runtime may ask about.
inline constexpr DxgiFormat LastQueryableFormat = DxgiFormat::B4G4R4A4_UNORM;

Flags<FormatSupport> GetFormatSupport(DxgiFormat format);

/// Whether the setting for extended formats gives the format unordered access.
bool IsExtendedFormat(DxgiFormat format);

uint32_t GetMultisampleQualityLevelCount(DxgiFormat format, uint32_t sampleCount);

} // namespace NUVRA
