/*
 * Builds the paths of diagnostic files under one default folder, opens and closes their streams,
 * and answers whether a diagnostic category is on. The namespace-scope objects here are the shared
 * state: both open functions read the folders at each call, and output names also take the shared
 * prefix. The overloads for C strings and for the different stream types forward to one
 * implementation each.
 */
#include "diagnostics/dump_folder.h"

namespace NUVRA::Diagnostics {

// Built in this order when the library is loaded, and destroyed in reverse.
std::string outputFolder = DefaultDumpFolder();
FileNameParts fileNameParts;
std::string inputFolder = DefaultDumpFolder();
LogFile logFile;
const Settings settings;

namespace {

// Calling close on a stream with no open file sets its fail bit, so the check keeps an unopened
// stream's state as it was.
template <class Stream>
void CloseIfOpen(Stream& stream)
{
    if (stream.is_open()) {
        stream.close();
    }
}

} // namespace

std::string DefaultDumpFolder()
{
    return "C:\\Zorvex\\zxgr\\d3d12";
}

// Every bit of the mask has to be set. With categories 6, mask 2 passes but mask 3 fails, since 6
// & 3 is 2. A zero mask asks only for the enabled flag.
bool IsCategoryEnabled(uint32_t mask)
{
    return settings.enabled && (settings.categories & mask) == mask;
}

// The path uses the finished name, so name has to stay declared before path. It starts from the
// default folder, not from outputFolder.
DumpLocation::DumpLocation()
    : name(fileNameParts.prefix + fileNameParts.second + "_" + fileNameParts.third),
      path(DefaultDumpFolder() + "\\" + name)
{}

void OpenOutputFile(std::ofstream& stream, const std::string& part1, const std::string& part2, const std::string& part3)
{
    stream.open(outputFolder + "\\" + fileNameParts.prefix + part1 + part2 + part3, std::ios::out | std::ios::app);
    if (stream.is_open()) {
        stream.clear();
    }
}

void OpenOutputFile(std::ofstream& stream, const char* part1, const char* part2, const char* part3)
{
    OpenOutputFile(stream, std::string(part1), std::string(part2), std::string(part3));
}

void CloseFile(std::fstream& stream)
{
    CloseIfOpen(stream);
}

void CloseFile(std::ifstream& stream)
{
    CloseIfOpen(stream);
}

void OpenInputFile(std::ifstream& stream, const std::string& name)
{
    // Opening a file stream that already has a file open fails, so the old file goes first.
    CloseIfOpen(stream);
    stream.open(inputFolder + "\\" + name, std::ios::in | std::ios::binary);
    if (stream.is_open()) {
        stream.clear();
    }
}

void OpenInputFile(std::ifstream& stream, const char* name)
{
    OpenInputFile(stream, std::string(name));
}

InputFile::~InputFile()
{
    // An exception leaving a destructor ends the process, and close can throw when the stream has
    // exceptions switched on.
    try {
        CloseIfOpen(stream);
    } catch (...) {
    }
}

bool ReadAllBytes(std::ifstream& stream, std::vector<uint8_t>& bytes)
{
    if (!stream.is_open()) {
        return false;
    }
    stream.unsetf(std::ios::skipws);
    stream.seekg(0, std::ios::end);
    // A stream that failed before, at the end of an earlier read say, has no position: nothing is there to read.
    const std::streampos end = stream.tellg();
    // The size only sets how much to reserve; the loop below reads until the stream ends.
    const uint32_t size = end < 0 ? 0 : static_cast<uint32_t>(end);
    if (bytes.capacity() < size) {
        bytes.reserve(size);
    }
    stream.seekg(0, std::ios::beg);
    std::vector<uint8_t> read;
    for (char byte; stream.get(byte);) {
        read.push_back(static_cast<uint8_t>(byte));
    }
    // Bytes {1, 2} read into a vector holding {9} give {1, 2, 9}.
    bytes.insert(bytes.begin(), read.begin(), read.end());
    return true;
}

LogFile::~LogFile()
{
    CloseIfOpen(stream_);
}

void LogFile::SetMode(uint32_t mode)
{
    // The initial suffix already belongs to mode 0, so this return is right on a fresh log too.
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    suffix_ = mode == 0 ? "-Execute" : mode == 1 ? "-Present" : "";
}

} // namespace NUVRA::Diagnostics
