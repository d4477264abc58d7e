/*
 * Records an internal draw pass that brings a resource's auxiliary data back in line with its
 * surface, with a sync before and after it. If the resource has a record in GPU memory, a
 * predicate is computed from the record's words, the draws run under it, and then the words are
 * reset and the predicate register is handed back. One surface state is derived for the whole
 * resource, and each draw takes a copy of it that is narrowed to one mip and slice. The predicate
 * must be set before the draws and released after them, because both steps use the same registers.
 */
#include "blit/blit_surface.h"
#include "blit/draw_pass.h"
#include "blit/layout_surface_state.h"
#include "blit/resource_operations.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "resources/resource.h"

#include <cmath>

// The GPU resolves a resource's auxiliary data only when the resource's `AuxStateRecord` says there is something to
// resolve, so recording never needs to know.

namespace NUVRA {
namespace {

using State = SurfaceState;

/// Which words of the record say whether there is anything to resolve.
enum class Words { None, FastClear, Compression, Both };

// Without `fastClear`, a full resolve looks at the compression word alone, so a set fast clear
// marker does not by itself make the draws run.
Words WordsOf(bool full, bool fastClear)
{
    if (full && fastClear) {
        return Words::Both;
    }
    if (full) {
        return Words::Compression;
    }
    return fastClear ? Words::FastClear : Words::None;
}

/// The predicate result is the application's while it has a predicate bound, so it is kept aside.
void SavePredicate(CommandList& list, CommandStream& stream)
{
    // `General4` holds the result until `EndPredicate` puts it back. The arithmetic in
    // `BeginPredicate` keeps to `General0` to `General2`, so it does not disturb the saved value.
    if (list.predicationEnabled) {
        stream.Emit(RegisterToRegisterCommand(Register::PredicateResult, Register::General4));
    }
}

// Loads a 32-bit word and compares it with a constant. The upper halves of both sources are zeroed
// so that leftovers in them cannot affect the result. This overwrites `PredicateResult`, so
// `SavePredicate` has to come first.
void Compare(CommandStream& stream, uint64_t word, uint32_t expected, PredicateTest test)
{
    stream.Emit(MemoryToRegisterCommand(Register::PredicateSource0, word),
                RegisterWriteImmCommand(HighHalf(Register::PredicateSource0), 0),
                RegisterWriteImmCommand(Register::PredicateSource1, expected),
                RegisterWriteImmCommand(HighHalf(Register::PredicateSource1), 0), PredicateCompareCommand(test));
}

void BeginPredicate(CommandList& list, uint64_t record, Words words)
{
    CommandStream& stream = list.StreamInternal();
    const uint64_t marker = record + offsetof(AuxStateRecord, fastClearMarker);
    const uint64_t compressed = record + offsetof(AuxStateRecord, compressed);
    const uint64_t combined = record + offsetof(AuxStateRecord, combined);
    switch (words) {
    case Words::FastClear:
        SavePredicate(list, stream);
        // This test wants the exact marker value, whereas the combined test below accepts any
        // value other than zero.
        Compare(stream, marker, AuxStateRecord::FastCleared, PredicateTest::Equal);
        break;
    case Words::Compression:
        SavePredicate(list, stream);
        Compare(stream, compressed, 0, PredicateTest::NotEqual);
        break;
    case Words::None: return;
    case Words::Both: {
        // One comparison can test only one word, so the two are first combined with OR. A marker
        // of 0 and a compression word of 1 give 1, and the draws run; two zeros give 0, and they
        // are skipped.
        stream.Emit(MemoryToRegisterCommand(Register::General0, marker),
                    RegisterWriteImmCommand(HighHalf(Register::General0), 0),
                    MemoryToRegisterCommand(Register::General1, compressed),
                    RegisterWriteImmCommand(HighHalf(Register::General1), 0), RegisterMathCommand(MathOperation::Or));
        const bool readBack = list.Services().adapter.record.Has(AdapterFlag::RegisterStoreNeedsReadBack);
        for (const auto& [half, address] :
             {std::pair{Register::General2, combined}, {HighHalf(Register::General2), combined + sizeof(uint32_t)}}) {
            // The 64-bit result goes to memory as two 32-bit halves, because `Compare` takes its
            // word from memory. Adapters with the flag load each half back right after storing it,
            // ahead of that comparison.
            stream.Emit(RegisterToMemoryCommand(half, address));
            if (readBack) {
                stream.Emit(MemoryToRegisterCommand(Register::StoreReadBack, address));
            }
        }
        SavePredicate(list, stream);
        Compare(stream, combined, 0, PredicateTest::NotEqual);
        break;
    }
    }
}

// The words are reset only when the whole resource was covered. After a partial resolve other mips
// or slices may still need one, so the record has to go on saying so.
void EndPredicate(CommandList& list, uint64_t record, Words words, bool whole)
{
    CommandStream& stream = list.StreamInternal();
    if (whole) {
        // Each word is reset only if it took part in the test. A resolve of the fast clear alone
        // leaves the compression word standing.
        if (words != Words::Compression) {
            stream.Emit(MemoryWriteImmCommand(record + offsetof(AuxStateRecord, fastClearMarker), 0));
        }
        if (words != Words::FastClear) {
            stream.Emit(MemoryWriteImmCommand(record + offsetof(AuxStateRecord, compressed), 0));
        }
        if (words == Words::Both) {
            stream.Emit(MemoryWriteImmCommand(record + offsetof(AuxStateRecord, combined), 0));
        }
    }
    if (list.predicationEnabled) {
        stream.Emit(RegisterToRegisterCommand(Register::General4, Register::PredicateResult));
    } else {
        // The comparison may have left 0 in the register, which would suppress later draws that
        // follow the predicate. With no predicate of the application's to restore, it is set to
        // pass.
        stream.Emit(RegisterWriteImmCommand(Register::PredicateResult, 1));
    }
}

void EmitResolveSync(CommandList& list)
{
    CommandStream& stream = list.StreamInternal();
    // Space is reserved before the command is built, because the command contains its own CPU
    // address.
    const BlockLocation sync = stream.Reserve(sizeof(PipelineSyncCommand));
    // The value is of no use to anyone; it names the command.
    Store(sync.cpuPointer,
          PipelineSyncCommand(Sync::FlushAll, PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address(),
                              reinterpret_cast<uintptr_t>(sync.cpuPointer)));
}

// Clear colours for the formats in this table are stored as signed integers, and for those in the
// next as unsigned ones. A format in neither keeps the bits of the float.
constexpr std::array<uint32_t, 10> SignedFormats{0x001, 0x041, 0x082, 0x086, 0x0CA, 0x0CE, 0x0D6, 0x108, 0x10C, 0x142};
constexpr std::array<uint32_t, 11> UnsignedFormats{0x002, 0x042, 0x083, 0x087, 0x0C4, 0x0CB,
                                                   0x0CF, 0x0D7, 0x109, 0x10D, 0x143};

/// For a surface that holds its clear colour itself.
std::array<uint32_t, 4> ClearColorBits(DxgiFormat format, const std::array<float, 4>& color)
{
    const uint32_t surfaceFormat = DxgiFormatToSurfaceFormat(format);
    const bool isSigned = std::ranges::find(SignedFormats, surfaceFormat) != SignedFormats.end();
    const bool isUnsigned = std::ranges::find(UnsignedFormats, surfaceFormat) != UnsignedFormats.end();
    std::array<uint32_t, 4> bits;
    for (size_t channel = 0; channel < bits.size(); ++channel) {
        const float value = color[channel];
        if (isSigned) {
            // The range is checked before the cast, since converting a float that does not fit is
            // undefined. The upper bound is 2^31 because a float cannot hold 2^31 - 1. Infinities
            // give 0 rather than a limit, and -1.5 truncates to -1, stored as 0xFFFFFFFF.
            bits[channel] = !std::isfinite(value)    ? 0
                            : value >= 2147483648.0f ? 0x7FFFFFFF
                            : value < -2147483648.0f ? 0x80000000
                                                     : static_cast<uint32_t>(static_cast<int32_t>(value));
        } else if (isUnsigned) {
            // The low half of a truncation to 64 bits; a float too large for those gives 0.
            bits[channel] = std::isnan(value) || value < 0 ? 0
                            : std::isinf(value)            ? 0xFFFFFFFF
                            : value >= 0x1p63f             ? 0
                                                           : static_cast<uint32_t>(static_cast<int64_t>(value));
        } else {
            bits[channel] = std::bit_cast<uint32_t>(value);
        }
    }
    return bits;
}

/// The rectangle that covers the auxiliary data of a mip.
PixelArea ResolveArea(const RlaResourceInfo& layout, uint32_t mip)
{
    const uint32_t w = layout.GetMipWidth(mip), h = layout.GetMipHeight(mip);
    switch (layout.GetSampleCount()) {
    case 1: {
        // At 32 bits per element a tile is 128 elements wide and a block 64, so a width of 1900 is
        // aligned to 1920 and gives 30. A height of 1080 gives 34, as the result is always even.
        // The lower limits of 1 prevent a division by zero.
        const uint32_t bits = std::max(layout.GetBitsPerElement(), 1u);
        const uint32_t perTile = std::max(4096 / bits, 1u), perBlock = std::max(2048 / bits, 1u);
        return {0, 0, AlignUp(w, perTile) / perBlock, ((h + 63) >> 5) & ~1u};
    }
    case 2:
    // With 2 or 4 samples, 1920 by 1080 becomes 240 by 540.
    case 4: return {0, 0, (w + 7) >> 3, (h + 1) >> 1};
    case 8: return {0, 0, (w + 1) >> 1, (h + 1) >> 1};
    default: return {0, 0, w, (h + 1) >> 1};
    }
}

SurfaceState SurfaceOf(const CommandList& list, const Resource& resource)
{
    const RlaContext& rla = list.Services().adapter.rla.Context();
    const RlaResourceInfo& layout = resource.RlaLayout();
    // Format 89 is described as format 24, but the clear colour below is still converted by the
    // resource's own format.
    const DxgiFormat format = resource.format == DxgiFormat{89} ? DxgiFormat{24} : resource.format;
    const DxgiFormatInfo& info = FormatInfo(format);
    State state = LayoutSurfaceState(rla, layout, SurfaceShape::Of(layout), SurfaceFormatOf(rla, info.layoutFormat),
                                     resource.IsProtected());
    if (info.blockKind == BlockKind::Compressed) {
        // The state counts blocks here: 256 by 256 texels in blocks of 4 by 4 become 64 by 64.
        DescribeAsBlocks(state, info, Low32(layout.GetWidth()) / info.blockWidth,
                         layout.GetHeight() / info.blockHeight);
        state.Set(State::DepthMinusOne, 0);
    }
    AuxSurface aux = AuxSurfaceOf(resource);
    // `CompressedColor` takes precedence if several of these flags are set.
    aux.mode = resource.auxFlags.Has(AuxFlag::CompressedColor)                        ? AuxMode::CompressedColor
               : resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::PlainColor) ? AuxMode::Color
                                                                                      : AuxMode::None;
    // Auxiliary data without a layout of its own is described by that of the resource.
    if (!aux.layout) {
        aux.layout = &layout;
    }
    AttachAuxSurface(state, aux, ClearColorBits(resource.format, resource.clearValue.color));
    return state.Set(State::BaseAddress, resource.GpuAddress());
}

/// The mips and slices that a resolve covers.
struct ResolvedRange {
    // Both ends are exclusive.
    uint32_t firstMip;
    uint32_t endMip;
    uint32_t firstSlice;
    uint32_t endSlice;
};

ResolvedRange RangeOf(const RlaResourceInfo& layout, uint32_t subresource, bool fastClearOnly)
{
    const uint32_t mips = layout.GetLastMipLevel() + 1;
    if (subresource != AllSubresources) {
        // Subresources count through the mips of a slice before the next slice: with 5 mips, index
        // 12 is mip 2 of slice 2.
        const uint32_t mip = subresource % mips;
        const uint32_t slice = subresource / mips;
        return {mip, mip + 1, slice, slice + 1};
    }
    // A fast clear reaches mip 0 only.
    return {0, fastClearOnly && mips > 1 ? 1 : mips, 0, std::max(layout.GetArraySize(), 1u)};
}

/// One draw for each slice of each mip in the range; a volume's slices are its depth at that mip.
template <class Add>
void AddResolveDraws(Add&& add, const State& surface, const RlaResourceInfo& layout, const ResolvedRange& range)
{
    const bool volume = layout.GetResourceType() == RlaSurfaceType::Texture3D;
    const uint32_t arraySize = std::max(layout.GetArraySize(), 1u);
    for (uint32_t mip = range.firstMip; mip < range.endMip; ++mip) {
        // A volume ignores the slices of the range, so even a single subresource covers the full
        // depth of its mip.
        const uint32_t first = volume ? 0 : range.firstSlice;
        const uint32_t end = volume ? layout.GetMipDepth(mip) : range.endSlice;
        const PixelArea area = ResolveArea(layout, mip);
        for (uint32_t slice = first; slice < end; ++slice) {
            add([&](PassDraw<AuxResolveTemplate>& draw) {
                // Each draw changes a copy, so nothing set for one slice carries over to the next.
                State target = surface;
                target.Set(State::TargetMip, mip).Set(State::FirstArrayElement, slice);
                if (volume) {
                    target.Set(State::ViewExtentMinusOne, end - 1);
                } else if (arraySize >= 2) {
                    // The extent shrinks as the first element advances, so that the view ends with
                    // the array: slice 2 of 6 leaves 3 slices after it.
                    target.Set(State::DepthMinusOne, arraySize - slice - 1)
                        .Set(State::ViewExtentMinusOne, arraySize - slice - 1);
                }
                draw.surfaces = {target};
                draw.rectangle = PlainRectangle(area);
            });
        }
    }
}

} // namespace

