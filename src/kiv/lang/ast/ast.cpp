#include "kiv/lang/ast/ast.hpp"

#include "kiv/val/boxed.hpp"

namespace kiv::lang::ast {

// --- paths --------------------------------------------------------------------------

NsPath NsPath::from_segments(const std::vector<std::string>& segments) {
    NsPath path;
    path.parts.reserve(segments.size());
    for (const auto& segment : segments) path.parts.push_back(Sym{segment});
    return path;
}

std::string NsPath::to_string() const {
    std::string text;
    if (parts.empty()) return "::";
    for (const Sym& part : parts) text += "::" + part.name;
    return text;
}

std::string ns_segments_to_string(const std::vector<std::string>& segments) {
    if (segments.empty()) return "::";
    std::string text;
    for (const auto& segment : segments) text += "::" + segment;
    return text;
}

std::vector<std::string> split_ns_path(std::string_view text) {
    while (text.starts_with("::")) text.remove_prefix(2);
    std::vector<std::string> segments;
    while (!text.empty()) {
        const auto separator = text.find("::");
        const std::string_view segment = text.substr(0, separator);
        if (!segment.empty()) segments.emplace_back(segment);
        if (separator == std::string_view::npos) break;
        text.remove_prefix(separator + 2);
    }
    return segments;
}

DeepPath DeepPath::from_steps(std::vector<PathStep> steps) {
    auto single = [](PathStep&& step) -> DeepPath {
        return std::visit([](auto&& s) { return DeepPath{std::move(s)}; }, std::move(step.step));
    };
    if (steps.empty()) return DeepPath{Key{""}};
    DeepPath path = single(std::move(steps.front()));
    for (std::size_t i = 1; i < steps.size(); ++i)
        path = DeepPath{Chain{Box<DeepPath>(std::move(path)), Box<DeepPath>(single(std::move(steps[i])))}};
    return path;
}

// --- types ----------------------------------------------------------------------------

namespace {

std::string_view builtin_name(BuiltinType type) {
    static constexpr std::string_view kNames[] = {"Str", "Int", "Dec", "Bool", "Vec", "Map", "Null"};
    return kNames[static_cast<int>(type)];
}

std::string join_types(const std::vector<TypeExpr>& types, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) text += separator;
        text += types[i].fmt();
    }
    return text;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string TypeExpr::fmt() const {
    return std::visit(
        Overloaded{
            [](const Simple& t) { return t.name; },
            [](const Named& t) { return t.name; },
            [](const Generic& t) { return t.name + "<" + join_types(t.args, ", ") + ">"; },
            [](const Union& t) { return join_types(t.members, " | "); },
            [](const Optional& t) { return t.inner->fmt() + "?"; },
            [](const Builtin& t) { return std::string(builtin_name(t.type)); },
            [](const Any&) { return std::string("Any"); },
            [](const Literal& t) {
                return std::visit(Overloaded{
                                      [](const TypeLiteral::Str& l) { return "\"" + l.text + "\""; },
                                      [](const TypeLiteral::Int& l) { return std::to_string(l.value); },
                                      [](const TypeLiteral::Dec& l) { return l.text; },
                                      [](const TypeLiteral::Bool& l) { return std::string(l.value ? "true" : "false"); },
                                      [](const TypeLiteral::Null&) { return std::string("null"); },
                                  },
                                  t.literal.literal);
            },
        },
        expr);
}

std::string_view flow_type_name(FlowType type) {
    static constexpr std::string_view kNames[] = {
        "Parallel", "Serial", "Cond", "CondAll", "SerialShort", "ParallelShort", "CondShort",
        "CondAllShort", "Pipe", "Match", "MatchAll", "MatchShort", "MatchAllShort",
    };
    return kNames[static_cast<int>(type)];
}

std::string_view result_modifier_name(ResultModifier modifier) {
    static constexpr std::string_view kNames[] = {"One", "Map", "Vec"};
    return kNames[static_cast<int>(modifier)];
}

std::string_view kind_name(Value::Kind kind) {
    static constexpr std::string_view kNames[] = {
        "Val", "Ref", "FnCall", "Flow", "Fn", "TypeDef", "TypeImplementation", "Unbound", "Cond",
        "CondDefault", "TemplateLiteral", "Raw", "Do", "VariadicExpansion", "MultipleValues", "Lambda",
        "Match", "MatchArm",
    };
    return kNames[static_cast<int>(kind)];
}

// --- hashing ---------------------------------------------------------------------------

namespace {

void feed(::kiv::val::KeyedHasher& h, const std::optional<std::string>& text) {
    h.write_u8(text ? 1 : 0);
    if (text) h.write_str(*text);
}

void feed(::kiv::val::KeyedHasher& h, const DeepPath& path) {
    h.write_usize(path.step.index());
    std::visit(Overloaded{
                   [&](const DeepPath::Index& s) { h.write_u64(s.index); },
                   [&](const DeepPath::Key& s) { h.write_str(s.key); },
                   [&](const DeepPath::DynamicIndex& s) { h.write_str(s.name); },
                   [&](const DeepPath::Chain& s) {
                       feed(h, *s.first);
                       feed(h, *s.second);
                   },
                   [&](const DeepPath::Append&) {},
               },
               path.step);
}

template <class T, class F>
void feed_optional(::kiv::val::KeyedHasher& h, const std::optional<T>& value, F feed_value) {
    h.write_u8(value ? 1 : 0);
    if (value) feed_value(*value);
}

}  // namespace

SeededHash::SeededHash() {
    auto [k0, k1] = ::kiv::val::next_map_seed();
    key0 = k0;
    key1 = k1;
}

std::size_t SyntaxHash::operator()(const Var& var) const {
    auto h = hasher();
    h.write_str(var.sym.name);
    feed_optional(h, var.deep_set, [&](const DeepPath& p) { feed(h, p); });
    feed_optional(h, var.deep_path, [&](const DeepPath& p) { feed(h, p); });
    feed_optional(h, var.meta, [&](const Meta& m) { m.val.hash(h); });
    feed_optional(h, var.src, [&](const Source& s) {
        feed(h, s.file);
        for (std::uint64_t n : {s.line, s.column, s.position, s.length}) h.write_u64(n);
    });
    return h.finish();
}

std::size_t SyntaxHash::operator()(const NsPath& path) const {
    auto h = hasher();
    h.write_usize(path.parts.size());
    for (const Sym& part : path.parts) h.write_str(part.name);
    return h.finish();
}

// --- debug text ------------------------------------------------------------------------

namespace {

class DebugWriter {
public:
    std::string out;

