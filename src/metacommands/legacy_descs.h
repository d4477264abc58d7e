#pragma once

#include <velna/metacommand_descs.h>

// A first-generation descriptor is converted once, at creation. Any bytes convert; the support checks judge the result.

namespace NUVRA {

MetaCommandTensorDesc ConvertLegacyTensorDesc(const MetaCommandLegacyTensorDesc& legacy);

ConvolutionDesc ReadLegacyCreateDesc(const LegacyConvolutionDesc& legacy);
GemmDesc ReadLegacyCreateDesc(const LegacyGemmDesc& legacy);
PoolingDesc ReadLegacyCreateDesc(const LegacyPoolingDesc& legacy);

} // namespace NUVRA
