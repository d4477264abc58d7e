/*
 * Validates and copies a stream-output description, then encodes it as the two hardware commands
 * stored in a geometry kernel record. The constructor limits the number of entries and their
 * stream and buffer numbers, and `BuildStreamOutput` relies on this when it indexes its table of
 * streams and shifts by the output slot. One pass over the entries writes the declarations and
 * collects totals for each stream; a second loop, over the streams, puts those totals into both
 * commands.
 */
#include "shaders/stream_output.h"

#include "base/bytes.h"
#include "base/exception.h"
#include "hw/stream_output_commands.h"

#include <algorithm>

namespace NUVRA {
namespace {

using State = StreamOutputStateCommand;
using Declarations = StreamOutputDeclCommand;

constexpr uint32_t StreamCount = 4;
constexpr uint32_t BufferCount = 4;
constexpr uint32_t VertexHeaderRegisters = 2;

// What the entries of one stream add up to. `lastRegister` stays 0 for a stream that has no
// entries or only gaps.
struct StreamUse {
    uint32_t declarationCount = 0;
    uint32_t bufferMask = 0;
    uint32_t lastRegister = 0;
};

template <class T>
std::vector<T> CopyOf(const T* elements, uint32_t count)
{
    // A null pointer is accepted only with a count of zero, and then gives an empty vector.
    Require(elements != nullptr || count == 0);
    return {elements, elements + count};
}

StreamOutputDeclaration DeclarationOf(const StreamOutputEntry& entry, uint32_t firstRegister)
{
    using Declaration = StreamOutputDeclaration;
    return Declaration{}
        .Set(Declaration::ComponentMask, entry.registerMask)
        .Set(Declaration::OutputRegister, entry.registerIndex + firstRegister)
        .Set(Declaration::IsGap, entry.registerIndex == StreamOutputEntry::Gap)
        .Set(Declaration::Buffer, entry.outputSlot);
}

State BaseState(const StreamOutput& streamOutput)
{
    // Entries alone decide this, so strides without entries leave stream output off, and rendering
    // is then not disabled even if no stream is rasterized.
    const bool enabled = !streamOutput.entries.empty();
    const bool rasterizes = streamOutput.rasterizedStream != StreamOutputDesc::NoRasterizedStream;
    State state = State::Absent()
                      .Set(State::Enable, enabled)
                      .Set(State::RenderingDisabled, enabled && !rasterizes)
                      .Set(State::RenderedStream, streamOutput.rasterizedStream);
    // Strides beyond the fourth are ignored, and a buffer without a stride keeps the pitch field
    // of the initial command.
    for (uint32_t buffer = 0; buffer < BufferCount && buffer < streamOutput.strides.size(); ++buffer) {
        state.Set(State::Pitch(buffer), streamOutput.strides[buffer]);
    }
    return state;
}

} // namespace

StreamOutput::StreamOutput(const StreamOutputDesc& desc) : rasterizedStream(desc.rasterizedStream)
{
    // Checked before the copy, so an oversized count is refused without reading the entries.
    Require(desc.entryCount <= Declarations::MaxRows);
    entries = CopyOf(desc.entries, desc.entryCount);
    strides = CopyOf(desc.strides, desc.strideCount);
    for (const StreamOutputEntry& entry : entries) {
        Require(entry.stream < StreamCount && entry.outputSlot < BufferCount);
    }
}

void BuildStreamOutput(const StreamOutput& streamOutput, GeometryKernelHead& record, bool hasVertexHeader)
{
    // Without a kernel the streams read the previous stage's vertices, which may begin with a header.
    const bool passesThrough = record.code.data == nullptr;
    const uint32_t firstRegister = passesThrough && hasVertexHeader ? VertexHeaderRegisters : 0;
    // Depends on the missing kernel alone, whereas `firstRegister` also needs the header to be
    // there.
    const uint32_t extraRegisters = passesThrough ? VertexHeaderRegisters : 0;

    const uint32_t entryCount = Low32(streamOutput.entries.size());
    Declarations declarations(entryCount);
    std::array<StreamUse, StreamCount> streams;
    for (const StreamOutputEntry& entry : streamOutput.entries) {
        StreamUse& use = streams[entry.stream];
        // The count before the increment is the row, so each stream numbers its declarations from
        // 0, whatever the order in which the streams' entries are mixed.
        declarations.Declare(use.declarationCount++, entry.stream, DeclarationOf(entry, firstRegister));
        use.bufferMask |= 1u << entry.outputSlot;
        // The index of a gap is a marker and not a register, and would spoil the maximum.
        if (entry.registerIndex != StreamOutputEntry::Gap) {
            use.lastRegister = std::max(use.lastRegister, entry.registerIndex);
        }
    }

    State state = BaseState(streamOutput);
    for (uint32_t stream = 0; stream < StreamCount; ++stream) {
        const StreamUse& use = streams[stream];
        declarations.Set(Declarations::BufferMask(stream), use.bufferMask)
            .Set(Declarations::DeclarationCount(stream), use.declarationCount);
        // The length counts pairs of registers, less one.
        state.Set(State::ReadLength(stream), (use.lastRegister + extraRegisters) / 2)
            .Set(State::ReadOffset(stream), use.bufferMask != 0);
    }

    record.hasStreamOutput = true;
    record.streamOutputEntryCount = entryCount;
    Store(record.streamOutputStateCommand, state);
    Store(record.streamOutputDeclCommand, declarations);
}

} // namespace NUVRA
