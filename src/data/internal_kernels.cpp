/*
 * Builds the table of built-in kernels at compile time, each step feeding the next. Rows lists ids
 * and sizes, CodeStart turns the sizes into offsets, Code lays the kernels end to end, and Records
 * holds views into Code that the table finally points to by id. A row's position is also its
 * kernel's ordinal.
 */
#include "data/internal_kernels.h"

#include "hw/kernel_tag.h"

#include <algorithm>

namespace NUVRA {
namespace {

struct Row {
    InternalKernel id;
    uint32_t codeSize;
    uint32_t instructionCount;
    uint8_t dispatchRegisterStart = 6;

    constexpr size_t DwordCount() const { return codeSize / sizeof(uint32_t); }
};

constexpr auto Rows = [] {
    using enum InternalKernel;
    std::array<Row, InternalKernelCount> rows{{
        {ClearTiled, 64, 2, 2},
        {ClearLinear, 128, 5, 2},
        {Copy, 192, 12},
        {CopyShifted, 1472, 150},
        {CopySamples, 704, 43},
        {SamplesToLinear, 768, 46},
        {LinearToSamples, 768, 46},
        {CopyFromTiledVolume, 384, 22},
    }};

    using enum ResolveKernelFamily;
    // Filling starts at the first row without an id, after the 8 named kernels; 11 families of 4
    // sample counts bring the total to 52. A write past the end would fail to compile.
    // ColorAverage at 4 samples gets id 41, 384 bytes and 24 instructions.
    auto next = std::ranges::find(rows, None, &Row::id);
    for (const auto family :
         {ColorAverage, ColorMinimum, ColorMaximum, AuxColorAverage, AuxColorMinimum, AuxColorMaximum, IntegerMaximum,
          IntegerMinimum, DepthAverage, DepthMinimum, DepthMaximum}) {
        for (const uint32_t samples : {2, 4, 8, 16}) {
            *next++ = {ResolveKernelOf(family, samples), 128 + 64 * samples, 8 + 4 * samples};
        }
    }
    return rows;
}();

// Sums the dwords of the rows before `ordinal`: CodeStart(2) is 16 + 32 = 48. Passing the row
// count gives the total size.
constexpr size_t CodeStart(size_t ordinal)
{
    size_t dwords = 0;
    for (size_t i = 0; i < ordinal; ++i) {
        dwords += Rows[i].DwordCount();
    }
    return dwords;
}

constexpr auto Code = [] {
    std::array<uint32_t, CodeStart(Rows.size())> code{};
    for (size_t i = 0; i < Rows.size(); ++i) {
        const KernelTag tag{.id = static_cast<uint32_t>(Rows[i].id)};
        // The bit_cast compiles only while KernelTag is exactly four dwords.
        std::ranges::copy(std::bit_cast<std::array<uint32_t, 4>>(tag), code.begin() + CodeStart(i));
    }
    return code;
}();

constexpr auto Records = [] {
    std::array<InternalKernelRecord, InternalKernelCount> records{};
    for (size_t i = 0; i < Rows.size(); ++i) {
        records[i] = {.kind = KernelWidth::Simd16,
                      .ordinal = static_cast<uint8_t>(i),
                      .dispatchRegisterStart = Rows[i].dispatchRegisterStart,
                      .instructionCount = Rows[i].instructionCount,
                      .code = std::span(Code).subspan(CodeStart(i), Rows[i].DwordCount())};
    }
    return records;
}();

} // namespace

constexpr decltype(InternalKernelTable) InternalKernelTable = [] {
    std::remove_const_t<decltype(InternalKernelTable)> table{};
    for (size_t i = 0; i < Rows.size(); ++i) {
        // Ids without a row stay null from the initialisation above.
        table[static_cast<uint32_t>(Rows[i].id)] = &Records[i];
    }
    return table;
}();

} // namespace NUVRA
