#include "fuzz/fuzz_device.h"

#include "platform/extension_request.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace NUVRA::fuzz {

FuzzAdapter::FuzzAdapter(const AdapterRecord& record) : adapter(record)
{
    // Its log would keep every access of the run.
    adapter.shaderCache.logging = false;
}

void FuzzAdapter::Settle(sim::Device& device)
{
    // A request that no call consumed must not outlive the input whose block holds it.
    ExtensionRequestSlot::Clear();
    device.runtime.background.RunAll();
}

void WriteSeedsIfAsked(const std::function<std::vector<Bytes>()>& seeds)
{
    const char* folder = std::getenv("VELNA_FUZZ_SEEDS");
    if (folder == nullptr) {
        return;
    }
    std::filesystem::create_directories(folder);
    size_t number = 0;
    for (const Bytes& seed : seeds()) {
        std::ofstream(std::filesystem::path(folder) / ("seed" + std::to_string(number++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::fprintf(stderr, "%zu seeds in %s\n", number, folder);
    std::exit(0);
}

Input BytesOf(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const std::byte*>(data), size};
}

uint8_t TakeByte(Input& input)
{
    if (input.empty()) {
        return 0;
    }
    const auto byte = static_cast<uint8_t>(input.front());
    input = input.subspan(1);
    return byte;
}

} // namespace NUVRA::fuzz
