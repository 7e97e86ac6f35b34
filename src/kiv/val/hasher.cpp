#include "kiv/val/hasher.hpp"

#include <sys/random.h>

#include <chrono>
#include <thread>

namespace kiv::val {

namespace {

// Falls back to a clock and thread mix only if the kernel source fails,
// which a sandbox without getrandom could make happen.
std::pair<std::uint64_t, std::uint64_t> random_pair() noexcept {
    std::uint64_t words[2] = {0, 0};
    if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
        words[0] = now * 0x9E3779B97F4A7C15ULL ^ thread;
        words[1] = std::rotl(now, 31) ^ (thread * 0xC2B2AE3D27D4EB4FULL);
    }
    return {words[0], words[1]};
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> next_map_seed() noexcept {
    thread_local std::pair<std::uint64_t, std::uint64_t> seed = random_pair();
    auto current = seed;
    ++seed.first;
    return current;
}

}  // namespace kiv::val
