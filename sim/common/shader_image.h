#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace NUVRA::sim {

/// A register of a built-in shader, as its source names it: "t4" is {'t', 4}.
struct ShaderRegister {
    uint32_t kind = 0; ///< The letter.
    uint32_t index = 0;

    friend bool operator==(const ShaderRegister&, const ShaderRegister&) = default;
};

/// Where a resource of a built-in shader is found when it runs, by its place in the launch's indirect data.
struct ShaderBinding {
    enum class Source : uint32_t {
        Address, ///< The resource's GPU address lies at `offset`.
        InPlace, ///< The resource is the data from `offset` on: root constants, or a buffer the compiler put there.
        Table,   ///< Entry `tableIndex` of the descriptor table whose argument lies at `offset` names the resource.
    };

    ShaderRegister slot;
    Source source = Source::Address;
    uint32_t offset = 0;
    uint32_t tableIndex = 0;
};

/// What the stand-in compiler makes of a shader that came as source text: the code says which shader it is and how
/// to find its resources, and the GPU runs that shader's C++ form.
struct ShaderImageHeader {
    static constexpr uint64_t Tag = 0x4547'414D'4C53'4C48; ///< "HLSLIMAGE" less its last letter
    static constexpr size_t MaxBindings = 16;

    uint64_t tag = Tag;
    uint64_t sourceDigest = 0;
    uint32_t bindingCount = 0;
    uint32_t reserved = 0;
    std::array<ShaderBinding, MaxBindings> bindings{};
};

/// The digest by which the compiler and the GPU know a shader's source. A source in parts takes the digest of the
/// parts before it as `value`.
constexpr uint64_t SourceDigest(std::string_view source, uint64_t value = 0xCBF29CE484222325)
{
    for (const char c : source) {
        value = (value ^ static_cast<unsigned char>(c)) * 0x100000001B3;
    }
    return value;
}

} // namespace NUVRA::sim
