/*
 * Turns the Rla library's requests for translation-table updates into commands in a queue's
 * internal batch. Each callback is a plain function on a command stream, wrapped by
 * IntoInternalBatch, which finds the stream from the untyped context.
 */
#include "commands/translation_table_callbacks.h"

#include "commands/command_queue.h"
#include "hw/memory_commands.h"
#include "hw/register_commands.h"

namespace NUVRA {
namespace {

// Args are deduced from the type of the callback that the wrapper is assigned to. A null queue
// writes nothing and returns 0; otherwise the result is 1.
template <auto Write, class... Args>
int32_t IntoInternalBatch(void* queue, Args... args)
{
    if (queue) {
        Write(static_cast<CommandQueue*>(queue)->InternalBatch(), args...);
    }
    return queue != nullptr;
}

void FlushAndInvalidate(CommandStream& stream)
{
    // The flush goes first, so that written data has left the caches before the read caches are
    // invalidated.
    stream.Emit(PipelineSyncCommand(Sync::FlushAll));
    stream.Emit(PipelineSyncCommand(Sync::InvalidateReadCaches));
    stream.Emit(PipelineSyncCommand(Sync::InvalidateVertexFetch));
}

void StoreDwords(CommandStream& stream, uint32_t count, uint64_t address, const uint32_t* dwords)
{
    const MemoryWriteImmPrefix prefix(address, count);
    const ByteSpan data = std::as_bytes(std::span(dwords, count));
    // The command never gets shorter than a full MemoryWriteImmCommand. Where the data ends before
    // that, the rest is filled with zeros, as reserved room would otherwise go to the GPU
    // unwritten.
    const size_t size = std::max(sizeof prefix + data.size(), sizeof(MemoryWriteImmCommand));

    std::byte* const command = stream.Reserve(size).cpuPointer;
    Store(command, prefix);
    std::byte* const end = std::ranges::copy(data, command + sizeof prefix).out;
    std::fill(end, command + size, std::byte{});
}

void StoreQword(CommandStream& stream, uint64_t address, uint64_t value)
{
    stream.Emit(MemoryWriteImmCommand::Qword(address, value));
}

void InvalidateTlb(CommandStream& stream)
{
    stream.Emit(PipelineSyncCommand(Sync::InvalidateTlb | Sync::Stall));
}

void CopyDword(CommandStream& stream, uint64_t destination, uint64_t source)
{
    stream.Emit(MemoryCopyCommand(destination, source));
}

void LoadRegister64(CommandStream& stream, uint64_t value, uint64_t registerPair)
{
    // The last argument packs two register numbers: 0x0000200400002000 sends the low half of the
    // value to 0x2000 and the high half to 0x2004.
    stream.Emit(RegisterWriteImmCommand(Register{Low32(registerPair)}, Low32(value)));
    stream.Emit(RegisterWriteImmCommand(Register{High32(registerPair)}, High32(value)));
}

} // namespace

const RlaTranslationTableCallbacks TranslationTableCallbacks{
    .flushAndInvalidate = IntoInternalBatch<FlushAndInvalidate>,
    .storeDwords = IntoInternalBatch<StoreDwords>,
    .storeDirectoryEntry = IntoInternalBatch<StoreQword>,
    .storeTableEntry = IntoInternalBatch<StoreQword>,
    .invalidateTlb = IntoInternalBatch<InvalidateTlb>,
    .copyDword = IntoInternalBatch<CopyDword>,
    .loadRegister64 = IntoInternalBatch<LoadRegister64>,
};

} // namespace NUVRA
