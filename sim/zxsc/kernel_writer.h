#pragma once

#include "sim/zxsc/outputs.h"

namespace NUVRA::sim::zxsc {

/// Fills the parts of a kernel record that all stages share, and owns the output behind them.
class KernelWriter {
public:
    /// The kernel's code depends on the program and on `context`, which covers the rest of the compile's input.
    KernelWriter(const Program& program, Digest context, uint32_t releaseEntry)
        : program_(program), digest_(context.Mix(program.digest)), output_(Output::Create(releaseEntry))
    {}

    const KernelFeatures& Features() const { return program_.features; }
    uint32_t ScratchClass() const { return HasScratch() ? Features().scratchClass : 0; }

    template <class Head>
    void WriteCommon(Head& head)
    {
        head.handle = output_.Handle();
        head.info = Info();
        head.constants = Constants();
    }

    /// Each call gives different code.
    KernelCode Code(uint32_t size);
    KernelPart<std::byte> Keep(const std::vector<std::byte>& bytes) { return output_.Keep(bytes); }
    KernelDebugInfo DebugInfo();
    KernelRequest ViewConstants() const;

private:
    bool HasScratch() const { return Features().scratchClass != KernelFeatures::None; }
    KernelInfo Info();
    KernelConstants Constants();

    const Program& program_;
    Digest digest_;
    Output& output_;
};

/// `DataByte(0)` to `DataByte(size - 1)`.
std::vector<std::byte> DataBytes(size_t size);

} // namespace NUVRA::sim::zxsc
