#include "resources/filter_switches.h"

namespace NUVRA {

FilterSwitches::FilterSwitches(const AdapterSettings& settings)
    : antiAliasEnabled(settings.antiAliasingFilterEnable != 0), antiAliasActive(settings.antiAliasingFilterEnable == 1),
      sharpenEnabled(settings.sharpeningFilterEnable != 0)
{}

bool FilterSwitches::Qualifies(const HeapDesc& heap, const ResourceDesc& desc) const
{
    using enum DxgiFormat;
    const bool displayFormat =
        desc.format == R10G10B10A2_UNORM || (desc.format >= B5G6R5_UNORM && desc.format <= B8G8R8X8_UNORM);
    const bool looksLikeBackBuffer =
        displayFormat && desc.resourceType == ResourceDimension::Texture2D &&
        desc.flags.HasAny(ResourceFlag::AllowRenderTarget | ResourceFlag::AllowCrossAdapter);
    return heap.flags.Has(HeapFlag::Presentable) || (filterBackBuffers && looksLikeBackBuffer);
}

size_t FilterSwitches::StateSize(const HeapDesc& heap, const ResourceDesc& desc) const
{
    static_assert(AntiAliasStateSize % 16 == 0 && SharpenStateSize % 16 == 0);
    if (!Qualifies(heap, desc)) {
        return 0;
    }
    return (AntiAliases(desc) ? AntiAliasStateSize : 0) + (Sharpens(desc) ? SharpenStateSize : 0);
}

void FilterSwitches::Reconcile(ResourceDesc& desc, bool isPresentable)
{
    if (desc.sampleCount >= 2) {
        if (antiAliasEnabled && antiAliasActive) {
            desc.sampleCount = 1;
            desc.sampleQuality = 0;
        } else {
            antiAliasEnabled = false;
            antiAliasActive = false;
        }
        sharpenEnabled = false;
    }
    if (isPresentable && (antiAliasEnabled || sharpenEnabled)) {
        desc.flags |= ResourceFlag::AllowCrossAdapter | ResourceFlag::ShaderWritable;
    }
}

} // namespace NUVRA
