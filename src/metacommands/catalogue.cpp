#include "metacommands/catalogue.h"

#include <algorithm>

namespace NUVRA {
namespace {

struct CatalogueRow {
    Guid id;
    const wchar_t* name;
    InterfaceVersion firstVersion;
    uint32_t privateSize;
};

/// In the order of `MetaCommandKind`.
constexpr CatalogueRow Catalogue[] = {
    {MetaCommandId::ConvolutionLegacy, L"Conv (Convolution)", Interface::C0032, 130816},
    {MetaCommandId::GemmLegacy, L"GEMM (General matrix multiply)", Interface::C0032, 38032},
    {MetaCommandId::PoolingLegacy, L"Pooling", Interface::C0032, 19312},
    {MetaCommandId::Convolution, L"Conv (Convolution)", Interface::C003C, 130816},
    {MetaCommandId::Gemm, L"GEMM (General matrix multiply)", Interface::C003C, 38032},
    {MetaCommandId::Mvn, L"MVN (Mean Variance Normalization)", Interface::C003C, 19584},
    {MetaCommandId::Pooling, L"Pooling", Interface::C003C, 19312},
    {MetaCommandId::Lstm, L"LSTM (Long Short-Term Memory)", Interface::C0046, 115088},
    {MetaCommandId::DStorageCustom, L"DStorageCustom Metacommand", Interface::C0032, 0},
    {MetaCommandId::Unlisted, L"", Interface::C0032, 0},
};

} // namespace

MetaCommandKind KindFromGuid(const Guid& id)
{
    const CatalogueRow* row = std::ranges::find(Catalogue, id, &CatalogueRow::id);
    return row != std::end(Catalogue) ? static_cast<MetaCommandKind>(row - Catalogue) : MetaCommandKind::Unknown;
}

uint64_t PrivateSizeOf(MetaCommandKind kind)
{
    return Catalogue[static_cast<size_t>(kind)].privateSize;
}

uint32_t CountMetaCommands(InterfaceVersion version)
{
    return static_cast<uint32_t>(std::ranges::count_if(Catalogue, [version](const CatalogueRow& row) {
        return row.firstVersion <= version && row.id != MetaCommandId::Unlisted;
    }));
}

void DescribeMetaCommands(InterfaceVersion version, std::span<MetaCommandDescription> descriptions)
{
    constexpr Flags<DirtyState> Dirty = DirtyState::ComputeRootSignature | DirtyState::PipelineState;
    auto next = descriptions.begin();
    for (const CatalogueRow& row : Catalogue) {
        if (next != descriptions.end() && row.firstVersion <= version) {
            *next++ = {row.id, row.name, Dirty, Dirty};
        }
    }
}

} // namespace NUVRA
