#include "kiv/lang/kiv/ctx.hpp"

#include <bit>
#include <string>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/log.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::ctx {
namespace {

using ::kiv::val::Val;

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::kiv::ctx");
    return target;
}

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

std::string quoted_keys(const vm::VM& machine) {
    std::string out = "[";
    for (const auto& [key, value] : machine.context_storage) {
        if (out.size() > 1) out += ", ";
        ::kiv::val::write_debug_quoted(out, key);
    }
    return out + "]";
}

// The value as a log line shows it: never the value of a secret key.
std::string logged_value(const vm::VM& machine, const std::string& key, const Val& value) {
    if (machine.secret_keys.contains(key)) return "<secret>";
    return value.debug_string();
}

void remember_fingerprint(vm::VM& machine, const std::string& key, const Val& value) {
    const auto fingerprint = secret_fingerprint(value);
    machine.secret_value_hashes.insert(fingerprint);
    if (machine.execution_context)
        machine.execution_context->secret_value_hashes.insert(machine.secret_value_hashes.begin(),
                                                              machine.secret_value_hashes.end());
    logger().debug("::kiv::ctx/get: Marked return value for key '{}' as secret (hash: {})", key, fingerprint);
}

KivlibResult get_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::ctx/get", 1, args.size()));
    if (!args[0].is_str()) return std::unexpected("::kiv::ctx/get key must be a string");
    const std::string key(args[0].as_str());
    const bool is_secret = machine.secret_keys.contains(key);
    const auto found = machine.context_storage.find(key);
    if (found == machine.context_storage.end()) {
        if (logger().should_log(spdlog::level::debug))
            logger().debug("::kiv::ctx/get: Key '{}' not found (context size: {}, keys: {})", key,
                           machine.context_storage.size(), quoted_keys(machine));
        return Val::null();
    }
    Val value = found->second;
    if (logger().should_log(spdlog::level::debug))
        logger().debug("::kiv::ctx/get: Found '{}' = {} (context size: {}, is_secret: {})", key,
                       logged_value(machine, key, value), machine.context_storage.size(), is_secret);
    if (is_secret) remember_fingerprint(machine, key, value);
    return value;
}

// The two natives that store differ only in their texts and in marking the
// key secret.
struct Setter {
    std::string_view name;
    bool secret;
};

void store(vm::VM& machine, const Setter& setter, std::string key, const Val& value) {
    machine.context_storage.insert_or_assign(key, value);
    if (setter.secret) machine.secret_keys.insert(std::move(key));
}

KivlibResult set_pair(vm::VM& machine, const Setter& setter, KivlibArgs args) {
    if (!args[0].is_str()) return std::unexpected(std::string(setter.name) + " key must be a string");
    const std::string key(args[0].as_str());
    store(machine, setter, key, args[1]);
    // After the store, so a key set-secret just marked shows no value.
    if (logger().should_log(spdlog::level::debug))
        logger().debug("{}: Set '{}' = {} (context size: {})", setter.name, key, logged_value(machine, key, args[1]),
                       machine.context_storage.size());
    return args[1];
}

// Entries before a key that is not a Str stay stored.
KivlibResult set_map(vm::VM& machine, const Setter& setter, const Val& map) {
    if (!map.is_map()) return std::unexpected(std::string(setter.name) + " with 1 argument requires a Map");
    std::size_t stored = 0;
    for (const auto& [key, value] : map.as_map()) {
        if (!key.is_str())
            return std::unexpected(std::string(setter.name) + " map keys must be strings, got: " + key.debug_string());
        store(machine, setter, std::string(key.as_str()), value);
        ++stored;
        logger().debug("{}: Set '{}' from map", setter.name, key.as_str());
    }
    logger().debug("{}: Set {} {}variables from map (context size: {})", setter.name, stored,
                   setter.secret ? "secret " : "", machine.context_storage.size());
    return map;
}

KivlibResult set_native(vm::VM& machine, const Setter& setter, KivlibArgs args) {
    if (args.size() == 2) return set_pair(machine, setter, args);
    if (args.size() == 1) return set_map(machine, setter, args[0]);
    return std::unexpected(std::string(setter.name) + " requires 1 (Map) or 2 (key, value) arguments");
}

}  // namespace

void SipHasher13::write_u64(std::uint64_t value) noexcept {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write_bytes(bytes, sizeof bytes);
}

void SipHasher13::write_bytes(const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    for (std::size_t i = 0; i < size; ++i) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_size_);
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    }
}

void SipHasher13::compress(std::uint64_t block) noexcept {
    v3_ ^= block;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= block;
}

std::uint64_t SipHasher13::finish() const noexcept {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t block = tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56);
    v3 ^= block;
    sip_round(v0, v1, v2, v3);
    v0 ^= block;
    v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t secret_fingerprint(const Val& value) {
    SipHasher13 hasher;
    ::kiv::val::HasherRef<SipHasher13> feed(hasher);
    value.hash_dyn(feed);
    return hasher.finish();
}

std::vector<NativeImplementation> natives() {
    using VmAware = KivlibFunction::VmAware;
    static constexpr Setter plain{"::kiv::ctx/set", false};
    static constexpr Setter secret{"::kiv::ctx/set-secret", true};
    return {
        {"::kiv::ctx/get", VmAware{get_native}},
        {"::kiv::ctx/set", VmAware{[](vm::VM& machine, KivlibArgs args) { return set_native(machine, plain, args); }}},
        {"::kiv::ctx/set-secret",
         VmAware{[](vm::VM& machine, KivlibArgs args) { return set_native(machine, secret, args); }}},
    };
}

}  // namespace kiv::lang::kiv::ctx
