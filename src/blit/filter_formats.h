#pragma once

#include <velna/ddi_formats.h>
#include <velna/dxgi_format.h>

// How the image filters read and write the formats of the images that they filter.

namespace NUVRA {

/// The format-support bits without which a 10:10:10:2 image cannot be written through a typed view of its own format.
inline constexpr Flags<FormatSupport> PackedStoreSupport =
    FormatSupport::UnorderedAccessWrite | FormatSupport::UnorderedAccessRead;

/// Decides how the anti-aliasing filter blends and stores: plain, sRGB, floating point, or 10:10:10:2 written as words.
enum class FilterFormatClass : uint32_t { Plain, Srgb, Float, PackedWords };

/// `packedStores` says whether the device reports both bits of `PackedStoreSupport` for R10G10B10A2_UNORM.
FilterFormatClass ClassifyFilterFormat(DxgiFormat format, bool packedStores);

/// The format of the view through which a filter writes the image; the view that reads it keeps the image's own.
DxgiFormat FilterStoreFormat(DxgiFormat format, bool packedStores);

/// The shaders of the anti-aliasing filter's blend and resolve passes for a class.
struct AntiAliasPasses {
    uint32_t blend;
    uint32_t resolve;
};
AntiAliasPasses AntiAliasPassesFor(FilterFormatClass formatClass);

/// The sRGB formats, whose sharpened values are encoded again before they are stored.
bool IsGammaEncoded(DxgiFormat format);

} // namespace NUVRA
