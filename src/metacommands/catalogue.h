#pragma once

#include <velna/adapter_record.h>
#include <velna/interface_version.h>
#include <velna/metacommand.h>

#include <span>

namespace NUVRA {

enum class MetaCommandKind : int32_t {
    Unknown = -1,
    ConvolutionLegacy,
    GemmLegacy,
    PoolingLegacy,
    Convolution,
    Gemm,
    Mvn,
    Pooling,
    Lstm,
    DStorageCustom, ///< Listed and queried, but never created.
    Unlisted,
};

MetaCommandKind KindFromGuid(const Guid& id);

/// The bytes of private memory that the runtime is asked for. `kind` is known.
uint64_t PrivateSizeOf(MetaCommandKind kind);

inline bool SupportsMetaCommands(const AdapterRecord& adapter)
{
    return adapter.Has(Capability::InterfaceC0032);
}

/// The number of metacommands that an application of this version is told about.
uint32_t CountMetaCommands(InterfaceVersion version);

/// Describes as many as fit, and leaves the rest of `descriptions` alone.
void DescribeMetaCommands(InterfaceVersion version, std::span<MetaCommandDescription> descriptions);

} // namespace NUVRA
