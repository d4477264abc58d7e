#include "ksel/selection.h"

#include "ksel/requests.h"

#include <span>

namespace KSEL {

std::vector<std::unique_ptr<GemmShaderSelector>> gemmSelectors;
std::vector<std::unique_ptr<MaskShaderSelector>> maskSelectors;

namespace {

using NUVRA::MetaCommandTensorDesc;

/// The kernels read the elements of a row one after the other.
bool HasPackedRows(const TensorDesc& tensor)
{
    const uint32_t n = tensor.dimensionCount;
    if (n == 0 || n > tensor.size.size()) {
        return false;
    }
    const uint32_t size = tensor.size[n - 1];
    const uint32_t stride = tensor.stride[n - 1];
    return !(size >= 2 && stride != 1) && !(size == 1 && stride > 1);
}

constexpr uint64_t RegionAlignment = 64;

uint64_t Align64(uint64_t bytes)
{
    return (bytes + RegionAlignment - 1) / RegionAlignment * RegionAlignment;
}

uint64_t ElementBytes(const MetaCommandTensorDesc& tensor)
{
    constexpr uint64_t Sizes[] = {4, 2, 4, 4, 2, 2, 1, 1};
    const auto code = static_cast<uint64_t>(tensor.dataType);
    return code < std::size(Sizes) ? Sizes[code] : 0;
}

uint32_t OffsetIn(uint64_t regionBytes, const MetaCommandTensorDesc& tensor)
{
    const uint64_t size = ElementBytes(tensor);
    return static_cast<uint32_t>(size == 0 ? 0 : regionBytes / size);
}

/// From the first element to the last. A record that claims more dimensions than it has is taken as one element.
uint64_t SpannedElements(const MetaCommandTensorDesc& tensor)
{
    const auto count = static_cast<int32_t>(tensor.dimensionCount);
    if (tensor.dimensionCount == 0) {
        return 0;
    }
    if (count < 0 || tensor.dimensionCount > NUVRA::MaxTensorDimensions) {
        return 1;
    }
    uint64_t elements = 1;
    for (size_t d = 0; d < tensor.dimensionCount; ++d) {
        elements += (tensor.size[d] - 1) * tensor.stride[d];
    }
    return elements;
}

struct Regions {
    uint64_t& persistent;
    uint64_t& temporary;

