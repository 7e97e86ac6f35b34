// Every native name of the library with its kind and aliases, and the
// namespace modules that implement them.

#include "kiv/lang/kiv/registry.hpp"

#include <array>
#include <iterator>

#include "kiv/lang/kiv/base64.hpp"
#include "kiv/lang/kiv/bit.hpp"
#include "kiv/lang/kiv/bytes.hpp"
#include "kiv/lang/kiv/cmp.hpp"
#include "kiv/lang/kiv/coll_access.hpp"
#include "kiv/lang/kiv/coll_build.hpp"
#include "kiv/lang/kiv/coll_partition.hpp"
#include "kiv/lang/kiv/coll_tree.hpp"
#include "kiv/lang/kiv/coll_mapping.hpp"
#include "kiv/lang/kiv/coll_ordering.hpp"
#include "kiv/lang/kiv/coll_predicates.hpp"
#include "kiv/lang/kiv/core.hpp"
#include "kiv/lang/kiv/ctx.hpp"
#include "kiv/lang/kiv/env.hpp"
#include "kiv/lang/kiv/io.hpp"
#include "kiv/lang/kiv/json_natives.hpp"
#include "kiv/lang/kiv/hash.hpp"
#include "kiv/lang/kiv/hex.hpp"
#include "kiv/lang/kiv/hmac.hpp"
#include "kiv/lang/kiv/lambda.hpp"
#include "kiv/lang/kiv/lang.hpp"
#include "kiv/lang/kiv/map.hpp"
#include "kiv/lang/kiv/math.hpp"
#include "kiv/lang/kiv/meta.hpp"
#include "kiv/lang/kiv/mime.hpp"
#include "kiv/lang/kiv/random.hpp"
#include "kiv/lang/kiv/regex.hpp"
#include "kiv/lang/kiv/run.hpp"
#include "kiv/lang/kiv/str.hpp"
#include "kiv/lang/kiv/type.hpp"
#include "kiv/lang/kiv/uuid_natives.hpp"

