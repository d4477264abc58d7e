/*
 * Flattens a list of named kernels into one run of bytes and rebuilds it with pointers to the
 * loaded data. The list structure comes first, then the two shared blocks, then for every kernel
 * its name size, name, body and parts. Reader and writer must keep to the same order, as nothing
 * in the bytes marks where a piece begins.
 */
#include "shaders/kernel_list.h"

namespace NUVRA {
namespace {

// The body is all that follows the name pointer. The name is stored as text ahead of it.
constexpr size_t BodyOffset = offsetof(KernelListElement, opaque);
constexpr size_t BodySize = sizeof(KernelListElement) - BodyOffset;

template <class Visit>
void ForEachElementPart(KernelListElement& element, Visit visit)
{
    visit(element.arguments);
    visit(element.relocations);
    visit(element.code);
    // The debug pointer and its size lie apart in the element, so a temporary part joins them for
    // the visitor. The pointer is copied back because a reading visitor replaces it.
    KernelPart<std::byte> debugData{element.debugData, element.debugDataSize};
    visit(debugData);
    element.debugData = debugData.data;
}

KernelListElement ReadElement(ByteReader& reader, std::vector<LoadedParts>& parts)
{
    KernelPart<char, uint64_t> name{.count = reader.Read<uint64_t>()};
    parts.push_back(ReadParts(reader, [&](auto visit) { visit(name); }));
    // Guarantees a terminator inside the stored bytes, so the name can be used as a C string. The
    // name "cs" is stored with size 3.
    Require(name.count != 0 && name.data[name.count - 1] == '\0');

    KernelListElement element{.name = name.data};
    std::memcpy(reinterpret_cast<std::byte*>(&element) + BodyOffset, reader.Take(BodySize).data(), BodySize);
    // The body has to be in place first, since it holds the counts by which the parts are read.
    parts.push_back(ReadParts(reader, [&](auto visit) { ForEachElementPart(element, visit); }));
    return element;
}

} // namespace

StoredBytes WriteKernelList(const KernelList& list)
{
    StoredBytes value;
    Append(value, BytesOf(list));
    Append(value, list.constants);
    Append(value, list.globals);
    for (KernelListElement element : std::span(list.kernels.data, list.kernels.count)) {
        const uint64_t nameSize = std::strlen(element.name) + 1;
        Append(value, BytesOf(nameSize));
        Append(value, KernelPart<char, uint64_t>{element.name, nameSize});
        Append(value, BytesOf(element).subspan(BodyOffset));
        ForEachElementPart(element, [&](const auto& part) { Append(value, part); });
    }
    return value;
}

LoadedKernelList ReadKernelList(ByteReader reader)
{
    LoadedKernelList loaded{.list = reader.Read<KernelList>()};
    loaded.parts.push_back(ReadParts(reader, [&](auto visit) {
        visit(loaded.list.constants);
        visit(loaded.list.globals);
    }));
    for (uint64_t i = 0; i < loaded.list.kernels.count; ++i) {
        loaded.elements.push_back(ReadElement(reader, loaded.parts));
    }
    // Set after the loop, because a growing vector moves its elements.
    loaded.list.kernels.data = loaded.elements.data();
    return loaded;
}

} // namespace NUVRA
