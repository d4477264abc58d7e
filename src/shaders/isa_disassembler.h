#pragma once

#include "base/bytes.h"
#include "base/loaded_library.h"

#include <velna/adapter_record.h>
#include <velna/kdis.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace NUVRA {

/// The disassembler's name for the adapter's platform; 0 for one that it does not know.
uint32_t KdisPlatformCode(const PlatformBlock& platform);

/// The instruction-set disassembler library, loaded on first use and shared by the devices of an adapter.
class IsaDisassembler {
public:
    /// Loads the library unless it is loaded: E_FAIL when it or one of its entries is missing.
    void Load();

    /// One comment's use of the library, with a context of its own. Every failure is E_FAIL.
    class Disassembly {
    public:
        Disassembly(const IsaDisassembler& disassembler, const PlatformBlock& platform);
        ~Disassembly();
        Disassembly(const Disassembly&) = delete;
        Disassembly& operator=(const Disassembly&) = delete;

        /// Valid until the disassembly ends.
        std::string_view Disassemble(ByteSpan kernel) const;

        /// Reports a failed release, which the destructor cannot.
        void End();

    private:
        const IsaDisassembler& disassembler_;
        Kdis::Context context_ = nullptr;
    };

private:
    struct Entries {
        Kdis::CreateContext* create;
        Kdis::ReleaseContext* release;
        Kdis::Disassemble* disassemble;
    };

    std::mutex mutex_;
    std::optional<LoadedLibrary> library_;
    Entries entries_{};
};

} // namespace NUVRA
