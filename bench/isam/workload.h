// The records both engine benches work on: 64 bytes with one unique key of 20 digits.
#pragma once

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ormb::bench {

constexpr int kRecordLength = 64;
constexpr int kKeyLength = 20;

// `count` random keys at most, none twice, in random order; the same on every run.
inline std::vector<std::string> MakeKeys(int count) {
    std::mt19937_64 rng(42);
    std::vector<std::string> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        char text[kKeyLength + 1];
        std::snprintf(text, sizeof text, "%020llu",
                      static_cast<unsigned long long>(rng() % 10000000000000000000ull));
        keys.emplace_back(text, kKeyLength);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

}  // namespace ormb::bench
