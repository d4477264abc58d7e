/*
 * Carries out the built-in pixel kernels on the CPU, one rectangle at a time. RunPixelKernel sends
 * the clear ids to FillTarget; for other ids it builds a Transfer, with surface 0 as target and
 * surface 1 as source, and runs one copy, sample rearrangement or resolve. Copies and
 * rearrangements move raw elements, while a resolve decodes, combines and encodes them.
 */
#include "sim/gpu/pixel_kernels.h"

#include "sim/gpu/gpu_fault.h"

#include <cmath>
#include <string>
#include <vector>

namespace NUVRA::sim {
namespace {

// The GPU has its own list of ids, so that a wrong number in the driver shows.
enum KernelId : uint32_t {
    ClearTiled = 1,
    ClearLinear = 4,
    Copy = 11,
    CopyShifted = 18,
    CopySamples = 22,
    SamplesToLinear = 26,
    LinearToSamples = 30,
    // Resolves take the ids from 36 to 211: eleven families of 16, in the order of
    // ResolveFamilies.
    FirstResolve = 36,
    CopyFromTiledVolume = 213,
};

enum class Combine { Average, Minimum, Maximum };

struct ResolveFamily {
    Combine combine;
    bool isDepth = false;
};

constexpr uint32_t IdsPerSampleCount = 4;
constexpr uint32_t IdsPerFamily = 16;
constexpr ResolveFamily ResolveFamilies[] = {
    {Combine::Average},       {Combine::Minimum},       {Combine::Maximum},       {Combine::Average},
    {Combine::Minimum},       {Combine::Maximum},       {Combine::Maximum},       {Combine::Minimum},
    {Combine::Average, true}, {Combine::Minimum, true}, {Combine::Maximum, true},
};

double Combined(Combine combine, double sofar, double sample, uint32_t samplesSofar)
{
    switch (combine) {
    case Combine::Minimum: return std::fmin(sofar, sample);
    case Combine::Maximum: return std::fmax(sofar, sample);
    // A running mean: samples 2, 4 and 9 give (2 * 1 + 4) / 2 = 3, then (3 * 2 + 9) / 3 = 5.
    default: return (sofar * samplesSofar + sample) / (samplesSofar + 1);
    }
}

/// The kernels that read one surface and write another.
class Transfer {
public:
    Transfer(const GpuBus& bus, std::span<const SurfaceState> surfaces, const DrawnRectangle& rectangle)
        : bus_(bus), target_(BoundSurface::Target(bus, surfaces[0])), source_(BoundSurface::Source(bus, surfaces[1])),
          pixels_(target_.Clip(rectangle.pixels)), data_(rectangle.data)
    {
        // The copies pass raw bytes from source to target without conversion, and CopyRows sizes
        // its row by the target's elements alone.
        if (target_.ElementBytes() != source_.ElementBytes()) {
            throw GpuFault("a kernel's source and target have elements of different sizes");
        }
    }

    void CopySample(uint32_t sample) const
    {
        CopyRows(sample,
                 [&](uint32_t y, std::span<std::byte> row) { source_.Read(SourceOf(pixels_.left, y, sample), row); });
    }

    void CopyAllSamples() const
    {
        for (uint32_t sample = 0; sample < target_.Samples(); ++sample) {
            CopySample(sample);
        }
    }

    /// The shift may lead before the base of the source, or into the row before.
    void CopyWithShift() const
    {
        CopyRows(0, [&](uint32_t y, std::span<std::byte> row) {
            // Here data_[0] is an integer count of bytes, not float bits: a shift of 4 puts the
            // first source byte at byte 4 of the target row.
            bus_.ReadBytes(source_.AddressOf({pixels_.left, y}) - data_[0], row);
        });
    }

    void SpreadSamples() const
    {
        ForEachSample(source_.Samples(), [&](uint32_t x, uint32_t y, uint32_t sample) {
            // The samples of a pixel lie side by side in the target: with 4 samples, pixel 3 fills
            // columns 12 to 15.
            target_.WriteElement({x * source_.Samples() + sample, y}, source_.ReadElement(SourceOf(x, y, sample)));
        });
    }

    void GatherSamples() const
    {
        ForEachSample(target_.Samples(), [&](uint32_t x, uint32_t y, uint32_t sample) {
            TexelPosition from = SourceOf(x, y, 0);
            // The inverse layout of SpreadSamples. The source corner counts pixels, so it is
            // scaled together with x: with 4 samples, source pixel 3 and sample 2 give column 14.
            from.x = from.x * target_.Samples() + sample;
            target_.WriteElement({.x = x, .y = y, .sample = sample}, source_.ReadElement(from));
        });
    }

