#pragma once
// The value that stands for a namespace in a VM's namespace table (a Box).

#include <optional>
#include <string>

#include "kiv/val/boxed.hpp"

namespace kiv::lang::cache {

class NamespaceRef final : public val::BoxedBase<NamespaceRef> {
public:
    NamespaceRef(std::string path, std::optional<std::string> metadata)
        : path_(std::move(path)), metadata_(std::move(metadata)) {}

    const std::string& path() const { return path_; }
    const std::optional<std::string>& metadata() const { return metadata_; }

    // {"type": "Namespace", "path": text, "metadata": text or null}, or
    // [path, metadata]; "type" and other members are skipped.
    static std::expected<NamespaceRef, std::string> from_json(const json::Value& json);

    bool same_as(const NamespaceRef& other) const { return path_ == other.path_ && metadata_ == other.metadata_; }
    // By path only.
    std::partial_ordering order(const NamespaceRef& other) const { return path_ <=> other.path_; }

    void fmt_debug(std::string& out) const override;
    void hash(val::Hasher& hasher) const override;
    std::string display() const override { return path_; }
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "Namespace"; }

private:
    std::string path_;
    std::optional<std::string> metadata_;
};

}  // namespace kiv::lang::cache
