#pragma once

#include "ksel/descriptions.h"
#include "ksel/kernel_database.h"
#include "ml/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace KSEL {

class ShaderImpl;

/// The cell in which a new kernel description is handed out. It owns the description, and a description owns
/// the cells of its sub-shaders, so releasing the outermost cell releases them all.
struct ShaderHolder {
    std::unique_ptr<ShaderImpl> shader;
};

using HolderPtr = std::unique_ptr<ShaderHolder>;

/// How an input reaches the kernel: unchanged, through a padded copy, through a reordering of the weights (the
/// reorder kinds of the weight-reorder description), or not at all.
namespace InputTransform {
inline constexpr uint32_t Direct = 0;
inline constexpr uint32_t Padded = 2;
inline constexpr uint32_t DirectFilterReorder = 3;
inline constexpr uint32_t GemmLikeFilterReorder = 9;
inline constexpr uint32_t GemmLikeHalfFilterReorder = 10;
inline constexpr uint32_t NoSuchInput = 14;
} // namespace InputTransform

/// Bytes per element of a type bit; 0 for a type that no kernel takes.
uint32_t ElementSize(uint32_t dataType);

/// Everything a caller needs to build, bind and dispatch one kernel for one operation. Inputs are numbered
/// 0 input, 1 filter, 2 bias; offsets count elements of the buffer's type and sizes count bytes.
class ShaderImpl {
public:
    explicit ShaderImpl(const KernelRecord& record) : kernelRecord(&record) {}
    ShaderImpl(const ShaderImpl&) = delete;
    ShaderImpl& operator=(const ShaderImpl&) = delete;
    virtual ~ShaderImpl() = default;

    virtual void GetBuildOptions(std::string& options) const = 0;
    virtual uint32_t GetInputTransform(uint32_t) const { return InputTransform::Direct; }
    virtual uint32_t GetOutputTransform() const { return InputTransform::Direct; }
    virtual void SetInputOffset(uint32_t input, uint32_t offset) = 0;
    virtual void SetOutputOffset(uint32_t offset) = 0;
    virtual uint32_t GetInputOffset(uint32_t input) const = 0;
    virtual uint32_t GetOutputOffset() const = 0;
    virtual uint32_t GetInputSize(uint32_t input) const = 0;
    virtual uint32_t GetOutputSize() const = 0;
    /// A sub-shader that writes an extra buffer which this kernel reads.
    virtual ShaderHolder* GetAuxiliaryShader() const { return nullptr; }
    /// The sub-shader that prepares an input.
    virtual ShaderHolder* GetInputShader(uint32_t) const { return nullptr; }
    virtual ShaderHolder* GetOutputShader() const { return nullptr; }
    /// Two descriptions with equal keys compile to the same binary.
    virtual std::span<const std::byte> GetKey() const = 0;
    /// Only dispatch 0, and only when not just the offsets are asked for, has anything to give here.
    virtual void GetDispatch(uint32_t dispatch, uint32_t* scalars, std::array<uint32_t, 3>& groups,
                             uint32_t offsetsOnly) const;

    const KernelRecord* kernelRecord;
    const uint32_t* scalarArgs = nullptr; ///< In the derived object.
    uint32_t scalarArgCount = 0;
    uint32_t bufferCount = 2;
    uint32_t dispatchCount = 1;
    uint32_t inputsSwapped = 0; ///< The first two inputs are taken the other way round.
    std::array<uint32_t, 3> groupCount{};
    std::array<uint32_t, 3> globalSize{};
    std::array<uint32_t, 3> localSize{};
    std::vector<uint32_t> argumentOrder; ///< By buffer number, its place among the kernel's arguments.
};

/// A key block: the kernel's tag and source-length constant, then the words that the options are written from.
template <size_t ParameterWords>
struct KeyBlock {
    std::array<uint32_t, 4 + ParameterWords> words{};

    /// A key that leaves the kernel constants 0.
    KeyBlock() = default;

    explicit KeyBlock(const KernelRecord& record)
    {
        words[0] = static_cast<uint32_t>(record.kernelTag);
        words[1] = static_cast<uint32_t>(record.kernelTag >> 32);
        words[2] = static_cast<uint32_t>(record.sourceLength);
        words[3] = static_cast<uint32_t>(record.sourceLength >> 32);
    }

    uint32_t& operator[](size_t parameter) { return words[4 + parameter]; }
    uint32_t operator[](size_t parameter) const { return words[4 + parameter]; }
    std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(words)); }
};

/// The group counts, their work-group size and the global size that follows from both.
void SetDispatch(ShaderImpl& shader, NUVRA::LaunchSize groups, NUVRA::LaunchSize local);

/// One row of work groups of 16 that covers `items`.
void SetLinearDispatch(ShaderImpl& shader, uint32_t items);

/// The record of a kernel, entered empty when the database lacks it.
KernelRecord& KernelRecordOf(uint32_t id);

} // namespace KSEL
