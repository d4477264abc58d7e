#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace NUVRA {

class ShaderCompiler;

/// The memory behind the pointers of a record that was read back from stored bytes.
using LoadedParts = std::unique_ptr<std::byte[]>;

/// A record in the compiler's format, with whatever its pointers refer to. The record knows its origin: one that the
/// compiler made goes back to the compiler, and one that was loaded owns its parts. Without either it is all zero.
template <class Record>
class CompilerOutput {
public:
    using Release = void (*)(const ShaderCompiler&, Record&) noexcept;

    CompilerOutput() = default;
    CompilerOutput(const Record& record, LoadedParts parts) : record_(record), parts_(std::move(parts)) {}
    CompilerOutput(const Record& record, const ShaderCompiler& compiler, Release release)
        : record_(record), compiler_(&compiler), release_(release)
    {}

    CompilerOutput(CompilerOutput&& other) noexcept { Swap(other); }
    CompilerOutput& operator=(CompilerOutput other) noexcept
    {
        Swap(other);
        return *this;
    }

    ~CompilerOutput()
    {
        if (release_ != nullptr) {
            release_(*compiler_, record_);
        }
    }

    /// The record stays, but is no longer handed back to the compiler.
    void Disown() noexcept
    {
        compiler_ = nullptr;
        release_ = nullptr;
    }

    Record& operator*() { return record_; }
    const Record& operator*() const { return record_; }
    Record* operator->() { return &record_; }
    const Record* operator->() const { return &record_; }

private:
    void Swap(CompilerOutput& other) noexcept
    {
        std::swap(record_, other.record_);
        std::swap(parts_, other.parts_);
        std::swap(compiler_, other.compiler_);
        std::swap(release_, other.release_);
    }

    Record record_{};
    LoadedParts parts_;
    const ShaderCompiler* compiler_ = nullptr;
    Release release_ = nullptr;
};

template <class Head>
using CompiledKernel = CompilerOutput<Head>;

} // namespace NUVRA
