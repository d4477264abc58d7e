/*
 * Implements the C entry points of a disassembler that prints kernel bytes as hex. A caller
 * creates a context, disassembles into it as often as it likes, and releases it, which frees the
 * texts too. Each entry consults the current probe, if there is one, to record its arguments and
 * to learn whether to succeed, return an error or throw. The probe pointer has no lock.
 */
#include "sim/kdis/kdis_probe.h"

#include <cstddef>
#include <cstdio>
#include <list>
#include <new>
#include <string>

// The GPU's instruction set is not public, so this disassembler writes the bytes of a kernel as hex, sixteen a line.

struct NUVRA::Kdis::ContextObject {
    uint32_t platform;
    // A list never moves its elements, so the text pointers already handed out survive later calls
    // on the same context.
    std::list<std::string> texts;
};

namespace NUVRA::sim {
namespace {

KdisProbe* probe;

/// Whether an entry is to do its work.
bool Proceed(KdisProbe::Outcome KdisProbe::* choice)
{
    const KdisProbe::Outcome outcome = probe != nullptr ? probe->*choice : KdisProbe::Outcome::Succeed;
    if (outcome == KdisProbe::Outcome::Throw) {
        throw std::bad_alloc();
    }
    return outcome == KdisProbe::Outcome::Succeed;
}

std::string HexDump(const std::byte* bytes, uint32_t size)
{
    std::string text;
    // Two hex digits, the terminator and one spare.
    char pair[4];
    for (uint32_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(bytes[i]));
        text += pair;
        // A newline ends each full line and the last byte, so 18 bytes give a line of 16 and a
        // line of 2. Zero bytes give an empty text.
        text += (i % 16 == 15 || i + 1 == size) ? '\n' : ' ';
    }
    return text;
}

} // namespace

KdisProbe::KdisProbe()
{
    probe = this;
}

KdisProbe::~KdisProbe()
{
    probe = nullptr;
}

} // namespace NUVRA::sim

using namespace NUVRA::Kdis;
using NUVRA::sim::KdisProbe;
using NUVRA::sim::probe;
using NUVRA::sim::Proceed;

extern "C" {

[[gnu::visibility("default")]] int kdis_create_context(const ContextOptions* options, Context* context)
{
    if (options == nullptr || context == nullptr || options->size != sizeof(ContextOptions)) {
        return 1;
    }
    // Recorded before the outcome is applied, so the probe sees the options of calls that it makes
    // fail too.
    if (probe != nullptr) {
        probe->contextOptions = *options;
    }
    if (!Proceed(&KdisProbe::createOutcome)) {
        return 1;
    }
    *context = new ContextObject{options->platform, {}};
    if (probe != nullptr) {
        ++probe->creates;
    }
    return 0;
}

[[gnu::visibility("default")]] int kdis_release_context(Context context)
{
    if (probe != nullptr && context != nullptr) {
        ++probe->releases;
    }
    // The context goes before the outcome is applied, so it is gone even when the call then
    // reports failure or throws. The caller must not release it again.
    delete context;
    if (!Proceed(&KdisProbe::releaseOutcome)) {
        return 1;
    }
    return context != nullptr ? 0 : 1;
}

// The text belongs to the context and is valid until that is released. On failure the output
// pointer is left alone.
[[gnu::visibility("default")]] int kdis_disassemble(Context context, const DisassemblyOptions* options,
                                                    const void* kernel, uint32_t size, const void*, const void*,
                                                    const char** text)
{
    if (context == nullptr || options == nullptr || options->size != sizeof(DisassemblyOptions) || kernel == nullptr ||
        text == nullptr) {
        return 1;
    }
    if (probe != nullptr) {
        probe->disassemblyOptions = *options;
    }
    if (!Proceed(&KdisProbe::disassembleOutcome)) {
        return 1;
    }
    *text = context->texts.emplace_back(NUVRA::sim::HexDump(static_cast<const std::byte*>(kernel), size)).c_str();
    return 0;
}
}
