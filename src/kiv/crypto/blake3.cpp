#include "kiv/crypto/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace kiv::crypto {
namespace {

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

constexpr std::size_t block_length = 64;
constexpr std::size_t chunk_length = 1024;

constexpr std::uint32_t chunk_start = 1;
constexpr std::uint32_t chunk_end = 2;
constexpr std::uint32_t parent = 4;
constexpr std::uint32_t root = 8;

constexpr Words8 initial_value = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::array<std::size_t, 16> message_permutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

void mix(Words16& state, std::size_t a, std::size_t b, std::size_t c, std::size_t d, std::uint32_t x, std::uint32_t y) {
    state[a] = state[a] + state[b] + x;
    state[d] = std::rotr(state[d] ^ state[a], 16);
    state[c] = state[c] + state[d];
    state[b] = std::rotr(state[b] ^ state[c], 12);
    state[a] = state[a] + state[b] + y;
    state[d] = std::rotr(state[d] ^ state[a], 8);
    state[c] = state[c] + state[d];
    state[b] = std::rotr(state[b] ^ state[c], 7);
}

void round_of(Words16& state, const Words16& m) {
    mix(state, 0, 4, 8, 12, m[0], m[1]);
    mix(state, 1, 5, 9, 13, m[2], m[3]);
    mix(state, 2, 6, 10, 14, m[4], m[5]);
    mix(state, 3, 7, 11, 15, m[6], m[7]);
    mix(state, 0, 5, 10, 15, m[8], m[9]);
    mix(state, 1, 6, 11, 12, m[10], m[11]);
    mix(state, 2, 7, 8, 13, m[12], m[13]);
    mix(state, 3, 4, 9, 14, m[14], m[15]);
}

Words16 permuted(const Words16& m) {
    Words16 next{};
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = m[message_permutation[i]];
    return next;
}

Words16 compress(const Words8& chaining_value, Words16 block, std::uint64_t counter, std::uint32_t length,
                 std::uint32_t flags) {
    // Chaining value, the first half of the IV, then counter, length and flags.
    Words16 state{};
    std::copy(chaining_value.begin(), chaining_value.end(), state.begin());
    std::copy_n(initial_value.begin(), 4, state.begin() + 8);
    state[12] = static_cast<std::uint32_t>(counter);
    state[13] = static_cast<std::uint32_t>(counter >> 32);
    state[14] = length;
    state[15] = flags;
    for (int round = 0; round < 7; ++round) {
        round_of(state, block);
        block = permuted(block);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        state[i] ^= state[i + 8];
        state[i + 8] ^= chaining_value[i];
    }
    return state;
}

Words8 first_eight(const Words16& words) {
    Words8 half{};
    std::copy_n(words.begin(), half.size(), half.begin());
    return half;
}

// Little-endian words of a block, zero-padded.
Words16 block_words(std::span<const std::uint8_t> bytes) {
    Words16 words{};
    for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    return words;
}

// The last compression of a node, kept open until it is known whether the
// node is the root.
struct Node {
    Words8 chaining_value;
    Words16 block;
    std::uint64_t counter;
    std::uint32_t length;
    std::uint32_t flags;

    Words8 chaining_value_out() const { return first_eight(compress(chaining_value, block, counter, length, flags)); }
    Words16 root_words() const { return compress(chaining_value, block, counter, length, flags | root); }
};

// A chunk: up to 16 blocks chained through their compressions.
Node chunk_node(std::span<const std::uint8_t> chunk, std::uint64_t chunk_index) {
    Words8 chaining_value = initial_value;
    std::uint32_t start = chunk_start;
    while (chunk.size() > block_length) {
        chaining_value = first_eight(
            compress(chaining_value, block_words(chunk.first(block_length)), chunk_index, block_length, start));
        chunk = chunk.subspan(block_length);
        start = 0;
    }
    return {chaining_value, block_words(chunk), chunk_index, static_cast<std::uint32_t>(chunk.size()),
            start | chunk_end};
}

Node parent_node(const Words8& left, const Words8& right) {
    Words16 block{};
    std::copy(left.begin(), left.end(), block.begin());
    std::copy(right.begin(), right.end(), block.begin() + 8);
    return {initial_value, block, 0, block_length, parent};
}

}  // namespace

Blake3Digest blake3(std::span<const std::uint8_t> input) {
    // Finished subtrees: entry i covers 2^k chunks, merged as soon as a
    // completed pair appears (the set bits of the chunk count).
    std::vector<Words8> subtrees;
    std::uint64_t chunk_index = 0;
    while (input.size() > chunk_length) {
        Words8 chaining_value = chunk_node(input.first(chunk_length), chunk_index).chaining_value_out();
        input = input.subspan(chunk_length);
        ++chunk_index;
        for (std::uint64_t done = chunk_index; (done & 1) == 0; done >>= 1) {
            chaining_value = parent_node(subtrees.back(), chaining_value).chaining_value_out();
            subtrees.pop_back();
        }
        subtrees.push_back(chaining_value);
    }
    Node node = chunk_node(input, chunk_index);
    while (!subtrees.empty()) {
        node = parent_node(subtrees.back(), node.chaining_value_out());
        subtrees.pop_back();
    }
    const Words16 words = node.root_words();
    Blake3Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return digest;
}

}  // namespace kiv::crypto
