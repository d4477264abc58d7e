/*
 * Builds root signatures from parameters that own their ranges, in the description version that
 * the device takes. The helpers make single parameters, and MakeRootSignature flattens them into
 * the array of plain structures that the driver reads. A device with the first creation function
 * gets a further conversion to the older structures. The descriptions hold bare pointers into
 * vectors, which therefore have to stay alive and unchanged until the create call returns.
 */
#include "sim/runtime/root_signature.h"

#include "base/bytes.h"

#include <bit>
#include <list>

namespace NUVRA::sim {
namespace {

RootSignature MakeVersion10(const Device& device, const RootSignatureDesc& newest)
{
    std::vector<RootParameterV1> parameters;
    std::list<std::vector<DescriptorRangeV1>> tables;
    for (const RootParameter& source : std::span(newest.parameters, newest.parameterCount)) {
        // The bit cast also carries over a table's pointer to ranges of the newer form, which is
        // replaced below.
        RootParameterV1& parameter = parameters.emplace_back(std::bit_cast<RootParameterV1>(source));
        if (source.type == RootParameterType::DescriptorTable) {
            auto& ranges = tables.emplace_back();
            for (const DescriptorRange& r : std::span(source.table.ranges, source.table.rangeCount)) {
                ranges.push_back({r.type, r.descriptorCount, r.baseShaderRegister, r.registerSpace, r.offsetInTable});
            }
            // Taken only after the last push_back, because a growing vector moves its elements.
            parameter.table.ranges = ranges.data();
        }
    }
    const RootSignatureDescV1 desc{newest.parameterCount, parameters.data(), newest.staticSamplerCount,
                                   newest.staticSamplers, newest.flags};
    return device.Create<NUVRA::RootSignature, DeviceSlot::CalcPrivateRootSignatureSize,
                         DeviceSlot::CreateRootSignature, DeviceSlot::DestroyRootSignature>(RootSignatureArgsV1{&desc});
}

} // namespace

Parameter Constants(uint32_t valueCount, uint32_t shaderRegister)
{
    // The order differs from that of the function's parameters: Constants(4, 1) stores {1, 0, 4}.
    return {{.type = RootParameterType::Constants, .constants = {shaderRegister, 0, valueCount}}};
}

Parameter RootView(RootParameterType type, uint32_t shaderRegister)
{
    return {{.type = type, .descriptor = {.shaderRegister = shaderRegister}}};
}

Parameter Table(std::vector<DescriptorRange> ranges)
{
    // The table does not point at its ranges yet. MakeRootSignature sets the pointer, so a
    // Parameter can be copied before that without pointing into another one's vector.
    return {{.type = RootParameterType::DescriptorTable}, std::move(ranges)};
}

Parameter Table(DescriptorRangeType type, uint32_t descriptorCount)
{
    return Table({{.type = type, .descriptorCount = descriptorCount}});
}

StaticSampler DefaultStaticSampler()
{
    return {.addressU = 1, .addressV = 1, .addressW = 1, .maxAnisotropy = 1, .comparisonFunc = 1, .maxLod = 14};
}

RootSignature MakeRootSignature(const Device& device, const std::vector<Parameter>& parameters,
                                const std::vector<StaticSampler>& staticSamplers, uint32_t flags)
{
    std::vector<RootParameter> flat;
    // Bound by reference, so that ranges.data() points into the caller's vectors and not into a
    // copy that ends with the iteration.
    for (const auto& [parameter, ranges] : parameters) {
        flat.push_back(parameter);
        if (parameter.type == RootParameterType::DescriptorTable) {
            flat.back().table = {Low32(ranges.size()), ranges.data()};
        }
    }
    const RootSignatureDesc desc{Low32(flat.size()), flat.data(), Low32(staticSamplers.size()), staticSamplers.data(),
                                 flags};
    if (device.Has<DeviceSlot::CreateRootSignature>()) {
        return MakeVersion10(device, desc);
    }
    constexpr uint32_t Version11 = 2;
    return device.Create<NUVRA::RootSignature, DeviceSlot::CalcPrivateRootSignatureSizeV2,
                         DeviceSlot::CreateRootSignatureV2, DeviceSlot::DestroyRootSignature>(
        RootSignatureArgs{Version11, &desc});
}

} // namespace NUVRA::sim
