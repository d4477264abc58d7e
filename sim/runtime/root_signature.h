#pragma once

#include "sim/runtime/device.h"

#include <velna/ddi_root_signatures.h>

#include <span>
#include <vector>

namespace NUVRA::sim {

using RootSignature = Object<NUVRA::RootSignature>;

/// A root parameter that owns its ranges.
struct Parameter {
    RootParameter parameter;
    std::vector<DescriptorRange> ranges;
};

Parameter Constants(uint32_t valueCount, uint32_t shaderRegister = 0);
Parameter RootView(RootParameterType type, uint32_t shaderRegister = 0);
Parameter Table(std::vector<DescriptorRange> ranges);
Parameter Table(DescriptorRangeType type, uint32_t descriptorCount = 1);

/// Point-filtered and wrapping.
StaticSampler DefaultStaticSampler();

/// The first interface gets the version 1.0 description, which drops the data flags.
RootSignature MakeRootSignature(const Device& device, const std::vector<Parameter>& parameters = {},
                                const std::vector<StaticSampler>& staticSamplers = {}, uint32_t flags = 0);

} // namespace NUVRA::sim