namespace kiv::lang::kiv {

namespace {

constexpr auto regular = KivlibFunction::Kind::Regular;
constexpr auto vm_aware = KivlibFunction::Kind::VmAware;

// Namespace by namespace. An alias entry names the function it stands for.
constexpr NativeName native_name_table[] = {
    {"::kiv::cmp/eq", regular},
    {"::kiv::cmp/ne", regular},
    {"::kiv::cmp/gt", regular},
    {"::kiv::cmp/lt", regular},
    {"::kiv::cmp/gte", regular},
    {"::kiv::cmp/lte", regular},

    {"::kiv::map/key", regular},
    {"::kiv::map/value", regular},

    {"::kiv::core/do", vm_aware},

    {"::kiv::lambda/execute-with-param", vm_aware},
    {"::kiv::lambda/identity", regular},

    {"::kiv::lang/namespaces", vm_aware},
    {"::kiv::lang/functions-in-namespace", vm_aware},
    {"::kiv::lang/call", vm_aware},
    {"::kiv::lang/call-internal", vm_aware, "::kiv::lang/call"},
    {"::kiv::lang/resolve", vm_aware},

    {"::kiv::meta/get", vm_aware},
    {"::kiv::meta/source", vm_aware},

    {"::kiv::test/is-test", vm_aware},

    {"::kiv::type/is-ok", vm_aware},
    {"::kiv::type/is-err", vm_aware},
    {"::kiv::type/ok", regular},
    {"::kiv::type/err", regular},
    {"::kiv::type/Str", vm_aware},
    {"::kiv::type/Int", vm_aware},
    {"::kiv::type/Dec", vm_aware},
    {"::kiv::type/Bool", vm_aware},
    {"::kiv::type/Null", regular},
    {"::kiv::type/Vec", regular},
    {"::kiv::type/Map", regular},
    {"::kiv::type/Byte", regular},
    {"::kiv::type/Bytes", regular},
    {"::kiv::type/Namespace", regular},
    {"::kiv::type/Var", regular},
    {"::kiv::type/Fn", regular},
    {"::kiv::type/Any", regular},
    {"::kiv::type/is-type", vm_aware},
    {"::kiv::type/typed-map", regular},
    {"::kiv::type/untype", regular},
    {"::kiv::type/is-str", regular},
    {"::kiv::type/is-int", regular},
    {"::kiv::type/is-dec", regular},
    {"::kiv::type/is-bool", regular},
    {"::kiv::type/is-byte", regular},
    {"::kiv::type/is-bytes", regular},
    {"::kiv::type/is-vec", regular},
    {"::kiv::type/is-map", regular},
    {"::kiv::type/is-null", regular},

    {"::kiv::bit/and", regular},
    {"::kiv::bit/or", regular},
    {"::kiv::bit/xor", regular},
    {"::kiv::bit/not", regular},
    {"::kiv::bit/shift-left", regular},
    {"::kiv::bit/shift-right", regular},

    {"::kiv::hex/encode", regular},
    {"::kiv::hex/decode", regular},
    {"::kiv::hex/is-valid", regular},

    {"::kiv::str/slice", regular, "::kiv::coll/slice"},
    {"::kiv::str/split", regular},
    {"::kiv::str/join", regular},
    {"::kiv::str/trim", regular},
    {"::kiv::str/lowercase", regular},
    {"::kiv::str/uppercase", regular},
    {"::kiv::str/contains", regular},
    {"::kiv::str/starts-with", regular},
    {"::kiv::str/ends-with", regular},
    {"::kiv::str/trim-start", regular},
    {"::kiv::str/trim-end", regular},
    {"::kiv::str/replace", regular},
    {"::kiv::str/pad-start", regular},
    {"::kiv::str/pad-end", regular},
    {"::kiv::str/length", regular, "::kiv::coll/length"},

    {"::kiv::bool/is-truthy", regular},

    {"::kiv::coll/count", regular},
    {"::kiv::coll/first", regular},
    {"::kiv::coll/last", regular},
    {"::kiv::coll/nth", regular},
    {"::kiv::coll/mapcat", vm_aware},
    {"::kiv::coll/filter", vm_aware},
    {"::kiv::coll/map", vm_aware},
    {"::kiv::coll/pmap", vm_aware},
    {"::kiv::coll/map-indexed", vm_aware},
    {"::kiv::coll/length", regular},
    {"::kiv::coll/get", regular},
    {"::kiv::coll/assoc", regular},
    {"::kiv::coll/concat", regular},
    {"::kiv::coll/merge", regular},
    {"::kiv::coll/reduce", vm_aware},
    {"::kiv::coll/some", vm_aware},
    {"::kiv::coll/remove", vm_aware},
    {"::kiv::coll/delete", regular},
    {"::kiv::coll/rest", regular},
    {"::kiv::coll/butlast", regular},
    {"::kiv::coll/is-empty", regular},
    {"::kiv::coll/partition", vm_aware},
    {"::kiv::coll/partition-by", vm_aware},
    {"::kiv::coll/distinct", regular},
    {"::kiv::coll/reverse", regular},
    {"::kiv::coll/sort", regular},
    {"::kiv::coll/sort-by", vm_aware},
    {"::kiv::coll/shuffle", regular},
    {"::kiv::coll/interleave", regular},
    {"::kiv::coll/interpose", regular},
    {"::kiv::coll/flatten", regular},
    {"::kiv::coll/zipmap", regular},
    {"::kiv::coll/all", vm_aware},
    {"::kiv::coll/slice", regular},
    {"::kiv::coll/keys", regular},
    {"::kiv::coll/values", regular},
    {"::kiv::coll/vals", regular, "::kiv::coll/values"},
    {"::kiv::coll/range", regular},
    {"::kiv::coll/walk", vm_aware},
    {"::kiv::coll/prewalk", vm_aware},
    {"::kiv::coll/postwalk", vm_aware},
    {"::kiv::coll/postwalk-replace", vm_aware},

    {"::kiv::iter/next", vm_aware},
    {"::kiv::iter/collect", vm_aware},
    {"::kiv::iter/Iter", regular},
    {"::kiv::iter/range", regular},

    {"::kiv::math/add", regular},
    {"::kiv::math/sub", regular},
    {"::kiv::math/mul", regular},
    {"::kiv::math/div", regular},
    {"::kiv::math/modulo", regular},
    {"::kiv::math/pow", regular},
    {"::kiv::math/ceil", regular},
    {"::kiv::math/floor", regular},
    {"::kiv::math/round", regular},
    {"::kiv::math/rand", regular},
    {"::kiv::math/is-zero", regular},
    {"::kiv::math/mod", regular, "::kiv::math/modulo"},

    {"::kiv::regex/is-match", regular},
    {"::kiv::regex/match", regular},
    {"::kiv::regex/find", regular},
    {"::kiv::regex/find-all", regular},
    {"::kiv::regex/replace", regular},
    {"::kiv::regex/replace-all", regular},
    {"::kiv::regex/split", regular},
    {"::kiv::regex/capture", regular},
    {"::kiv::regex/capture-all", regular},
    {"::kiv::regex/escape", regular},

    {"::kiv::json/to-json", regular},
    {"::kiv::json/from-json", regular},

    {"::kiv::base64/encode", regular},
    {"::kiv::base64/decode", regular},
    {"::kiv::base64/is-valid", regular},
    {"::kiv::base64/encode-url", regular},
    {"::kiv::base64/decode-url", regular},

    {"::kiv::hash/sha256", regular},
    {"::kiv::hash/sha384", regular},
    {"::kiv::hash/sha512", regular},
    {"::kiv::hash/blake3", regular},
    {"::kiv::hash/sha1", regular},
    {"::kiv::hash/md5", regular},

    {"::kiv::hmac/hmac-sha256", regular},
    {"::kiv::hmac/hmac-sha256-bytes", regular},
    {"::kiv::hmac/hmac-sha512", regular},
    {"::kiv::hmac/hmac-sha1", regular},
    {"::kiv::hmac/hmac-verify", regular},

    {"::kiv::bytes/to-int", regular},
    {"::kiv::bytes/to-uint", regular},
    {"::kiv::bytes/from-int", regular},
    {"::kiv::bytes/crc32", regular},
    {"::kiv::bytes/get", regular},
    {"::kiv::bytes/to-vec", regular},

    {"::kiv::random/random-bytes", regular},
    {"::kiv::random/random-string", regular},
    {"::kiv::random/secure-compare", regular},

    {"::kiv::uuid/uuid-v4", regular},
    {"::kiv::uuid/uuid-v7", regular},
    {"::kiv::uuid/uuid-nil", regular},
    {"::kiv::uuid/is-uuid", regular},
    {"::kiv::uuid/Uuid", regular},

    {"::kiv::mime/from-ext", regular},
    {"::kiv::mime/from-path", regular},
    {"::kiv::mime/to-ext", regular},
    {"::kiv::mime/to-exts", regular},
    {"::kiv::mime/is-image", regular},
    {"::kiv::mime/is-audio", regular},
    {"::kiv::mime/is-video", regular},
    {"::kiv::mime/is-text", regular},
    {"::kiv::mime/is-application", regular},
    {"::kiv::mime/type", regular},
    {"::kiv::mime/subtype", regular},

    {"::kiv::time/now", regular},
    {"::kiv::time/epoch-millis", regular},
    {"::kiv::time/instant-from-millis", regular},
    {"::kiv::time/to-string", regular},
    {"::kiv::time/PlainDate", regular},
    {"::kiv::time/parse-plain-date", regular},
    {"::kiv::time/parse-plain-time", regular},
    {"::kiv::time/parse-plain-date-time", regular},
    {"::kiv::time/now-plain-date", regular},
    {"::kiv::time/now-plain-time", regular},
    {"::kiv::time/now-plain-date-time", regular},
    {"::kiv::time/PlainTime", regular},
    {"::kiv::time/PlainDateTime", regular},
    {"::kiv::time/Duration", regular},
    {"::kiv::time/epoch-nanos", regular},
    {"::kiv::time/year", regular},
    {"::kiv::time/month", regular},
    {"::kiv::time/day", regular},
    {"::kiv::time/hour", regular},
    {"::kiv::time/minute", regular},
    {"::kiv::time/second", regular},
    {"::kiv::time/millisecond", regular},
    {"::kiv::time/microsecond", regular},
    {"::kiv::time/nanosecond", regular},
    {"::kiv::time/parse", regular},
    {"::kiv::time/format", regular},
    {"::kiv::time/add", regular},
    {"::kiv::time/subtract", regular},
    {"::kiv::time/until", regular},
    {"::kiv::time/since", regular},
    {"::kiv::time/instant-from-micros", regular},
    {"::kiv::time/instant-from-nanos", regular},
    {"::kiv::time/instant-from-plain-date", regular},
    {"::kiv::time/instant-from-plain-time", regular},
    {"::kiv::time/instant-from-plain-date-time", regular},
    {"::kiv::time/parse-duration", regular},
    {"::kiv::time/duration", regular},
    {"::kiv::time/plain-date", regular},
    {"::kiv::time/plain-time", regular},
    {"::kiv::time/plain-date-time", regular},
    {"::kiv::time/Millisecond", regular},
    {"::kiv::time/Second", regular},
    {"::kiv::time/Minute", regular},
    {"::kiv::time/Hour", regular},
    {"::kiv::time/Day", regular},
    {"::kiv::time/Week", regular},
    {"::kiv::time/Month", regular},
    {"::kiv::time/Year", regular},
    {"::kiv::time/Nanosecond", regular},
    {"::kiv::time/Microsecond", regular},

    {"::kiv::schedule/create", vm_aware},
    {"::kiv::schedule/cancel", vm_aware},

    {"::kiv::run/fail", vm_aware},
    {"::kiv::run/cancel", vm_aware},
    {"::kiv::run/exit", vm_aware},
    {"::kiv::run/info", vm_aware},

    {"::kiv::ctx/get", vm_aware},
    {"::kiv::ctx/set", vm_aware},
    {"::kiv::ctx/set-secret", vm_aware},

    {"::kiv::env/get", vm_aware},
    {"::kiv::env/get-all", vm_aware},

    {"::kiv::event/send", vm_aware},
    {"::kiv::event/listen", regular},
    {"::kiv::event/create-event", regular},

    {"::kiv::stream/data", vm_aware},

    {"::kiv::http/request", regular},
    {"::kiv::http/get", regular},
    {"::kiv::http/post", regular},
    {"::kiv::http/put", regular},
    {"::kiv::http/delete", regular},
    {"::kiv::http/request-stream", regular},

    {"::kiv::file/read-file", vm_aware},
    {"::kiv::file/read-file-bytes", vm_aware},
    {"::kiv::file/write-file", vm_aware},
    {"::kiv::file/write-file-bytes", vm_aware},
    {"::kiv::file/delete-file", vm_aware},
    {"::kiv::file/file-exists", vm_aware},
    {"::kiv::file/file-info", vm_aware},
    {"::kiv::file/list-files", vm_aware},

    {"::kiv::io/print", vm_aware},
    {"::kiv::io/println", vm_aware},
    {"::kiv::io/print-line", vm_aware, "::kiv::io/println"},
    {"::kiv::io/eprint", vm_aware},
    {"::kiv::io/eprintln", vm_aware},
    {"::kiv::io/capture-stdout", vm_aware},
    {"::kiv::io/capture-stderr", vm_aware},
    {"::kiv::io/release", vm_aware},
    {"::kiv::io/discard", vm_aware},
    {"::kiv::io/get-captured-content", regular},
    {"::kiv::io/clear-captured-content", regular},
    {"println", vm_aware, "::kiv::io/println"},

    {"::kiv::box/run", regular},
    {"::kiv::box/allowed-images", regular},
    {"::kiv::box/stats", regular},
    {"::kiv::box/mode", regular},
};

// A namespace module's natives. Each module that implements its namespace
// adds its table here (for example `&coll::natives`); the names it leaves out
// keep their placeholders.
using NativeModule = std::vector<NativeImplementation> (*)();
constexpr std::array native_modules{
    NativeModule{&cmp::natives}, NativeModule{&map::natives}, NativeModule{&core::natives},
    NativeModule{&lambda::natives}, NativeModule{&math::natives}, NativeModule{&lang::natives},
    NativeModule{&meta::natives},   NativeModule{&type::natives}, NativeModule{&run::natives},
    NativeModule{&io::natives},     NativeModule{&ctx::natives},  NativeModule{&env::natives},
    NativeModule{&hash::natives},   NativeModule{&hmac::natives}, NativeModule{&base64::natives},
    NativeModule{&bytes::natives},  NativeModule{&bit::natives},  NativeModule{&hex::natives},
    NativeModule{&regex::natives}, NativeModule{&random::natives}, NativeModule{&uuid_natives::natives},
    NativeModule{&mime::natives},
    NativeModule{&str::natives},
    NativeModule{&json_natives::natives},
    NativeModule{&coll_access::natives},
    NativeModule{&coll_build::natives},
    NativeModule{&coll_partition::natives},
    NativeModule{&coll_tree::natives},
    NativeModule{&coll_mapping::natives},
    NativeModule{&coll_predicates::natives},
    NativeModule{&coll_ordering::natives},
};

}  // namespace

std::span<const NativeName> native_names() { return native_name_table; }

std::vector<NativeImplementation> native_implementations() {
    std::vector<NativeImplementation> implementations;
    for (const auto module_natives : native_modules) {
        auto natives = module_natives();
        implementations.insert(implementations.end(), std::make_move_iterator(natives.begin()),
                               std::make_move_iterator(natives.end()));
    }
    return implementations;
}

}  // namespace kiv::lang::kiv
