/*
 * Lays out a cached list of kernels and the form in which it is held after loading. The packed
 * structures are copied to and from the cache as raw bytes, so a change of layout changes what
 * stored values mean.
 */
#pragma once

#include "shaders/kernel_serialization.h"

namespace NUVRA {

struct [[gnu::packed]] KernelListArgument {
    uint32_t words[3];
};

struct [[gnu::packed]] KernelListRelocation {
    uint32_t words[4];
};

/// One named kernel of a list.
struct [[gnu::packed]] KernelListElement {
    const char* name;
    std::byte opaque[48];
    KernelPart<KernelListArgument> arguments;
    std::byte opaqueArguments[4];
    KernelPart<KernelListRelocation> relocations;
    std::byte opaqueRelocations[4];
    KernelPart<std::byte> code;
    std::byte opaqueCode[28];
    const std::byte* debugData;
    std::byte opaqueDebug[12];
    uint32_t debugDataSize;
    std::byte opaqueTail[216];
};
// The name takes 8 bytes, the opaque block 48, the arguments part 12 and its tail 4, which puts
// the relocations at 72.
static_assert(sizeof(KernelListElement) == 368 && offsetof(KernelListElement, relocations) == 72);
static_assert(offsetof(KernelListElement, debugData) == 128 && offsetof(KernelListElement, debugDataSize) == 148);

/// Several kernels that are cached under one key, with the two blocks that they share.
struct [[gnu::packed]] KernelList {
    KernelPart<std::byte, uint64_t> constants;
    KernelPart<std::byte, uint64_t> globals;
    KernelPart<KernelListElement, uint64_t> kernels;
};
static_assert(sizeof(KernelList) == 48);

// `list.kernels.data` points into `elements`. Moving the structure keeps that storage, but a copy
// would still point into the original, and so would adding elements once the vector reallocates.
struct LoadedKernelList {
    KernelList list;
    std::vector<KernelListElement> elements;
    std::vector<LoadedParts> parts;
};

StoredBytes WriteKernelList(const KernelList& list);

/// Fails like `ReadKernel`.
LoadedKernelList ReadKernelList(ByteReader reader);

} // namespace NUVRA
