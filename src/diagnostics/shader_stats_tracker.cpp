/*
 * Counts shader creations per hash under a mutex and rewrites two CSV reports with the running
 * totals. Creations mark the tracker dirty, and a flush writes only when it is dirty and the frame
 * is due or the caller forces it. The destructor forces a last flush, so counts made since the
 * previous report still go out.
 */
#include "diagnostics/shader_stats_tracker.h"

#include "base/city_hash.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace NUVRA {
namespace {

std::string ReportPath(const std::string& directory, const char* name, const char* suffix)
{
    // A path longer than 1023 characters is cut there, still terminated.
    std::array<char, 1024> path{};
    std::snprintf(path.data(), path.size(), "%s\\%s%s", directory.c_str(), name, suffix);
    return path.data();
}

} // namespace

size_t ShaderStatsTracker::HashKey::operator()(const ShaderStatsHash& hash) const
{
    return CityHash128To64(hash.low, hash.high);
}

ShaderStatsTracker::ShaderStatsTracker(std::string reportDirectory, const std::string& reportName,
                                       uint32_t frameInterval)
    : reportDirectory_(std::move(reportDirectory)), frameInterval_(frameInterval)
{
    // The array starts zeroed and its last byte is never written, so a name of 64 or more
    // characters is cut to 63 and stays terminated.
    std::strncpy(reportName_.data(), reportName.c_str(), reportName_.size() - 1);
}

ShaderStatsTracker::~ShaderStatsTracker()
{
    try {
        // Flush takes and releases the mutex itself. It has to come before the lock below, because
        // std::mutex cannot be locked twice by one thread.
        Flush(0xFFFFFFFF, true);
        const std::lock_guard lock(mutex_);
        records_.clear();
    } catch (...) {
    }
}

void ShaderStatsTracker::CountCreate(uint64_t shaderKey, ShaderStatsHash hash, uint32_t presentCount)
{
    const std::lock_guard lock(mutex_);
    // One record per hash, one creation entry per key. Keys A, A, B under one hash give entries
    // counting 2 and 1. The present count is stored only with the first creation of a hash.
    if (const auto found = records_.find(hash); found != records_.end()) {
        ++found->second->creations[shaderKey].createCount;
    } else {
        auto record =
            std::make_unique<ShaderStatsRecord>(ShaderStatsRecord{.shaderHash = hash, .createdAtFrame = presentCount});
        record->creations[shaderKey].createCount = 1;
        records_.emplace(hash, std::move(record));
    }
    ++baseShaderCreateCount_;
    dirty_ = true;
}

void ShaderStatsTracker::Flush(uint32_t frame, bool force)
{
    const std::lock_guard lock(mutex_);
    // An interval of 0 or 1 lets every frame through, which also keeps zero out of the modulo. At
    // 60, frame 120 goes on and frame 130 returns; the dirty flag stays set, so nothing counted is
    // lost.
    if (!force && frameInterval_ >= 2 && frame % frameInterval_ != 0) {
        return;
    }
    if (dirty_) {
        WriteReport();
        dirty_ = false;
    }
}

// Reads the records and counters without locking, so the caller has to hold the mutex, as Flush
// does.
void ShaderStatsTracker::WriteReport() const
{
    if (std::ofstream global(ReportPath(reportDirectory_, reportName_.data(), "_ShaderReportGlobalStats.csv"),
                             std::ios::out | std::ios::trunc);
        global.is_open()) {
        global << "StatisticName, TotalCounts\n"
               << "BaseShaderCreateCount, " << baseShaderCreateCount_ << ",\n"
               << "BaseShaderDeleteCount, " << baseShaderDeleteCount_ << ",\n"
               << "ShaderDerivativeCreateCount, " << shaderDerivativeCreateCount_ << ",\n";
    }
    std::ofstream shaders(ReportPath(reportDirectory_, reportName_.data(), "_ShaderReport.csv"),
                          std::ios::out | std::ios::trunc);
    if (!shaders.is_open()) {
        return;
    }
    shaders << "ShaderHash, CreateCount, ActiveCreateCount, ShaderDerivativeCount,\n";
    for (const auto& [hash, record] : records_) {
        uint64_t active = 0;
        uint64_t derivatives = 0;
        // For keys A, A, B, the CreateCount column shows 2, the number of keys, and
        // ActiveCreateCount shows 3, the sum of their counts.
        for (const auto& [key, creation] : record->creations) {
            active += creation.createCount;
            derivatives += creation.derivatives.size();
        }
        // Two characters of prefix, 32 digits and the terminator make 35. The high half is printed
        // first, although the struct stores the low half first.
        std::array<char, 40> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%016" PRIx64 "%016" PRIx64, hash.high, hash.low);
        shaders << hex.data() << ", " << record->creations.size() << ", " << active << ", " << derivatives << ",\n";
    }
}

void ReleaseShaderStats(ShaderStatsSlots& slots) noexcept
{
    // Testing before decrementing visits the last index down to 0 without wrapping the unsigned
    // counter. Each reset of a filled slot runs the tracker's final flush.
    for (size_t stage = slots.size(); stage-- > 0;) {
        slots[stage].reset();
    }
}

} // namespace NUVRA
