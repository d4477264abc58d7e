/*
 * Answers questions about the logged commands by going through them in order, for checks and for
 * the text of a fault.
 */
#include "sim/gpu/execution_log.h"

#include "hw/flow_commands.h"
#include "sim/gpu/describe.h"

#include <iomanip>
#include <sstream>

namespace NUVRA::sim {

std::vector<std::string_view> ExecutionLog::Names() const
{
    std::vector<std::string_view> names;
    for (const FetchedCommand& command : commands) {
        const bool isGlue =
            command.Is<NoOperationCommand>() || command.Is<BatchJumpCommand>() || command.Is<BatchEndCommand>();
        if (!command.skipped && !isGlue) {
            names.push_back(command.type->name);
        }
    }
    return names;
}

std::vector<uint32_t> ExecutionLog::Dwords() const
{
    std::vector<uint32_t> dwords;
    for (const FetchedCommand& command : commands) {
        dwords.insert(dwords.end(), command.dwords.begin(), command.dwords.end());
    }
    return dwords;
}

std::string ExecutionLog::Listing(size_t maxLines) const
{
    // Judged by the first dword alone, so a longer command with zeros among its operands is still
    // listed.
    const auto isListed = [](const FetchedCommand& command) { return command.dwords[0] != 0; };
    size_t first = commands.size();
    // Walks back from the end until enough listed commands are found. With A, B, a zero dword and
    // C, two lines start at B. A limit of 0 gives an empty text.
    for (size_t lines = 0; first > 0 && lines < maxLines;) {
        lines += isListed(commands[--first]) ? 1 : 0;
    }

    constexpr int AddressDigits = 12;
    std::ostringstream text;
    text << std::hex << std::uppercase << std::setfill('0');
    for (const FetchedCommand& command : std::span(commands).subspan(first)) {
        if (isListed(command)) {
            // The width holds for one output only and is set again for each address; base and fill
            // persist.
            text << std::setw(AddressDigits) << command.address << "  " << Describe(command) << '\n';
        }
    }
    return text.str();
}

} // namespace NUVRA::sim
