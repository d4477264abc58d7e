#include "blit/blit_pass.h"

// A run of bytes is drawn as rectangles of a surface that is laid over it.

namespace NUVRA {
namespace {

constexpr uint32_t WideElementBytes = 16;

/// The pixel pipeline works on four rows at once.
constexpr uint32_t RowsPerGroup = 4;
constexpr uint64_t ElementsPerFullGroup = uint64_t{MaxSurfaceWidth} * RowsPerGroup;

struct BufferRectangle {
    uint32_t width;
    uint32_t height;
    uint32_t elementBytes;
    uint64_t offset; ///< In bytes, from the start of the run.
    /// The format through which elements of that size pass unchanged.
    SurfaceFormat format = *RawSurfaceFormat(elementBytes * 8);
};

/// Covers `count` elements: rows of the full width while there are more than `mostInOneGroup`, then one group of
/// narrower rows, then the last few elements.
template <class Visit>
void CoverElements(uint64_t count, uint32_t elementBytes, uint64_t mostInOneGroup, Visit visit)
{
    uint64_t offset = 0;
    const SurfaceFormat format = *RawSurfaceFormat(elementBytes * 8);
    const auto take = [&](uint64_t width, uint64_t height) {
        visit(BufferRectangle{Low32(width), Low32(height), elementBytes, offset, format});
        count -= width * height;
        offset += width * height * elementBytes;
    };
    while (count > mostInOneGroup) {
        take(MaxSurfaceWidth, std::min<uint64_t>(count / ElementsPerFullGroup * RowsPerGroup, MaxSurfaceWidth));
    }
    if (count >= RowsPerGroup) {
        take(count / RowsPerGroup, RowsPerGroup);
    }
    if (count != 0) {
        take(count, 1);
    }
}

void LayOver(SurfaceState& state, const BufferSide& side, uint64_t start, const BufferRectangle& rectangle)
{
    using State = SurfaceState;
    state = side.rectangleBase;
    state.Set(State::Format, rectangle.format)
        .Set(State::WidthMinusOne, rectangle.width - 1)
        .Set(State::HeightMinusOne, rectangle.height - 1)
        .Set(State::PitchMinusOne, rectangle.width * rectangle.elementBytes - 1)
        .Set(State::BaseAddress, side.address + start + rectangle.offset);
}

/// A side that a `BlitSide` describes, with the state that its rectangles start from. A resource keeps that state
/// for its own buffer; a side of any other surface works it out here, once for all of a pass's draws.
struct LaidBufferSide {
    explicit LaidBufferSide(const BlitSide& side)
        : rectangleBase(BufferRectangleBase(side.WholeSurface())), address(side.Surface().address)
    {}

    operator BufferSide() const { return {rectangleBase, address}; }

    SurfaceState rectangleBase;
    uint64_t address;
};

PixelArea AreaOf(const BufferRectangle& rectangle)
{
    return {0, 0, rectangle.width, rectangle.height};
}

// Flattened, so that a copy of one rectangle is written in one function with its pass.
[[gnu::flatten]] void RecordBufferCopy(CommandList& list, const PassSetup& setup, const BufferSide& destination,
                                       const BufferSide& source, uint64_t size)
{
    const bool aligned = (size | destination.address | source.address) % WideElementBytes == 0;
    const uint32_t elementBytes = aligned ? WideElementBytes : 1;
    const uint64_t count = aligned ? size / WideElementBytes : size;

    const auto copy = [&](const BufferRectangle& rectangle) {
        return [&](BlitDraw& draw) {
            LayOver(draw.surfaces[0], destination, 0, rectangle);
            LayOver(draw.surfaces[1], source, 0, rectangle);
            draw.rectangle = MappedRectangle(AreaOf(rectangle), AreaOf(rectangle));
        };
    };
    // A run that fills whole rows of one group, or is shorter than a row, is one rectangle: most copies are.
    if (count != 0 && count <= ElementsPerFullGroup && (count < RowsPerGroup || count % RowsPerGroup == 0)) {
        CoverElements(count, elementBytes, ElementsPerFullGroup, [&](const BufferRectangle& rectangle) {
            RecordSingleDrawPass(list, CommandTemplates::Blit, setup, copy(rectangle));
        });
        return;
    }
    RecordDrawPass(list, CommandTemplates::Blit, setup, [&](auto&& add) {
        CoverElements(count, elementBytes, ElementsPerFullGroup,
                      [&](const BufferRectangle& rectangle) { add(copy(rectangle)); });
    });
}

} // namespace

void BlitEngine::WriteBufferBlit(CommandList& list, const BlitRequest& request, uint64_t size)
{
    const BlitPass pass(list, request);
    RecordBufferCopy(list, pass.Setup(InternalKernel::Copy), LaidBufferSide(pass.destination),
                     LaidBufferSide(pass.source), size);
}

// Flattened with its syncs, so that a copy between two plain buffers is written in one run.
[[gnu::flatten]] void BlitEngine::WriteBufferCopy(CommandList& list, const BufferSide& destination,
                                                  const BufferSide& source, const SurfaceShape& target, uint64_t size)
{
    const PassSetup setup{.kernel = InternalKernel::Copy,
                          .targetWidth = target.width,
                          .targetHeight = target.height,
                          .sampleCount = target.sampleCount};
    EmitCopySync(list);
    RecordBufferCopy(list, setup, destination, source, size);
    EmitCopySync(list);
}

void BlitEngine::WriteBufferRegionBlit(CommandList& list, const BlitRequest& request, uint64_t destinationOffset,
                                       uint64_t sourceOffset, uint64_t size)
{
    constexpr uint64_t CacheLineBytes = 64;
    const bool isShort = size < 2 * CacheLineBytes;
    const uint64_t head = isShort ? size : AlignUp(destinationOffset, CacheLineBytes) - destinationOffset;
    const uint64_t tail = isShort ? 0 : (destinationOffset + size) % CacheLineBytes;

    // The source of the middle is described from the next aligned address, and the kernel reaches back.
    const uint32_t middleShift = Low32(AlignUp(sourceOffset + head, WideElementBytes) - (sourceOffset + head));

    const BlitPass pass(list, request);
    const LaidBufferSide destination(pass.destination);
    const LaidBufferSide source(pass.source);
    pass.Record(InternalKernel::CopyShifted, [&](auto&& add) {
        const auto addPart = [&](uint64_t start, const BufferRectangle& rectangle, uint32_t shift) {
            add([&](BlitDraw& draw) {
                LayOver(draw.surfaces[0], destination, destinationOffset + start, rectangle);
                LayOver(draw.surfaces[1], source, sourceOffset + start + shift, rectangle);
                draw.rectangle = ConstantRectangle(AreaOf(rectangle), {shift, shift, shift, shift});
            });
        };
        if (head != 0) {
            addPart(0, {Low32(head), 1, 1, 0}, 0);
        }
        if (tail != 0) {
            addPart(size - tail, {Low32(tail), 1, 1, 0}, 0);
        }
        CoverElements((size - head - tail) / WideElementBytes, WideElementBytes, ElementsPerFullGroup - 1,
                      [&](const BufferRectangle& rectangle) { addPart(head, rectangle, middleShift); });
    });
}

} // namespace NUVRA
