/*
 * Clears a render target view by one of two routes. When the whole view is cleared and its
 * auxiliary data allows it, the colour goes into the resource's AuxStateRecord and a small draw
 * covers the auxiliary data alone; otherwise a draw writes the colour to the pixels. Both routes
 * convert the colour to the bits of the surface format, store their rectangles once for all
 * slices, draw each slice of the target mip through a narrowed copy of the surface state, and end
 * with a sync. The record is written ahead of the fast-clear draws.
 */
#include "blit/clears.h"
#include "blit/draw_pass.h"
#include "hw/memory_commands.h"
#include "hw/sync_commands.h"
#include "resources/target_descriptors.h"

#include <algorithm>
#include <cmath>

namespace NUVRA {
namespace {

using State = SurfaceState;

// Surface format numbers whose channels take signed integers. A number in neither list counts as
// Float.
constexpr std::array<uint32_t, 10> SignedFormats{1, 65, 130, 134, 202, 206, 214, 264, 268, 322};
constexpr std::array<uint32_t, 11> UnsignedFormats{2, 66, 131, 135, 196, 203, 207, 215, 265, 269, 323};

// Float has to stay the zero value: the lookup table is value-initialised, and only the listed
// formats are written over.
enum class ChannelKind : uint8_t { Float, Signed, Unsigned };

/// By surface format, so that a clear looks its format up rather than searching the lists.
constexpr auto ChannelKinds = [] {
    // One entry for each value the Format field can hold, so a format read from a surface state is
    // a valid index. A listed number beyond that would stop the build, as the table is computed at
    // compile time.
    std::array<ChannelKind, size_t{1} << (State::Format.high - State::Format.low + 1)> kinds{};
    for (const uint32_t format : SignedFormats) {
        kinds[format] = ChannelKind::Signed;
    }
    for (const uint32_t format : UnsignedFormats) {
        kinds[format] = ChannelKind::Unsigned;
    }
    return kinds;
}();

// Cuts off the fraction and returns the two's complement bits, so -1.5 becomes -1, which is
// 0xFFFFFFFF. NaN and the limits are tested first because converting them to an integer is
// undefined in C++.
uint32_t ToSigned(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is the first float above the range, since the largest int32_t has no exact float. The
    // lower limit, -2^31, is exact and converts normally, hence the strict comparison below.
    if (value >= 2147483648.0f) {
        return 0x7FFFFFFF;
    }
    if (value < -2147483648.0f) {
        return 0x80000000;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The result saturates to 32 bits, not to the width of the format's channel: 300.7 gives 300 even
// for a format with 8-bit channels.
uint32_t ToUnsigned(float value)
{
    if (std::isnan(value) || value < 0) {
        return 0;
    }
    return value >= 4294967296.0f ? 0xFFFFFFFF : static_cast<uint32_t>(value);
}

/// Out of line, so that the test for the kind and the float colour are inlined where a clear asks.
[[gnu::noinline]] KernelData IntegerClearColor(ChannelKind kind, const std::array<float, 4>& color)
{
    KernelData bits;
    for (size_t channel = 0; channel < bits.size(); ++channel) {
        bits[channel] = kind == ChannelKind::Signed ? ToSigned(color[channel]) : ToUnsigned(color[channel]);
    }
    return bits;
}

/// The bits of a clear colour in a surface format: integer formats get integers, saturated, and 0 for NaN.
inline KernelData ConvertClearColor(uint32_t surfaceFormat, const std::array<float, 4>& color)
{
    // A number too large for the table is treated as Float instead of being read past its end.
    const ChannelKind kind = surfaceFormat < ChannelKinds.size() ? ChannelKinds[surfaceFormat] : ChannelKind::Float;
    // Floats and normalised integers, nearly every target, take the colour's own bits.
    if (kind == ChannelKind::Float) [[likely]] {
        return std::bit_cast<KernelData>(color);
    }
    return IntegerClearColor(kind, color);
}

/// The bits of one element of a surface format, as the fast-clear rectangle is measured by them.
uint32_t FastClearBitsPerElement(uint32_t format)
{
    struct Range {
        uint32_t first, last, bits;
    };
    // Both ends of a range are inclusive. The ranges do not overlap, so their order has no effect
    // on the result; a format in none of them counts as 1 bit.
    static constexpr Range Ranges[] = {
        {0, 8, 128},     {391, 392, 128}, {394, 394, 128}, {396, 397, 128}, {402, 402, 128}, {410, 410, 128},
        {417, 420, 128}, {64, 70, 96},    {128, 151, 64},  {384, 384, 64},  {390, 390, 64},  {393, 393, 64},
        {395, 395, 64},  {401, 401, 64},  {409, 409, 64},  {192, 197, 32},  {199, 211, 32},  {214, 218, 32},
        {223, 229, 32},  {233, 238, 32},  {240, 249, 32},  {256, 270, 16},  {273, 287, 16},  {386, 387, 16},
        {399, 400, 16},  {320, 332, 8},   {511, 511, 8},   {403, 406, 24},  {407, 407, 256}, {408, 408, 192},
        {411, 415, 48},  {388, 388, 2},
    };
    for (const Range& range : Ranges) {
        if (format >= range.first && format <= range.last) {
            return range.bits;
        }
    }
    return 1;
}

/// The fast-clear draw covers the auxiliary data, which is much smaller than the surface.
PixelArea FastClearArea(const State& view, ViewExtent extent)
{
    const uint32_t w = extent.width, h = extent.height;
    const uint32_t halfHeight = (h + 1) >> 1;
    switch (view.Get(State::Log2SampleCount)) {
    case 0: {
        const uint32_t bits = FastClearBitsPerElement(view.Get(State::Format));
        // The width is rounded up to a multiple of c pixels, and one unit of the rectangle stands
        // for d pixels. At 32 bits per element c is 128 and d is 64.
        const auto c = static_cast<uint16_t>(4096 / bits), d = static_cast<uint16_t>(2048 / bits);
        const auto rounded = static_cast<uint16_t>((w - 1 + c) & static_cast<uint16_t>(-c));
        // For 1920x1080 at 32 bits the width stays 1920 and gives 1920 / 64 = 30. The height gives
        // (1080 + 63) >> 5 = 35, and clearing the low bit makes it 34, two units for every 64
        // lines begun.
        return {0, 0, d ? rounded / d : 0u, ((h + 63) >> 5) & ~1u};
    }
    // Multisampled surfaces scale by sample count instead of format. With 2 or 4 samples,
    // 1920x1080 becomes 240x540, both rounded up.
    case 1:
    case 2: return {0, 0, (w + 7) >> 3, halfHeight};
    case 3: return {0, 0, (w + 1) >> 1, halfHeight};
    case 4: return {0, 0, w, halfHeight};
    default: return {0, 0, 0, halfHeight};
    }
}

/// Narrows the surface of the view, in place, to one of its slices. In place, because a copy of a surface state on its
/// way into a draw is put together piece by piece.
State& NarrowToSlice(State& view, uint32_t slice, uint32_t slices)
{
    // Added to the view's own first element, so `view` must be a fresh copy of the surface each
    // time; narrowing the same state twice would add the offsets up.
    const uint32_t first = view.Get(State::FirstArrayElement);
    // A volume's extent shrinks as its start moves: slice 1 of 4 gets 4 - 1 - 1 = 2, meaning the
    // three slices left. Other types keep the extent given by their depth field.
    const bool volume = view.Get<SurfaceType>(State::Type) == SurfaceType::Texture3D;
    return view.Set(State::FirstArrayElement, first + slice)
        .Set(State::ViewExtentMinusOne, volume ? slices - slice - 1 : view.Get(State::DepthMinusOne));
}

uint32_t SliceCountOf(const State& view)
{
    return ClearedSlicesOf(view, view.Get(State::TargetMip));
}

// Inline, so that the command is put together at compile time but for the address.
[[gnu::always_inline]] inline void EmitClosingSync(CommandList& list, Flags<Sync> flags)
{
    list.StreamInternal().Emit(
        PipelineSyncCommand(flags, PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address()));
}

// An empty span means the whole extent. The rectangles are shared by the draws of all slices,
// which differ only in their surface state.
void DrawClearRenderTarget(CommandList& list, const RtvDescriptor& view, const std::array<float, 4>& color,
                           std::span<const ClearRectangle> rectangles, ViewExtent extent)
{
    const State& surface = view.surface;
    const KernelData value = ConvertClearColor(surface.Get(State::Format), color);
    list.SetPipelineMode(PipelineMode::Internal);

    // Counted before clamping, so this is the most that the callback adds, not the exact number. A
    // list holding only empty rectangles counts 0, unlike an empty list, which counts 1 for the
    // whole view.
    const size_t counted =
        rectangles.empty() ? 1 : std::ranges::count_if(rectangles, [](const ClearRectangle& r) { return !r.Empty(); });
    const RectangleList shared = StoreRectangles<DataVertex>(list, counted, [&](auto&& add) {
        if (rectangles.empty()) {
            add(ConstantRectangle({0, 0, extent.width, extent.height}, value));
        }
        // Clamping keeps an empty rectangle empty, so the clamp alone drops it here.
        for (const ClearRectangle& rectangle : rectangles) {
            if (const auto area = ClampedToView(rectangle, extent)) {
                add(ConstantRectangle(*area, value));
            }
        }
    });

    const PassSetup setup{.kernel = surface.Get(State::TileMode) == 0 ? InternalKernel::ClearLinear
                                                                      : InternalKernel::ClearTiled,
                          .targetWidth = surface.Get(State::WidthMinusOne) + 1,
                          .targetHeight = surface.Get(State::HeightMinusOne) + 1,
                          .sampleCount = 1u << surface.Get(State::Log2SampleCount),
                          .sharedRectangles = shared};
    const uint32_t slices = SliceCountOf(surface);
    const auto clearSlice = [&](uint32_t slice) {
        // `slice` is captured by value because the returned callable outlives the parameter it
        // came from.
        return [&, slice](PassDraw<RenderTargetClearTemplate>& draw) {
            NarrowToSlice(draw.surfaces[0] = surface, slice, slices);
        };
    };
    // Most views have one slice, and are cleared in one draw.
    if (slices == 1) {
        RecordSingleDrawPass(list, CommandTemplates::RenderTargetClear, setup, clearSlice(0));
    } else {
        RecordDrawPass(list, CommandTemplates::RenderTargetClear, setup, [&](auto&& add) {
            for (uint32_t slice = 0; slice < slices; ++slice) {
                add(clearSlice(slice));
            }
        });
    }
    // Comes after the last slice, so one flush and stall serves all the draws.
    EmitClosingSync(list, Sync::FlushRenderTargets | Sync::Stall);
}

// Needs a non-zero clearValueAddress, since the record is written there without a test;
// ClearRenderTargetView checks it.
void FastClear(CommandList& list, const RtvDescriptor& view, const std::array<float, 4>& color, ViewExtent extent)
{
    list.SetPipelineMode(PipelineMode::Internal);
    const State& surface = view.surface;
    // The colour is converted for the surface format here too, so the record holds the same bits
    // that a drawn clear would output.
    WriteFastClearState(list, list.StreamInternal(), view.clearValueAddress, AuxStateRecord::FastCleared,
                        surface.Get(State::Description), ConvertClearColor(surface.Get(State::Format), color));

    const RectangleList shared = StoreRectangles<PositionVertex>(
        list, 1, [&](auto&& add) { add(PlainRectangle(FastClearArea(surface, extent))); });
    // The draw ignores predication, so the caller must not come here while predication is enabled.
    const PassSetup setup{.targetWidth = surface.Get(State::WidthMinusOne) + 1,
                          .targetHeight = surface.Get(State::HeightMinusOne) + 1,
                          .sampleCount = 1u << surface.Get(State::Log2SampleCount),
                          .predicated = false,
                          .sharedRectangles = shared};
    const uint32_t slices = SliceCountOf(surface);
    RecordDrawPass(list, CommandTemplates::FastClear, setup, [&](auto&& add) {
        for (uint32_t slice = 0; slice < slices; ++slice) {
            add([&](PassDraw<FastClearTemplate>& draw) {
                State& target = NarrowToSlice(draw.surfaces[0] = surface, slice, slices);
                if (view.clearValueAddress != 0) {
                    target.Set(State::ClearValueAddress, view.clearValueAddress);
                }
                target.Set(State::ConvertClearValue, true);
            });
        }
    });
    EmitClosingSync(list, Sync::FlushAll);
}

} // namespace

void ClearRenderTargetView(CommandList& list, const RtvDescriptor& view, const std::array<float, 4>& color,
                           std::span<const ClearRectangle> rectangles)
{
    const State& surface = view.surface;
    const auto auxMode = surface.Get<AuxMode>(State::AuxiliaryMode);
    const ViewExtent extent = ExtentOfView(surface, surface.Get(State::TargetMip));
    const bool whole = CoversView(rectangles, extent);
    // Each condition is required, and failing one merely selects the slower draw. Predication
    // rules the fast route out because its draw would run even where the predicate says to skip
    // the clear.
    if (whole && (auxMode == AuxMode::Color || auxMode == AuxMode::CompressedColor) && !list.predicationEnabled &&
        view.hasPlainColorAux && view.clearValueAddress != 0 && view.wholeResource) {
        FastClear(list, view, color, extent);
    } else {
        // A list that covers the view is replaced by an empty span, so that one rectangle is drawn
        // however many were passed.
        DrawClearRenderTarget(list, view, color, whole ? std::span<const ClearRectangle>{} : rectangles, extent);
    }
}

// `record` is the GPU address of the start of an AuxStateRecord, to which the field offsets are
// added. The writes go into `stream`, so they take effect when the GPU reaches them, not when this
// returns.
void WriteFastClearState(CommandList& list, CommandStream& stream, uint64_t record, uint32_t marker,
                         uint32_t surfaceDescription, const KernelData& clearValue)
{
    // The prefix announces the size of the clear value, whose four words must follow it directly
    // in the stream.
    stream.Emit(MemoryWriteImmCommand(record + offsetof(AuxStateRecord, fastClearMarker), marker),
                MemoryWriteImmCommand(record + offsetof(AuxStateRecord, surfaceDescription), surfaceDescription),
                MemoryWriteImmPrefix(record + offsetof(AuxStateRecord, clearValue), clearValue.size()), clearValue);
    if (list.Services().adapter.record.Has(AdapterFlag::FastClearStateFlushesOuterCache)) {
        stream.Emit(
            PipelineSyncCommand(Sync::FlushDepth | Sync::FlushRenderTargets | Sync::Stall | Sync::FlushOuterCache));
    }
    // Space is reserved before the command is built because the command carries its own CPU
    // address as the value to write.
    const BlockLocation sync = stream.Reserve(sizeof(PipelineSyncCommand));
    // The value is of no use to anyone; it names the command.
    Store(sync.cpuPointer, PipelineSyncCommand(Sync::FlushDepth | Sync::FlushRenderTargets | Sync::Stall,
                                               PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address(),
                                               reinterpret_cast<uintptr_t>(sync.cpuPointer)));
    // Comes after the flushes, so that later texture reads do not use data cached before the
    // record changed.
    stream.Emit(PipelineSyncCommand(Sync::InvalidateTextures | Sync::Stall));
}

} // namespace NUVRA
