#pragma once

// The native library: one process-wide, read-only table from the full name of
// every native function ("::kiv::<namespace>/<name>", plus the bare "println")
// to the code that implements it. The compiler and the language server ask it
// which names are natives; the VM looks natives up in it and calls them.
//
// Every name is known from the start. A namespace module that implements its
// natives supplies them as one table of `NativeImplementation`s (listed in
// native_table.cpp); every name no module implements yet is served by a
// placeholder that fails with "<name> is not available yet".

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiv/val/val.hpp"

namespace kiv::lang::vm {
class VM;
}  // namespace kiv::lang::vm

namespace kiv::lang::kiv {

// The evaluated arguments of a call; borrowed from the caller.
using KivlibArgs = std::span<const ::kiv::val::Val>;
// A native's value, or its error message.
using KivlibResult = std::expected<::kiv::val::Val, std::string>;

class KivlibFunction {
public:
    enum class Kind : std::uint8_t { Regular = 0, VmAware = 1 };

    // Needs only its arguments.
    struct Regular {
        std::function<KivlibResult(KivlibArgs)> call;
    };
    // Needs the calling VM as well (to run lambdas and functions, read its
    // program or change its state); it has exclusive use of it for the call.
    struct VmAware {
        std::function<KivlibResult(::kiv::lang::vm::VM&, KivlibArgs)> call;
    };
    using Body = std::variant<Regular, VmAware>;

    KivlibFunction(std::string_view name, Body body) : name_(name), body_(std::move(body)) {}

    // The function's own full name. Aliases share one function, which names
    // itself in its messages whichever name reached it.
    std::string_view name() const noexcept { return name_; }
    Kind kind() const noexcept { return static_cast<Kind>(body_.index()); }
    const Body& body() const noexcept { return body_; }

    // Calls either kind; a regular native ignores the VM.
    KivlibResult call(::kiv::lang::vm::VM& vm, KivlibArgs args) const;

private:
    std::string_view name_;
    Body body_;
};

// One registered name. An alias names the function it stands for in
// `function_of`; it has that function's kind.
struct NativeName {
    std::string_view name;
    KivlibFunction::Kind kind;
    std::string_view function_of = {};
};

// What a namespace module supplies for one of its natives, under the
// function's own name (never an alias). The body's alternative is its kind.
struct NativeImplementation {
    std::string_view name;
    KivlibFunction::Body body;
};

// Every registered name, namespace by namespace; the one definition of the
// native library's names, kinds and aliases.
std::span<const NativeName> native_names();

// The natives implemented so far, gathered from the namespace modules.
std::vector<NativeImplementation> native_implementations();

class KivlibRegistry {
public:
    KivlibRegistry(KivlibRegistry&&) noexcept = default;
    KivlibRegistry& operator=(KivlibRegistry&&) noexcept = default;
    KivlibRegistry(const KivlibRegistry&) = delete;
    KivlibRegistry& operator=(const KivlibRegistry&) = delete;
    ~KivlibRegistry() = default;

    // The function registered under exactly `name` (byte for byte, no prefix
    // added or stripped), or nullptr. Aliases give the same function object.
    const KivlibFunction* get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name) != nullptr; }
    std::size_t size() const noexcept { return entries_.size(); }

    // Copies of every registered name, in the map's (unspecified) order.
    std::vector<std::string> names() const;

    // The registered names still served by placeholders, in table order.
    const std::vector<std::string_view>& unbuilt_natives() const noexcept { return unbuilt_; }

private:
    friend std::expected<KivlibRegistry, std::string> build_kivlib_registry(
        std::span<const NativeImplementation> implementations);
    KivlibRegistry() = default;

    // Element addresses stay put for the registry's life (no growth after the
    // build, and a move keeps the buffer), so entries may point into it.
    std::vector<KivlibFunction> functions_;
    std::unordered_map<std::string_view, const KivlibFunction*> entries_;
    std::vector<std::string_view> unbuilt_;
};

// Builds a registry with every name of `native_names()`: the given
// implementations, placeholders for the rest. Fails when an implementation
// names an unknown name or an alias, has the wrong kind, or comes twice.
std::expected<KivlibRegistry, std::string> build_kivlib_registry(
    std::span<const NativeImplementation> implementations);

// A registry of the natives the modules implement so far.
KivlibRegistry build_kivlib_registry();

// The process-wide registry, built by its first caller on any thread and
// read-only afterwards.
const KivlibRegistry& kivlib_registry();

// The names of every native of the process-wide registry, as copies, in the
// registry's order (the same for every call within one process).
std::vector<std::string> kivlib_names();

// Whether `name` is exactly a registered native name ("println" is the only
// bare one).
bool is_kivlib_name(std::string_view name);

// The names of the process-wide registry still served by placeholders.
std::vector<std::string_view> unbuilt_natives();

}  // namespace kiv::lang::kiv
