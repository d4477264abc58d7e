/*
 * Turns a kernel's bytes into text through a disassembler library that is looked up at run time.
 * Load() fills the library and its entry pointers; a Disassembly then creates a context,
 * disassembles through it and gives it back in End(). The Disassembly reads those members without
 * taking the mutex, so Load() must have returned before one is constructed.
 */
#include "shaders/isa_disassembler.h"

#include "base/exception.h"

#include <utility>

namespace NUVRA {
namespace {

/// Whatever the library throws is its own failure, and becomes E_FAIL like one that it reports.
template <class Entry, class... Args>
bool Succeeds(Entry* entry, Args... args)
{
    try {
        return entry(args...) == 0;
    } catch (...) {
        Throw(E_FAIL);
    }
}

} // namespace

uint32_t KdisPlatformCode(const PlatformBlock& platform)
{
    const uint32_t product = platform.product;
    switch (platform.coreGeneration) {
    case 9: return 0x70000;
    case 10: return 0x70005;
    // The generation alone does not settle the code here: product 16 gives 0x80000, 17 gives
    // 0x80001, and another product gives 0.
    case 11: return product == 16 ? 0x80000 : product == 17 ? 0x80001 : 0;
    case 12:
        switch (product) {
        case 18: return 0x90000;
        case 19:
        case 20: return 0x90005;
        case 22:
        case 23: return 0x90001;
        default: return 0;
        }
    case 15: return 0xB0000;
    case 17:
    case 3077: return 0xC0005;
    case 18: return 0xC0001;
    case 3079: return 0xC0047;
    default: return 0;
    }
}

void IsaDisassembler::Load()
{
    const std::lock_guard lock(mutex_);
    if (library_) {
        return;
    }
    LoadedLibrary library(Kdis::LibraryName);
    // The entries are looked up on the local library first. If one is missing, the exception
    // leaves library_ empty, and the next Load() starts again.
    const Entries entries{
        .create = library.Entry<Kdis::CreateContext>(Kdis::CreateContextName),
        .release = library.Entry<Kdis::ReleaseContext>(Kdis::ReleaseContextName),
        .disassemble = library.Entry<Kdis::Disassemble>(Kdis::DisassembleName),
    };
    library_.emplace(std::move(library));
    entries_ = entries;
}

IsaDisassembler::Disassembly::Disassembly(const IsaDisassembler& disassembler, const PlatformBlock& platform)
    : disassembler_(disassembler)
{
    Require(disassembler.library_.has_value(), E_FAIL);
    Kdis::ContextOptions options{.platform = KdisPlatformCode(platform), .unset = 0};
    Require(Succeeds(disassembler.entries_.create, &options, &context_) && context_ != nullptr, E_FAIL);
}

IsaDisassembler::Disassembly::~Disassembly()
{
    // Only a failed comment gets here with a context. A library that throws now ends the process.
    if (context_ != nullptr) {
        disassembler_.entries_.release(context_);
    }
}

std::string_view IsaDisassembler::Disassembly::Disassemble(ByteSpan kernel) const
{
    static constexpr Kdis::DisassemblyOptions Options;
    const char* text = nullptr;
    Require(Succeeds(disassembler_.entries_.disassemble, context_, &Options, kernel.data(), Low32(kernel.size()),
                     nullptr, nullptr, &text) &&
                text != nullptr,
            E_FAIL);
    return text;
}

void IsaDisassembler::Disassembly::End()
{
    // The member is cleared before the call, so a release that fails here is not repeated by the
    // destructor.
    Require(Succeeds(disassembler_.entries_.release, std::exchange(context_, nullptr)), E_FAIL);
}

} // namespace NUVRA
