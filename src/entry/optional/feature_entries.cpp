#include "base/bytes.h"
#include "entry/adapter/by_capability.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"

#include <velna/ddi_optional_tables.h>

#include <algorithm>

namespace NUVRA::DdiOptional {
namespace {

using enum OptionalFeature;

/// Newest first; 0 where there is none.
using FeatureVersions = std::array<uint32_t, 2>;

constexpr ByCapability<FeatureVersions> VideoVersions[] = {
    {Capability::InterfaceC0050Build92, {24, 22}},
    {Capability::InterfaceC0050, {22, 17}},
    {Capability::InterfaceC0046, {17}},
    {Capability::InterfaceC003C, {15}},
    {Capability::InterfaceC0032, {13}},
    {Capability::InterfaceC0028, {12}},
    {Capability::InterfaceC001E, {8}},
};

constexpr ByCapability<FeatureVersions> ProtectedSessionVersions[] = {
    {Capability::InterfaceC0046, {3}},
    {Capability::InterfaceC0032, {2}},
};

/// Whether the device has a companion object, whose features it then offers. Another device's companion does not
/// count, or a device's answers would depend on the devices that came before it.
bool HasCompanion(Device& device)
{
    return device.Companion() != nullptr;
}

/// None for a feature that the device does not know.
std::optional<FeatureVersions> VersionsOf(Device& device, OptionalFeature feature)
{
    if (feature == PassExperiment || feature == ShaderCaching) {
        return FeatureVersions{1};
    }
    if (!HasCompanion(device)) {
        return std::nullopt;
    }
    const Adapter& adapter = device.Owner();
    switch (feature) {
    case Video: return FirstGranted(adapter.Record(), VideoVersions).value_or(FeatureVersions{});
    case ProtectedSessions: return FirstGranted(adapter.Record(), ProtectedSessionVersions).value_or(FeatureVersions{});
    case VideoExtensions: return FeatureVersions{1};
    default: return std::nullopt;
    }
}

void FeatureList(Device& device, uint32_t* count, OptionalFeature* features)
{
    constexpr OptionalFeature All[] = {PassExperiment, ShaderCaching, Video, ProtectedSessions};
    const Adapter& adapter = device.Owner();
    uint32_t offered = 2;
    if (HasCompanion(device)) {
        offered += adapter.Record().Has(Capability::InterfaceC0032) ? 2 : 1;
    }

    Require(count != nullptr);
    if (features) {
        std::copy_n(All, offered, features);
    } else {
        *count = offered;
    }
}

void FeatureQuery(Device& device, OptionalFeature feature, uint32_t* count, uint32_t* versions)
{
    const std::optional<FeatureVersions> offered = VersionsOf(device, feature);
    if (versions) {
        Require(count != nullptr);
        std::ranges::remove_copy(offered.value_or(FeatureVersions{}), versions, 0u);
    } else if (count) {
        *count = offered ? 1 + (offered->back() != 0) : 0;
    }
}

/// No feature needs to be switched on.
void FeatureEnable(Device&, OptionalFeature, uint32_t) {}

void FeatureData(Device& device, OptionalFeature feature, const void* data, size_t size)
{
    if (feature == RuntimeShaderCache) {
        Require(data && size == sizeof(ShaderCacheCallbacks));
        device.Shaders().cache.Connect(Load<ShaderCacheCallbacks>(data));
    } else if (feature == CompanionValue && device.Companion() && size == sizeof(uint64_t)) {
        Require(data != nullptr);
        device.Companion()->featureValue = Load<uint64_t>(data);
    }
}

} // namespace

TableRows FeatureEntries()
{
    static const TableRow rows[] = {
        Entry<FeatureSlot::FeatureList, FeatureList>(),
        Entry<FeatureSlot::FeatureQuery, FeatureQuery>(),
        Entry<FeatureSlot::FeatureEnable, FeatureEnable>(),
        Entry<FeatureSlot::FeatureData, FeatureData>(),
    };
    return rows;
}

} // namespace NUVRA::DdiOptional