void ResolveAuxData(CommandList& list, const Resource& resource, uint32_t subresource, bool full, bool fastClear,
                    bool discard)
{
    list.SetPipelineMode(PipelineMode::Internal);
    EmitResolveSync(list);
    const RlaResourceInfo& layout = resource.RlaLayout();
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    // Without a record there is nothing to test, so the draws get no predicate here and no words
    // are reset afterwards.
    const Words words = record != 0 ? WordsOf(full, fastClear) : Words::None;
    if (words != Words::None) {
        BeginPredicate(list, record, words);
    }

    const ResolvedRange range = RangeOf(layout, subresource, fastClear && !full && record != 0);
    const State surface = SurfaceOf(list, resource);
    // `full` outranks `discard`, and `discard` outranks a fast clear resolve.
    const PixelOperation operation = full      ? PixelOperation::ResolveFully
                                     : discard ? PixelOperation::Discard
                                               : PixelOperation::ResolveFastClear;
    const PassSetup setup{.targetWidth = Low32(layout.GetWidth()),
                          .targetHeight = layout.GetHeight(),
                          .sampleCount = layout.GetSampleCount()};
    RecordDrawPass(
        list, CommandTemplates::AuxResolve, setup, [&](auto&& add) { AddResolveDraws(add, surface, layout, range); },
        [&](const PassState<AuxResolveTemplate>& pass) {
            pass.pointers.pixelShader.Set(PixelShaderStateCommand::Operation, operation);
            // The pass also copies its first surface state into the record. Without a record there
            // is no destination, so the template's copy command is turned into no-operations.
            if (record != 0) {
                pass.pointers.descriptionCopy = {pass.firstSurfaceAddress,
                                                 record + offsetof(AuxStateRecord, surfaceDescription)};
            } else {
                pass.pointers.descriptionCopy.TurnIntoNoOperations();
            }
        });

    if (words != Words::None) {
        // A single subresource also counts as the whole if the layout has just one mip and one
        // array slice.
        const bool whole =
            subresource == AllSubresources || (layout.GetLastMipLevel() == 0 && layout.GetArraySize() <= 1);
        EndPredicate(list, record, words, whole);
    }
    EmitResolveSync(list);
    list.restoreMask |= Restore::AfterInternalDraw;
}

} // namespace NUVRA
