#pragma once

#include "hw/record.h"

namespace NUVRA {

enum class Sync : uint32_t {
    FlushDepth = 1u << 0,
    StallPixels = 1u << 1,
    InvalidateState = 1u << 2,
    InvalidateConstants = 1u << 3,
    InvalidateVertexFetch = 1u << 4,
    FlushDataPort = 1u << 5,
    FlushPipelineSyncs = 1u << 7, ///< Waits for the post-sync writes of earlier syncs.
    InvalidateTextures = 1u << 10,
    InvalidateInstructions = 1u << 11,
    FlushRenderTargets = 1u << 12,
    StallDepth = 1u << 13,
    ClearMediaState = 1u << 16,
    InvalidateTlb = 1u << 18,
    Stall = 1u << 20, ///< The command streamer waits until the sync is done.
    EnableProtectedMemory = 1u << 22,
    DisableProtectedMemory = 1u << 27,
    FlushOuterCache = 1u << 28,

    // Combinations that are needed all over the driver
    InvalidateReadCaches = InvalidateState | InvalidateConstants | InvalidateTextures | InvalidateInstructions,
    FlushWriteCaches = FlushDepth | FlushDataPort | FlushRenderTargets | Stall,
    FlushAll = FlushWriteCaches | FlushOuterCache,
    UnorderedAccessBarrier = FlushDataPort | InvalidateTextures | Stall,
    BeforeSurfaceTableChange = FlushRenderTargets | StallPixels,
};
void IsFlagEnum(Sync);

/// The 64 bits that a sync writes to memory once it is done.
enum class PostSync { None, WriteImmediate, WritePixelCount, WriteTimestamp };

/// Flushes and invalidates caches, waits for earlier work, and can report when that has happened.
struct PipelineSyncCommand : Command<PipelineSyncCommand, 0x7A000004> {
    static constexpr Field PostSyncOperation{.dword = 1, .low = 14, .high = 15};
    static constexpr AddressField Address{.dword = 2, .low = 2};
    static constexpr Field ImmediateLow{.dword = 4};
    static constexpr Field ImmediateHigh{.dword = 5};

    constexpr PipelineSyncCommand() = default;
    constexpr explicit PipelineSyncCommand(Flags<Sync> flags) { dwords[1] = flags.Value(); }
    constexpr PipelineSyncCommand(Flags<Sync> flags, PostSync operation, uint64_t address, uint64_t immediate = 0)
        : PipelineSyncCommand(flags)
    {
        Set(PostSyncOperation, operation).Set(Address, address);
        Set(ImmediateLow, immediate).Set(ImmediateHigh, immediate >> 32);
    }

    constexpr Flags<Sync> SyncFlags() const { return Flags<Sync>(dwords[1] & ~PostSyncOperation.Mask()); }
    constexpr uint64_t Immediate() const { return uint64_t{Get(ImmediateHigh)} << 32 | Get(ImmediateLow); }
};

} // namespace NUVRA
