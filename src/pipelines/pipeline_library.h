#pragma once

#include "base/bytes.h"

#include <velna/handles.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace NUVRA {

class PipelineState;

/// Pipeline states that an application keeps across runs. A library is loaded from bytes that the application
/// serialised earlier, and which it keeps alive while the library lives, and it can be added to and serialised
/// again. The runtime never uses one library from two threads at once.
///
/// Serialised, it is the number of entries N (u32), N entries of 16 bytes {pipeline handle value, offset of its
/// record in the data area}, and then the data area: the stored pipeline states, back to back. Loaded records keep
/// their place at the start of the data area; the records of pipelines added since follow in index order.
class PipelineLibrary {
public:
    /// Empty bytes make an empty library. A count, entry table or offset that leaves the bytes is E_INVALIDARG.
    explicit PipelineLibrary(ByteSpan blob);

    /// The first pipeline added or loaded under an index stays. Indices are added in order, from the loaded count on.
    void Add(uint64_t index, PipelineStateHandle pipeline);

    /// The stored record of an index that came from the loaded bytes, running to the end of the data area. Empty for
    /// any other index: a pipeline that was only added has no record yet.
    ByteSpan StoredRecord(uint64_t index) const;

    /// At least as many bytes as `Serialize` writes: each added pipeline counts with a bound of its record. A
    /// pipeline added under an index is E_INVALIDARG when it is null, or when an index before it is missing.
    uint64_t SerializedSize() const;

    /// Returns the end of what it wrote. It stops at a failure, leaving the output partly written. A provisional
    /// pipeline is stored as its replacement only when this library sized it so, even if it was built since.
    std::byte* Serialize(std::byte* out) const;

private:
    struct Entry {
        uint64_t handle; ///< The value of the pipeline's handle when it was added or serialised.
        uint64_t offset; ///< Into the data area; it only means something for a loaded entry.
    };
    static_assert(sizeof(Entry) == 16);

    const PipelineState& AddedPipeline(uint64_t index) const;
    /// What the library stores for an added pipeline: the replacement when `built` and it has one.
    static const PipelineState& Source(const PipelineState& pipeline, bool built);
    uint64_t EntryCount() const { return entries_.size(); }

    ByteSpan blob_;
    uint32_t loadedCount_ = 0;
    ByteSpan loadedEntries_;
    ByteSpan dataArea_;
    std::unordered_map<uint64_t, Entry> entries_;
    /// By added index, from the last sizing: whether the pipeline counted as its replacement. Another library may
    /// size the same pipeline at another time, so this is the library's own.
    mutable std::vector<bool> sizedBuilt_;
};

} // namespace NUVRA
