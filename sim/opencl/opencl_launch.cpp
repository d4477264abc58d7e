/*
 * Recognises a launched kernel by the tag at the start of its image, copies its source, options
 * and argument words out of GPU memory, and runs it through `OpenClKernel`. The words stay raw
 * until the kernel asks for a buffer; only then is a word resolved, through the descriptor heap,
 * to mapped memory. A launch whose image has another tag is left alone.
 */
#include "sim/opencl/opencl_launch.h"

#include "sim/omnibridge/kernel_image.h"
#include "sim/opencl/opencl_kernel.h"

namespace NUVRA::sim {
namespace {

std::string ReadText(const GpuBus& bus, uint64_t address, size_t size)
{
    std::string text(size, '\0');
    bus.ReadBytes(address, std::as_writable_bytes(std::span(text)));
    return text;
}

std::span<std::byte> BufferOf(uint32_t argument, const GpuState& state, const GpuBus& bus)
{
    const uint32_t offset = DescriptorOffsetOf(argument);
    // The register holds the last valid index, so a descriptor with just that index is still
    // accepted.
    if (offset / sizeof(SurfaceState) > state.Bases().Get(StateBasesCommand::BindlessSurfaceCountMinusOne)) {
        throw GpuFault("a kernel names a descriptor beyond the bound heap");
    }
    const auto surface = bus.Read<SurfaceState>(state.Base(StateBase::BindlessSurface) + offset);
    const auto type = surface.Get<SurfaceType>(SurfaceState::Type);
    if (type == SurfaceType::Null) {
        return {};
    }
    if (type != SurfaceType::Buffer && type != SurfaceType::StructuredBuffer) {
        throw GpuFault("a kernel's buffer argument names a texture");
    }
    const bool typed = surface.Get<SurfaceFormat>(SurfaceState::Format) != SurfaceFormat::Raw;
    // A raw buffer counts bytes, the others elements: a stored size of 255 with a stored pitch of
    // 15 maps 256 * 16 = 4096 bytes.
    const size_t elementSize = typed ? surface.Get(SurfaceState::PitchMinusOne) + 1 : 1;
    return bus.Map(surface.Get(SurfaceState::BaseAddress), (size_t{surface.BufferSizeMinusOne()} + 1) * elementSize);
}

} // namespace

std::optional<OpenClLaunch> OpenClLaunch::Decode(const GpuLaunch& launch, const GpuBus& bus)
{
    KernelImageHeader header{.tag = 0};
    bus.ReadMapped(launch.kernelAddress, std::as_writable_bytes(std::span(&header, 1)));
    if (header.tag != KernelImageHeader::Tag) {
        return std::nullopt;
    }
    using Payload = std::remove_const_t<decltype(KernelImageHeader::Payload)>;
    if (launch.data.At<Payload>(header.payloadOffset) != KernelImageHeader::Payload) {
        throw GpuFault("a kernel is launched without its payload");
    }
    // The source follows the header directly, and the options follow the source with no gap.
    const uint64_t sourceAddress = launch.kernelAddress + sizeof header;
    OpenClLaunch decoded{.source = ReadText(bus, sourceAddress, header.programSize),
                         .options = ReadText(bus, sourceAddress + header.programSize, header.optionsSize)};
    for (const uint64_t offset : header.argumentOffsets) {
        decoded.arguments.push_back(launch.data.At(offset));
    }
    return decoded;
}

void RunOpenClLaunch(const GpuLaunch& launch, GpuContext&, const GpuBus& bus)
{
    std::optional<OpenClLaunch> decoded = OpenClLaunch::Decode(launch, bus);
    if (!decoded) {
        return;
    }
    try {
        const OpenClKernel& kernel = OpenClKernel::Get(decoded->source, decoded->options);
        // The kernel is known only now, so the surplus words are cut here. The minimum keeps
        // `resize` from adding zero words when the image has too few.
        decoded->arguments.resize(std::min(decoded->arguments.size(), kernel.ArgumentCount()));
        kernel.Run(decoded->arguments, [&](uint32_t word) { return BufferOf(word, launch.state, bus); }, launch.groups);
    } catch (const std::runtime_error& failure) {
        throw GpuFault(failure.what());
    }
}

} // namespace NUVRA::sim
