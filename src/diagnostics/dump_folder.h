#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace NUVRA::Diagnostics {

// Diagnostic files live under one folder. The paths keep the separator of the tools that read them, a backslash,
// on every platform.

/// Where output files go and input files come from. Nothing in the driver changes them.
extern std::string outputFolder;
extern std::string inputFolder;

/// The parts of every dump file name. Only the prefix is read.
struct FileNameParts {
    std::string prefix;
    std::string second;
    std::string third;
};
extern FileNameParts fileNameParts;

/// Which diagnostics are wanted: nothing, for the whole life of the library.
struct Settings {
    bool enabled = false;
    uint32_t categories = 0;
};
extern const Settings settings;

bool IsCategoryEnabled(uint32_t mask);

std::string DefaultDumpFolder();

/// A place that a dump is named after.
struct DumpLocation {
    DumpLocation();

    std::string name;
    std::string path;
};

/// Opens the output folder's file named by the prefix and the three parts, for appending. The stream's state tells
/// whether it opened.
void OpenOutputFile(std::ofstream& stream, const char* part1, const char* part2, const char* part3);
void OpenOutputFile(std::ofstream& stream, const std::string& part1, const std::string& part2,
                    const std::string& part3);

void CloseFile(std::fstream& stream);
void CloseFile(std::ifstream& stream);

/// Opens the input folder's file `name` for binary reading, closing whatever the stream had open.
void OpenInputFile(std::ifstream& stream, const std::string& name);
void OpenInputFile(std::ifstream& stream, const char* name);

/// An input file that closes itself.
class InputFile {
public:
    InputFile() = default;
    explicit InputFile(const char* name) { OpenInputFile(stream, name); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    std::ifstream stream;
};

/// Puts the file's bytes in front of what `bytes` holds. False when the stream is not open.
bool ReadAllBytes(std::ifstream& stream, std::vector<uint8_t>& bytes);

/// The output log. Its mode names the file it would be written to.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    void SetMode(uint32_t mode);

    const std::string& Suffix() const { return suffix_; }
    uint32_t Mode() const { return mode_; }

private:
    std::string suffix_ = "-Execute";
    std::string extension_ = ".log";
    std::fstream stream_;
    uint32_t mode_ = 0;
};
extern LogFile logFile;

} // namespace NUVRA::Diagnostics
