/*
 * Times the project's `CityHash64` over 4096 bytes against Abseil's on the same text, which serves
 * as the floor.
 */
#include "base/city_hash.h"
#include "benchmarks/floor.h"

#include <absl/hash/internal/city.h>

#include <numeric>

namespace NUVRA {
namespace {

void Hash64(benchmark::State& state)
{
    constexpr size_t Calls = 100;
    std::array<char, 4096> text;
    std::iota(text.begin(), text.end(), char{});

    const auto repeat = [](auto hash) {
        return Workload{[hash] {
            for (size_t call = 0; call < Calls; ++call) {
                // Without this the compiler could drop the hashes, as nothing else uses their
                // results.
                benchmark::DoNotOptimize(hash());
            }
        }};
    };
    Measure(state, Calls, repeat([&] { return CityHash64(std::as_bytes(std::span(text))); }),
            repeat([&] { return absl::hash_internal::CityHash64(text.data(), text.size()); }));
}
BENCHMARK(Hash64)->UseManualTime();

} // namespace
} // namespace NUVRA