    void text(std::string_view t) { ::kiv::val::write_debug_quoted(out, t); }
    void write(const std::string& t) { text(t); }
    void write(bool b) { out += b ? "true" : "false"; }
    void write(std::uint64_t n) { out += std::to_string(n); }
    void write(const Sym& s) {
        out += "String(";
        text(s.name);
        out += ')';
    }
    void write(const NsPath& p) { record("NsPath", "parts", p.parts); }
    void write(const ::kiv::val::Val& v) { v.fmt_debug(out); }
    void write(const Meta& m) { record("Meta", "val", m.val); }
    void write(const Source& s) {
        record("Source", "file", s.file, "line", s.line, "column", s.column, "position", s.position, "length",
               s.length);
    }
    void write(FlowType t) { out += flow_type_name(t); }
    void write(ResultModifier m) { out += result_modifier_name(m); }
    void write(BuiltinType t) { out += builtin_name(t); }
    void write(const DeepPath& p) {
        std::visit(Overloaded{
                       [&](const DeepPath::Index& s) { tuple("Index", s.index); },
                       [&](const DeepPath::Key& s) { tuple("Key", s.key); },
                       [&](const DeepPath::DynamicIndex& s) { tuple("DynamicIndex", s.name); },
                       [&](const DeepPath::Chain& s) { tuple("Chain", *s.first, *s.second); },
                       [&](const DeepPath::Append&) { out += "Append"; },
                   },
                   p.step);
    }
    void write(const TypeLiteral& l) {
        std::visit(Overloaded{
                       [&](const TypeLiteral::Str& v) { tuple("Str", v.text); },
                       [&](const TypeLiteral::Int& v) { out += "Int(" + std::to_string(v.value) + ")"; },
                       [&](const TypeLiteral::Dec& v) { tuple("Dec", v.text); },
                       [&](const TypeLiteral::Bool& v) { tuple("Bool", v.value); },
                       [&](const TypeLiteral::Null&) { out += "Null"; },
                   },
                   l.literal);
    }
    void write(const TypeExpr& t) {
        std::visit(Overloaded{
                       [&](const TypeExpr::Simple& v) { tuple("Simple", v.name); },
                       [&](const TypeExpr::Generic& v) { tuple("Generic", v.name, v.args); },
                       [&](const TypeExpr::Union& v) { tuple("Union", v.members); },
                       [&](const TypeExpr::Optional& v) { tuple("Optional", *v.inner); },
                       [&](const TypeExpr::Named& v) { tuple("Named", v.name); },
                       [&](const TypeExpr::Builtin& v) { tuple("Builtin", v.type); },
                       [&](const TypeExpr::Literal& v) { tuple("Literal", v.literal); },
                       [&](const TypeExpr::Any&) { out += "Any"; },
                   },
                   t.expr);
    }
    void write(const Var& v) {
        record("Var", "sym", v.sym, "deep_set", v.deep_set, "deep_path", v.deep_path, "meta", v.meta, "src", v.src);
    }
    void write(const VarData& d) { record("VarData", "type_annotation", d.type_annotation); }
    void write(const VarRef& r) { record("VarRef", "var", r.var, "data", r.data, "src", r.src); }
    void write(const NsRef& r) { record("NsRef", "ns", r.ns, "src", r.src, "function_name", r.function_name); }
    void write(const Ref& r) {
        std::visit(Overloaded{[&](const VarRef& v) { tuple("Var", v); }, [&](const NsRef& n) { tuple("Ns", n); }},
                   r.ref);
    }
    void write(const FnCallArg& a) { record("FnCallArg", "value", a.value, "lazy", a.lazy, "spread", a.spread, "src", a.src); }
    void write(const FnCall& c) {
        record("FnCall", "function", *c.function, "args", c.args, "result_path", c.result_path, "src", c.src);
    }
    void write(const FnArg& a) { record("FnArg", "var", a.var, "lazy", a.lazy, "type_annotation", a.type_annotation); }
    void write(const FnArgs& a) { record("FnArgs", "args", a.args, "variadic", a.variadic); }
    void write(const FnDef& d) { record("FnDef", "args", d.args, "body", d.body, "return_type", d.return_type); }
    void write(const Lambda& l) { record("Lambda", "args", l.args, "body", *l.body, "flow_type", l.flow_type); }
    void write(const Flow& f) {
        record("Flow", "flow_type", f.flow_type, "expressions", f.expressions, "result_modifier", f.result_modifier,
               "src", f.src);
    }
    void write(const MatchArm& a) {
        record("MatchArm", "type_name", a.type_name, "variant", a.variant, "binding", a.binding, "body", a.body, "src",
               a.src);
    }
    void write(const MatchExpr& m) {
        record("MatchExpr", "value", *m.value, "arms", m.arms, "match_all", m.match_all, "result_modifier",
               m.result_modifier, "src", m.src);
    }
    void write(const TypeField& f) { record("TypeField", "name", f.name, "type_annotation", f.type_annotation); }
    void write(const VariantDef& v) { record("VariantDef", "name", v.name, "type_ref", v.type_ref); }
    void write(const TypeImplementation& t) {
        record("TypeImplementation", "source_type", t.source_type, "target_type", t.target_type, "implementation",
               t.implementation);
    }
    void write(const TypeDef& t) {
        record("TypeDef", "name", t.name, "fields", t.fields, "type_alias", t.type_alias, "variants", t.variants,
               "constructor_functions", t.constructor_functions, "implementations", t.implementations, "meta", t.meta);
    }
    void write(const TemplatePart& p) {
        std::visit(Overloaded{[&](const TemplatePart::Text& t) { tuple("Text", t.text); },
                              [&](const TemplatePart::Expression& e) { tuple("Expression", *e.value); }},
                   p.part);
    }
    void write(const TemplateLiteral& t) { record("TemplateLiteral", "parts", t.parts); }
    void write(const Value& v) {
        std::visit(Overloaded{
                       [&](const Value::Literal& n) { tuple("Val", n.val, n.type_info); },
                       [&](const Ref& n) { tuple("Ref", n); },
                       [&](const FnCall& n) { tuple("FnCall", n); },
                       [&](const Flow& n) { tuple("Flow", n); },
                       [&](const Value::Fn& n) { tuple("Fn", n.defs); },
                       [&](const TypeDef& n) { tuple("TypeDef", n); },
                       [&](const Box<TypeImplementation>& n) { tuple("TypeImplementation", *n); },
                       [&](const Unbound& n) { tuple("Unbound", n.name); },
                       [&](const Value::Cond& n) { tuple("Cond", n.label, *n.condition, n.flow); },
                       [&](const Value::CondDefault& n) { tuple("CondDefault", n.flow); },
                       [&](const TemplateLiteral& n) { tuple("TemplateLiteral", n); },
                       [&](const Value::Raw& n) { tuple("Raw", *n.value); },
                       [&](const Value::Do& n) { tuple("Do", *n.value); },
                       [&](const Value::VariadicExpansion& n) { tuple("VariadicExpansion", n.name); },
                       [&](const Value::MultipleValues& n) { tuple("MultipleValues", n.values); },
                       [&](const Lambda& n) { tuple("Lambda", n); },
                       [&](const MatchExpr& n) { tuple("Match", n); },
                       [&](const Box<MatchArm>& n) { tuple("MatchArm", *n); },
                   },
                   v.node);
    }
    template <class T>
    void write(const std::optional<T>& value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        write(*value);
        out += ')';
    }
    template <class T>
    void write(const std::vector<T>& items) {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ", ";
            write(items[i]);
        }
        out += ']';
    }

private:
    template <class... T>
    void tuple(std::string_view name, const T&... fields) {
        out += name;
        out += '(';
        bool first = true;
        ((out += first ? "" : ", ", first = false, write(fields)), ...);
        out += ')';
    }

    template <class... T>
    void record(std::string_view name, const T&... fields) {
        out += name;
        out += " {";
        fields_of(true, fields...);
        out += " }";
    }
    void fields_of(bool) {}
    template <class F, class... Rest>
    void fields_of(bool first, std::string_view field, const F& value, const Rest&... rest) {
        out += first ? " " : ", ";
        out += field;
        out += ": ";
        write(value);
        fields_of(false, rest...);
    }
};

template <class T>
std::string debug_of(const T& node) {
    DebugWriter writer;
    writer.write(node);
    return std::move(writer.out);
}

}  // namespace

std::string debug_text(const Value& value) { return debug_of(value); }
std::string debug_text(const Var& var) { return debug_of(var); }
std::string debug_text(const DeepPath& path) { return debug_of(path); }
std::string debug_text(const TypeExpr& type) { return debug_of(type); }

}  // namespace kiv::lang::ast
