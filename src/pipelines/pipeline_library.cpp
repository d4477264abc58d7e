/*
 * Splits a library's bytes into a count, an entry table and a data area, without copying them, and
 * writes them back with the records of added pipelines behind. One map holds both sorts of entry:
 * below the loaded count an entry's offset matters, from there on its handle value does, which
 * leads back to the pipeline object. SerializedSize notes in sizedBuilt_ which added pipelines it
 * counted as their replacements, and Serialize follows that note, so replacements are stored only
 * after a size query.
 */
#include "pipelines/pipeline_library.h"

#include "base/byte_reader.h"
#include "pipelines/pipeline_blob.h"
#include "platform/handles.h"

#include <algorithm>

namespace NUVRA {

PipelineLibrary::PipelineLibrary(ByteSpan blob) : blob_(blob)
{
    if (blob.empty()) {
        return;
    }
    ByteReader reader(blob);
    loadedCount_ = reader.Read<uint32_t>();
    loadedEntries_ = reader.Take(loadedCount_, sizeof(Entry));
    dataArea_ = reader.Take(reader.Remaining());
    for (uint32_t index = 0; index < loadedCount_; ++index) {
        const auto entry = Load<Entry>(&loadedEntries_[index * sizeof(Entry)]);
        // An offset equal to the area's length is refused too, so StoredRecord has at least one
        // byte to give for a loaded index.
        Require(entry.offset < dataArea_.size());
        entries_.emplace(index, entry);
    }
}

void PipelineLibrary::Add(uint64_t index, PipelineStateHandle pipeline)
{
    // The offset 0 is only a filler: Serialize works out the real one from the lengths of the
    // records before it.
    entries_.try_emplace(index, Entry{reinterpret_cast<uintptr_t>(pipeline.record), 0});
}

ByteSpan PipelineLibrary::StoredRecord(uint64_t index) const
{
    const auto found = entries_.find(index);
    return index < loadedCount_ && found != entries_.end() ? dataArea_.subspan(found->second.offset) : ByteSpan();
}

const PipelineState& PipelineLibrary::AddedPipeline(uint64_t index) const
{
    const auto found = entries_.find(index);
    Require(found != entries_.end());
    auto* const record = reinterpret_cast<DriverHandleRecord*>(found->second.handle);
    Require(record != nullptr);
    return ObjectOf(PipelineStateHandle{record});
}

const PipelineState& PipelineLibrary::Source(const PipelineState& pipeline, bool built)
{
    const PipelineState* replacement = built ? pipeline.Background().Built() : nullptr;
    return replacement ? *replacement : pipeline;
}

uint64_t PipelineLibrary::SerializedSize() const
{
    // Loaded bytes already contain the count word, so only a library made from empty bytes adds 4
    // for it. With 100 loaded bytes and two added pipelines this gives 100 + 2 * 16 = 132, before
    // any record.
    uint64_t size = (blob_.empty() ? sizeof(uint32_t) : blob_.size()) + (EntryCount() - loadedCount_) * sizeof(Entry);
    sizedBuilt_.assign(EntryCount() - loadedCount_, false);
    for (uint64_t index = loadedCount_; index < EntryCount(); ++index) {
        const PipelineState& pipeline = AddedPipeline(index);
        // Asked once, so that the noted choice and the counted bound agree even if a background
        // build finishes in between.
        const bool built = pipeline.Background().Built() != nullptr;
        sizedBuilt_[index - loadedCount_] = built;
        size += SerializedPipelineBound(Source(pipeline, built));
    }
    return size;
}

std::byte* PipelineLibrary::Serialize(std::byte* out) const
{
    // An index without a pipeline fails the size query too, so the caller's buffer may be empty: find it before
    // anything is written.
    for (uint64_t index = loadedCount_; index < EntryCount(); ++index) {
        AddedPipeline(index);
    }
    Store(out, Low32(EntryCount()));
    std::byte* const entryTable = out + sizeof(uint32_t);
    std::byte* end = std::ranges::copy(loadedEntries_, entryTable).out;
    // The data area moves back by 16 bytes for each added entry. Offsets count from its start, so
    // the loaded entries stay right unchanged.
    end = std::ranges::copy(dataArea_, entryTable + EntryCount() * sizeof(Entry)).out;

    uint64_t offset = dataArea_.size();
    for (uint64_t index = loadedCount_; index < EntryCount(); ++index) {
        const uint64_t added = index - loadedCount_;
        // A pipeline added since the last sizing, or never sized, is stored as itself.
        const bool sizedBuilt = added < sizedBuilt_.size() && sizedBuilt_[added];
        const StoredBytes record = SerializePipeline(Source(AddedPipeline(index), sizedBuilt));
        Store(entryTable + index * sizeof(Entry), Entry{entries_.at(index).handle, offset});
        end = std::ranges::copy(record, end).out;
        offset += record.size();
    }
    return end;
}

} // namespace NUVRA