    /// A managed tensor, or what a sub-shader makes of one, lives in the persistent resource.
    uint64_t& For(const MetaCommandTensorDesc& tensor)
    {
        return tensor.flags != NUVRA::TensorFlags::None ? persistent : temporary;
    }
};

void AssignInputRegion(ShaderImpl& shader, uint32_t input, const MetaCommandTensorDesc& tensor, Regions& regions)
{
    uint32_t j = input;
    if (shader.inputsSwapped != 0 && input < 2) {
        j = 1 - input;
    }
    if (shader.GetInputTransform(j) == InputTransform::Direct) {
        if (tensor.flags != NUVRA::TensorFlags::None) {
            shader.SetInputOffset(j, OffsetIn(regions.persistent, tensor));
            regions.persistent += Align64(SpannedElements(tensor) * ElementBytes(tensor));
        }
        return;
    }
    const ShaderHolder* prepared = shader.GetInputShader(j);
    if (prepared == nullptr || prepared->shader == nullptr) {
        return;
    }
    uint64_t& region = regions.For(tensor);
    const uint32_t offset = OffsetIn(region, tensor);
    shader.SetInputOffset(j, offset);
    prepared->shader->SetOutputOffset(offset);
    region += Align64(prepared->shader->GetOutputSize());
}

void AssignOutputRegion(ShaderImpl& shader, const MetaCommandTensorDesc& tensor, Regions& regions)
{
    if (shader.GetOutputTransform() == InputTransform::Direct) {
        if (tensor.flags != NUVRA::TensorFlags::None) {
            shader.SetOutputOffset(OffsetIn(regions.persistent, tensor));
            regions.persistent += Align64(SpannedElements(tensor) * ElementBytes(tensor));
        }
        return;
    }
    const ShaderHolder* finishing = shader.GetOutputShader();
    if (finishing == nullptr || finishing->shader == nullptr) {
        return;
    }
    uint64_t& region = regions.For(tensor);
    const uint32_t offset = OffsetIn(region, tensor);
    shader.SetOutputOffset(offset);
    finishing->shader->SetOutputOffset(offset);
    region += Align64(finishing->shader->GetOutputSize());
}

template <class Desc>
void SizeResources(const ShaderHolder& holder, const Desc& desc, uint64_t& persistentSize, uint64_t& temporarySize)
{
    persistentSize = 0;
    temporarySize = 0;
    if (holder.shader == nullptr) {
        return;
    }
    ShaderImpl& shader = *holder.shader;
    const auto tensors = desc.Tensors();
    if (const ShaderHolder* auxiliary = shader.GetAuxiliaryShader(); auxiliary != nullptr && auxiliary->shader) {
        auxiliary->shader->SetOutputOffset(OffsetIn(persistentSize, *tensors[0]));
        persistentSize += Align64(auxiliary->shader->GetOutputSize());
    }
    Regions regions{persistentSize, temporarySize};
    for (uint32_t input = 0; input < 3; ++input) {
        if (tensors[input] != nullptr) {
            AssignInputRegion(shader, input, *tensors[input], regions);
        }
    }
    AssignOutputRegion(shader, *tensors[3], regions);
}

} // namespace

HolderPtr CreateCopyShader(const CopyParams& params)
{
    return std::make_unique<ShaderHolder>(std::make_unique<CopyShader>(params));
}

HolderPtr CreateMaskShader(const ConvolutionDesc& desc)
{
    for (const std::unique_ptr<MaskShaderSelector>& selector : maskSelectors) {
        if (selector != nullptr && selector->IsApplicable(desc)) {
            return MaskShader::Create(desc);
        }
    }
    return nullptr;
}

HolderPtr SelectGemmShader(const Context& context, const NUVRA::GemmDesc& desc)
{
    if (!IsActivationServed(desc.attributes.activation) || !CheckGemmDescriptor(desc)) {
        return nullptr;
    }
    GemmDesc gemm = TranslateGemmDesc(desc);
    FinalizeGemmDesc(gemm);
    const CapabilityMasks request = BuildGemmRequest(gemm);
    if (!HasPackedRows(gemm.a) || !HasPackedRows(gemm.b) || !HasPackedRows(gemm.output)) {
        return nullptr;
    }
    for (const std::unique_ptr<GemmShaderSelector>& selector : gemmSelectors) {
        if (selector != nullptr && selector->IsApplicable(gemm, request, context)) {
            return selector->CreateShader(gemm, context);
        }
    }
    return nullptr;
}

void QueryGemmTensorRequirements(const Context& context, const GemmLayoutQuery& query, GemmRequirementList& list)
{
    list.count = 0;
    // A query has room for no more requests than this, and the list for no more records.
    if (query.requestCount > NUVRA::MaxTensorRequests || !CheckGemmQuery(query)) {
        return;
    }
    const GemmQueryInfo info = GemmQueryInfoOf(query);
    const CapabilityMasks request = BuildGemmQueryRequest(query);
    ServedFlags served(query.requestCount);
    for (const std::unique_ptr<GemmShaderSelector>& selector : gemmSelectors) {
        if (list.count >= query.requestCount) {
            break;
        }
        if (selector != nullptr) {
            selector->AppendTensorRequirements(info, request, list, served, context.platformInfo, context);
        }
    }
}

void GetResourceSizes(const ShaderHolder& holder, const NUVRA::ConvolutionDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize)
{
    SizeResources(holder, desc, persistentSize, temporarySize);
}

void GetResourceSizes(const ShaderHolder& holder, const NUVRA::GemmDesc& desc, uint64_t& persistentSize,
                      uint64_t& temporarySize)
{
    SizeResources(holder, desc, persistentSize, temporarySize);
}

} // namespace KSEL
