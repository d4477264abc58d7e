#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "resources/format_support.h"

namespace NUVRA::DdiDevice {
namespace {

constexpr uint32_t MaxQueryableSampleCount = 32;

bool IsQueryable(DxgiFormat format)
{
    return format != DxgiFormat::UNKNOWN && format <= LastQueryableFormat;
}

void CheckFormatSupport(Device& device, DxgiFormat format, Flags<FormatSupport>* support)
{
    Require(support && IsQueryable(format));
    *support = GetFormatSupport(format);
    if (device.Owner().Settings().extendedFormats && IsExtendedFormat(format)) {
        support->Set(FormatSupport::UnorderedAccessWrite | FormatSupport::UnorderedAccessRead);
    }
}

void CheckMultisampleQualityLevels(Device&, DxgiFormat format, uint32_t sampleCount, Flags<MultisampleQueryFlag> flags,
                                   uint32_t* levels)
{
    Require(levels && IsQueryable(format) && sampleCount <= MaxQueryableSampleCount);
    const bool tiled = flags.Has(MultisampleQueryFlag::TiledResource);
    const bool is128Bit = format <= DxgiFormat::R32G32B32A32_SINT;

    // For a tiled resource with any other sample count, the runtime's own value stands.
    if (tiled && is128Bit && sampleCount >= 2) {
        *levels = 0;
    } else if (!tiled || sampleCount == 1 || sampleCount == 4) {
        *levels = GetMultisampleQualityLevelCount(format, sampleCount);
    }
}

} // namespace

TableRows FormatEntries()
{
    static const TableRow rows[] = {
        ForwardedEntry<DeviceSlot::CheckFormatSupport, CheckFormatSupport>(),
        ForwardedEntry<DeviceSlot::CheckMultisampleQualityLevels, CheckMultisampleQualityLevels>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
