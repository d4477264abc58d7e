#pragma once

// The interface of the instruction-set disassembler library. Each entry returns 0 when it worked.

#include <cstdint>

namespace NUVRA::Kdis {

inline constexpr const char* LibraryName = "libkdis.so";

struct ContextOptions {
    uint32_t size = sizeof(ContextOptions);
    uint32_t reserved = 0;
    uint32_t platform = 0;
    uint32_t unset;
};
static_assert(sizeof(ContextOptions) == 16);

struct DisassemblyOptions {
    uint32_t size = sizeof(DisassemblyOptions);
    uint32_t reserved[5]{};
};
static_assert(sizeof(DisassemblyOptions) == 24);

using Context = struct ContextObject*;

/// The text is NUL-terminated, and belongs to the context until it is released.
using CreateContext = int(const ContextOptions*, Context*);
using ReleaseContext = int(Context);
using Disassemble = int(Context, const DisassemblyOptions*, const void* kernel, uint32_t size, const void* reserved,
                        const void* reservedToo, const char** text);

inline constexpr const char* CreateContextName = "kdis_create_context";
inline constexpr const char* ReleaseContextName = "kdis_release_context";
inline constexpr const char* DisassembleName = "kdis_disassemble";

} // namespace NUVRA::Kdis
