/*
 * Reduces the description of a state object to one 64-bit hash. Words gathers 32-bit words and
 * Into folds them into the hash of the step before, so both the order of words and the division
 * into steps affect the result. HashDescription chains the type and the subobject count, then
 * takes in a separate hash from HashSubobject for each subobject. Other objects that a description
 * refers to enter by their own hashes, not by their addresses. The constructor adds one more step
 * when the description extends an existing object.
 */
#include "pipelines/state_object.h"

#include "base/word_mixer.h"
#include "pipelines/root_signature.h"
#include "platform/handles.h"

#include <cwchar>
#include <span>
#include <vector>

namespace NUVRA {
namespace {

/// The words that one step of the hash takes in.
class Words {
public:
    // Accepts exactly uint32_t, so a 64-bit value cannot be narrowed unnoticed and has to go
    // through Add64, which puts the low word first.
    Words& operator()(std::same_as<uint32_t> auto... words)
    {
        (words_.push_back(words), ...);
        return *this;
    }
    Words& Add64(uint64_t value) { return (*this)(Low32(value), High32(value)); }

    /// A step continues from the packed result of the last one, with the first state word afresh. 0 stands for the
    /// hash of nothing.
    uint64_t Into(uint64_t hash) const
    {
        WordMixer mixer(hash != 0 ? hash : WordMixer::Empty);
        for (const uint32_t word : words_) {
            mixer.Add(word);
        }
        return mixer.Value();
    }

private:
    std::vector<uint32_t> words_;
};

/// Two bytes of each character's memory are hashed, whatever the width of a character.
uint64_t HashWideString(const wchar_t* text)
{
    // A null pointer and an empty string both give 0, so a name left out and an empty name hash
    // alike.
    const size_t length = text != nullptr ? std::wcslen(text) : 0;
    if (length == 0) {
        return 0;
    }
    return WordMixer().HashBytes(std::as_bytes(std::span(text, length)).first(2 * length)).Value();
}

// The cast is unchecked, so the caller must choose Desc by the subobject's type. A null
// description fails in Required.
template <class Desc>
const Desc& DescOf(const StateSubobject& subobject)
{
    return Required(static_cast<const Desc*>(subobject.desc));
}

// All exports go into a single step, six words for each, with the closing 0 as part of the
// sequence. A step is run even when the count is 0.
uint64_t HashExports(uint64_t hash, uint32_t count, const ExportDesc* exports)
{
    Words words;
    for (const ExportDesc& entry : RequiredArray(exports, count)) {
        words.Add64(HashWideString(entry.name)).Add64(HashWideString(entry.exportToRename))(entry.flags, 0u);
    }
    return words.Into(hash);
}

uint64_t HashSubobject(const StateSubobject& subobject)
{
    // Starting from the type keeps apart the kinds that share a case below, such as a ShaderConfig
    // and a PipelineConfig with the same pair of values.
    uint64_t hash = Words()(static_cast<uint32_t>(subobject.type)).Into(0);
    switch (subobject.type) {
    case SubobjectType::StateObjectConfig: return Words()(DescOf<StateObjectConfigDesc>(subobject).flags).Into(hash);
    case SubobjectType::GlobalRootSignature:
    case SubobjectType::LocalRootSignature: {
        const RootSignature* signature = ObjectOrNull(DescOf<RootSignatureSubobjectDesc>(subobject).rootSignature);
        return Words().Add64(signature ? signature->BindingHash() : 0).Into(hash);
    }
    case SubobjectType::DxilLibrary: {
        const auto& library = DescOf<DxilLibraryDesc>(subobject);
        Require(library.code != nullptr);
        Words code;
        // The second word of the code is taken as its length in words, counted from the first
        // word, so that many words must be readable.
        for (const uint32_t word : std::span(library.code, library.code[1])) {
            code(word);
        }
        hash = Words()(library.exportCount).Into(code.Into(hash));
        return HashExports(hash, library.exportCount, library.exports);
    }
    case SubobjectType::ExistingCollection: {
        const auto& collection = DescOf<ExistingCollectionDesc>(subobject);
        // Only a null handle is refused here. A handle whose record holds no object passes and
        // adds 0 in place of a hash.
        Require(static_cast<bool>(collection.collection));
        const StateObject* existing = ObjectOrNull(collection.collection);
        hash = Words()(collection.exportCount).Into(Words().Add64(existing ? existing->Hash() : 0).Into(hash));
        return HashExports(hash, collection.exportCount, collection.exports);
    }
    case SubobjectType::ShaderConfig:
    case SubobjectType::PipelineConfig: {
        const auto& pair = DescOf<ConfigPairDesc>(subobject);
        return Words()(pair.first, pair.second).Into(hash);
    }
    case SubobjectType::HitGroup: {
        const auto& group = DescOf<HitGroupDesc>(subobject);
        Words words;
        words.Add64(HashWideString(group.hitGroupExport))(group.type, 0u);
        words.Add64(HashWideString(group.anyHitShaderImport)).Add64(HashWideString(group.closestHitShaderImport));
        words.Add64(HashWideString(group.intersectionShaderImport))(group.trailingWord, 0u);
        return words.Into(hash);
    }
    case SubobjectType::ExportSummary: {
        const auto& summary = DescOf<ExportSummaryDesc>(subobject);
        hash = Words()(summary.count).Into(hash);
        // Each entry is a step of its own with ten words, unlike the exports above, which share
        // one step. Merging the steps would change the hash.
        for (const ExportSummaryEntry& entry : RequiredArray(summary.entries, summary.count)) {
            Words words;
            words.Add64(HashWideString(entry.first)).Add64(HashWideString(entry.second));
            hash = words(0u, 0u, 0u, 0u, entry.trailingWord, 0u).Into(hash);
        }
        return Words()(summary.trailingWord).Into(hash);
    }
    default: return hash;
    }
}

uint64_t HashDescription(const StateObjectArgs& args)
{
    const uint64_t head = Words()(args.subobjectCount).Into(Words()(args.type).Into(0));
    if (args.subobjectCount == 0) {
        return head;
    }
    // Each subobject is hashed from a fresh start, so equal ones give the same two words wherever
    // they stand. Their order still counts, because the words are taken in as listed.
    Words results;
    for (const StateSubobject& subobject : RequiredArray(args.subobjects, args.subobjectCount)) {
        results.Add64(HashSubobject(subobject));
    }
    return results.Into(head);
}

} // namespace

StateObject::StateObject(const StateObjectArgs& args, StateObjectHandle existing)
    : type_(args.type), hash_(HashDescription(args))
{
    // Without an existing object the hash stays as it is. A handle with no object behind it still
    // adds a step, with 0 as the hash.
    if (existing) {
        const StateObject* object = ObjectOrNull(existing);
        hash_ = Words().Add64(object ? object->Hash() : 0).Into(hash_);
    }
}

} // namespace NUVRA
