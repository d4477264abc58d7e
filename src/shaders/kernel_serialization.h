#pragma once

// The stored form of a kernel record is its head, byte for byte, and then its parts. Shader caches and pipeline
// libraries hold it. Every reader fails with E_INVALIDARG on bytes that end early or that describe an unusable kernel.

#include "base/byte_reader.h"
#include "shaders/compiler_output.h"

#include <velna/zxsc.h>

#include <vector>

namespace NUVRA {

using StoredBytes = std::vector<std::byte>;

inline void Append(StoredBytes& out, ByteSpan bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

/// A part without data is stored as zeros, so that the parts after it stay in step.
template <class Element, class Count>
void Append(StoredBytes& out, const KernelPart<Element, Count>& part)
{
    const size_t size = part.count * sizeof(Element);
    if (part.data != nullptr) {
        Append(out, ByteSpan(reinterpret_cast<const std::byte*>(part.data), size));
    } else {
        out.resize(out.size() + size);
    }
}

/// Copies parts that lie back to back into one block, and points them at it. Empty parts get a null pointer.
/// `forEachPart(visit)` must call `visit` with each `KernelPart` in the stored order.
template <class ForEachPart>
LoadedParts ReadParts(ByteReader& reader, ForEachPart forEachPart)
{
    ByteReader ahead = reader;
    forEachPart([&](const auto& part) { ahead.Take(part.count, sizeof *part.data); });
    const ByteSpan bytes = reader.Take(reader.Remaining() - ahead.Remaining());

    LoadedParts parts;
    if (!bytes.empty()) {
        parts = std::make_unique_for_overwrite<std::byte[]>(bytes.size());
        std::memcpy(parts.get(), bytes.data(), bytes.size());
    }
    const std::byte* next = parts.get();
    forEachPart([&](auto& part) {
        part.data = part.count != 0 ? reinterpret_cast<decltype(part.data)>(next) : nullptr;
        next += part.count * sizeof *part.data;
    });
    return parts;
}

// These take the heads of the five graphics stages and of the compute stage. The length of a compute kernel's payload
// is kept outside the stored record, so the caller supplies it; other stages have none.

template <class Head>
size_t StoredKernelSize(const Head& head, uint64_t payloadSize = 0);

template <class Head>
void WriteKernel(StoredBytes& out, const Head& head, uint64_t payloadSize = 0);

/// Fills `head`, whose pointers then refer to the result. It has no compiler handle. On failure it is unchanged.
template <class Head>
[[nodiscard]] LoadedParts ReadKernel(ByteReader& reader, Head& head, uint64_t payloadSize = 0);

/// Whether everything that a stored kernel reads of the root arguments is there. `layout` may be null.
template <class Head>
bool FitsLayout(const Head& head, const RootSignatureLayout* layout);

} // namespace NUVRA