    void Resolve(ResolveFamily family, uint32_t samples) const
    {
        if (samples != source_.Samples()) {
            throw GpuFault("a resolve kernel is run on a source of another sample count");
        }
        // The depth kernels pack the value themselves, for a target that takes raw bits.
        const TexelFormat& output = family.isDepth ? source_.Format() : target_.Format();
        // One result serves all pixels: sample 0 overwrites it and the last sample writes it out.
        // This relies on ForEachSample visiting a pixel's samples together and in rising order.
        Color result{};
        ForEachSample(samples, [&](uint32_t x, uint32_t y, uint32_t sample) {
            const Color color = source_.Format().Decode(source_.ReadElement(SourceOf(x, y, sample)));
            for (size_t i = 0; i < color.size(); ++i) {
                result[i] = sample == 0 ? color[i] : Combined(family.combine, result[i], color[i], sample);
            }
            if (sample == samples - 1) {
                target_.WriteElement({x, y}, output.Encode(result));
            }
        });
    }

private:
    TexelPosition SourceOf(uint32_t x, uint32_t y, uint32_t sample) const
    {
        // The first three data words hold the float bits of the source's x, y and slice, matching
        // the rectangle's top left. With a source x of 8 and a left edge of 100, pixel 103 reads
        // column 11.
        const auto coordinate = [&](size_t axis) { return static_cast<uint32_t>(std::bit_cast<float>(data_[axis])); };
        return {coordinate(0) + x - pixels_.left, coordinate(1) + y - pixels_.top, coordinate(2), sample};
    }

    template <class ReadRow>
    void CopyRows(uint32_t sample, ReadRow readRow) const
    {
        std::vector<std::byte> row(size_t{pixels_.Width()} * target_.ElementBytes());
        for (uint32_t y = pixels_.top; y < pixels_.bottom; ++y) {
            readRow(y, row);
            target_.Write({.x = pixels_.left, .y = y, .sample = sample}, row);
        }
    }

    template <class Visit>
    void ForEachSample(uint32_t samples, Visit visit) const
    {
        for (uint32_t y = pixels_.top; y < pixels_.bottom; ++y) {
            for (uint32_t x = pixels_.left; x < pixels_.right; ++x) {
                for (uint32_t sample = 0; sample < samples; ++sample) {
                    visit(x, y, sample);
                }
            }
        }
    }

    const GpuBus& bus_;
    BoundSurface target_;
    BoundSurface source_;
    PixelRect pixels_;
    std::array<uint32_t, 4> data_;
};

} // namespace

void FillTarget(const GpuBus& bus, const SurfaceState& target, PixelRect pixels, const std::array<uint32_t, 4>& output)
{
    // A select names the stored channel that an output goes to.
    constexpr std::array Selects{SurfaceState::RedSelect, SurfaceState::GreenSelect, SurfaceState::BlueSelect,
                                 SurfaceState::AlphaSelect};
    constexpr auto Red = static_cast<uint32_t>(ChannelSelect::Red);
    std::array<uint32_t, 4> stored{};
    // Runs from alpha down to red, so that the earlier output wins when two select the same stored
    // channel. Selects below Red are constants and store nothing; a channel that none names stays
    // zero.
    for (size_t i = Selects.size(); i-- > 0;) {
        if (const uint32_t select = target.Get(Selects[i]); select >= Red) {
            stored[select - Red] = output[i];
        }
    }
    const BoundSurface surface = BoundSurface::Target(bus, target);
    surface.Fill(pixels, surface.Format().EncodeOutput(stored));
}

void RunPixelKernel(uint32_t id, const GpuBus& bus, std::span<const SurfaceState> surfaces,
                    const DrawnRectangle& rectangle)
{
    // Handled before a Transfer is built, because that binds surface 1 and a clear uses only
    // surface 0.
    if (id == ClearTiled || id == ClearLinear) {
        return FillTarget(bus, surfaces[0], rectangle.pixels, rectangle.data);
    }
    const Transfer transfer(bus, surfaces, rectangle);
    const bool fromBuffer = surfaces[1].Get<SurfaceType>(SurfaceState::Type) == SurfaceType::Buffer;
    switch (id) {
    case Copy:
    case CopyFromTiledVolume: return transfer.CopySample(0);
    // The data words are source coordinates when the source is a buffer, and a byte shift
    // otherwise.
    case CopyShifted: return fromBuffer ? transfer.CopySample(0) : transfer.CopyWithShift();
    case CopySamples: return transfer.CopyAllSamples();
    case SamplesToLinear: return transfer.SpreadSamples();
    case LinearToSamples: return transfer.GatherSamples();
    default: break;
    }
    // An id below 36 wraps to a huge value, so the check that catches ids past the last family
    // faults for it too.
    const uint32_t resolve = id - FirstResolve;
    if (resolve / IdsPerFamily >= std::size(ResolveFamilies)) {
        throw GpuFault("unknown pixel kernel " + std::to_string(id));
    }
    // Four ids in a row share a sample count. Id 57 leaves 21: family 21 / 16 = 1, a minimum, and
    // 2 << (5 / 4) = 4 samples.
    transfer.Resolve(ResolveFamilies[resolve / IdsPerFamily], 2u << resolve % IdsPerFamily / IdsPerSampleCount);
}

} // namespace NUVRA::sim
