#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace NUVRA {

/// A 128-bit shader hash, low half first.
struct ShaderStatsHash {
    uint64_t low;
    uint64_t high;

    bool operator==(const ShaderStatsHash&) const = default;
};

/// How often the shaders of one hash were made.
struct ShaderStatsRecord {
    struct Creation {
        uint32_t createCount = 0; ///< One key can be made more often than 16 bits count.
        std::vector<uint64_t> derivatives;
    };
    struct Derivative {
        std::vector<uint64_t> list;
        std::vector<std::byte> buffer;
    };

    ShaderStatsHash shaderHash;
    uint32_t createdAtFrame;
    /// Keyed by the compiled shader record that was bound.
    std::unordered_map<uint64_t, Creation> creations;
    std::unordered_map<uint64_t, std::unique_ptr<Derivative>> derivatives;
};

/// Counts, for one shader stage, the shaders made per hash, and writes the counts as two CSV files when flushed.
class ShaderStatsTracker {
public:
    ShaderStatsTracker(std::string reportDirectory, const std::string& reportName, uint32_t frameInterval);
    ShaderStatsTracker(const ShaderStatsTracker&) = delete;
    ShaderStatsTracker& operator=(const ShaderStatsTracker&) = delete;
    ~ShaderStatsTracker();

    void CountCreate(uint64_t shaderKey, ShaderStatsHash hash, uint32_t presentCount);

    /// Writes the files when something was counted since the last write, and `frame` is on the interval or `force`.
    void Flush(uint32_t frame, bool force);

private:
    struct HashKey {
        size_t operator()(const ShaderStatsHash& hash) const;
    };

    void WriteReport() const;

    std::mutex mutex_;
    std::unordered_map<ShaderStatsHash, std::unique_ptr<ShaderStatsRecord>, HashKey> records_;
    std::string reportDirectory_;
    std::array<char, 64> reportName_{};
    uint32_t baseShaderCreateCount_ = 0;
    uint32_t baseShaderDeleteCount_ = 0;
    uint32_t shaderDerivativeCreateCount_ = 0;
    uint32_t frameInterval_;
    bool dirty_ = false;
};

/// One tracker slot per shader stage code. Nothing fills them, so nothing is counted.
using ShaderStatsSlots = std::array<std::unique_ptr<ShaderStatsTracker>, 15>;

/// Destroys the trackers from the last stage down.
void ReleaseShaderStats(ShaderStatsSlots& slots) noexcept;

} // namespace NUVRA
