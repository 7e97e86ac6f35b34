#include "kiv/lang/kiv/coll_access.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kiv/json/json.hpp"
#include "kiv/lang/kiv/native_cases.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;




const std::string null_ = Val::null().debug_string();
const std::string yes = Val::boolean(true).debug_string();
const std::string no = Val::boolean(false).debug_string();

// Five characters, the second of them two bytes long.
const Val accented = Val::str("h\xC3\xA9llo");

class Plain final : public ::kiv::val::BoxedBase<Plain> {
public:
    void fmt_debug(std::string& out) const override { out += "Plain"; }
    std::string display() const override { return "plain"; }
    std::expected<::kiv::json::Value, std::string> to_json() const override { return std::unexpected("no"); }
    std::string_view type_name() const override { return "Plain"; }
    bool same_as(const Plain&) const { return true; }
};

}  // namespace

TEST(CollAccess, CountsCharactersButMeasuresBytes) {
    expect_outcomes({
        {"::kiv::coll/count", {accented}, i(5)},
        {"::kiv::coll/length", {accented}, i(6)},
        {"::kiv::str/length", {accented}, i(6)},
        {"::kiv::coll/get", {accented, int_(1)}, text("\xC3\xA9")},
        {"::kiv::coll/nth", {accented, int_(1)}, text("\xC3\xA9")},
        {"::kiv::coll/keys", {accented}, debug(ints({0, 1, 2, 3, 4}))},
        {"::kiv::coll/values", {accented}, debug(texts({"h", "\xC3\xA9", "l", "l", "o"}))},
        {"::kiv::coll/first", {Val::str("\xC3\xA9t\xC3\xA9")}, text("\xC3\xA9")},
        {"::kiv::coll/last", {Val::str("\xC3\xA9t\xC3\xA9")}, text("\xC3\xA9")},
        {"::kiv::coll/rest", {Val::str("\xC3\xA9t\xC3\xA9")}, text("t\xC3\xA9")},
        {"::kiv::coll/butlast", {Val::str("\xC3\xA9t\xC3\xA9")}, text("\xC3\xA9t")},
        {"::kiv::coll/length", {bytes_of({1, 2, 3})}, i(3)},
    });
}

TEST(CollAccess, GetGivesTheNotFoundValueForMissingElements) {
    const Val three = ints({10, 20, 30});
    const Val int_keyed = Val::map({{int_(1), str("one")}});
    expect_outcomes({
        {"::kiv::coll/get", {three, int_(2)}, i(30)},
        {"::kiv::coll/get", {three, int_(3)}, null_},
        {"::kiv::coll/get", {three, int_(-1)}, null_},
        {"::kiv::coll/get", {three, int_(3), str("none")}, text("none")},
        {"::kiv::coll/get", {three, int_(-1), str("none")}, text("none")},
        {"::kiv::coll/get", {str("ab"), int_(2), str("none")}, text("none")},
        {"::kiv::coll/get", {str("ab"), int_(-1)}, null_},
        {"::kiv::coll/get", {bytes_of({7, 255}), int_(1)}, i(255)},
        {"::kiv::coll/get", {bytes_of({7, 255}), int_(2)}, null_},
        {"::kiv::coll/get", {int_keyed, int_(1)}, text("one")},
        {"::kiv::coll/get", {int_keyed, str("1")}, null_},
        {"::kiv::coll/get", {int_keyed, Val::byte(1), int_(0)}, i(0)},
    });
}

TEST(CollAccess, GetRefusesWrongKeysAndKinds) {
    expect_outcomes({
        {"::kiv::coll/get", {ints({1}), dec("0")}, error("::kiv::coll/get: Vec index must be an Int")},
        {"::kiv::coll/get", {str("a"), str("0")}, error("::kiv::coll/get: Str index must be an Int")},
        {"::kiv::coll/get", {bytes_of({1}), Val::null()}, error("::kiv::coll/get: Bytes index must be an Int")},
        {"::kiv::coll/get",
         {Val::null(), int_(0), int_(1)},
         error("::kiv::coll/get expects collection (Map, Vec, Str, or Bytes)")},
        {"::kiv::coll/get", {int_(5), int_(0)}, error("::kiv::coll/get expects collection (Map, Vec, Str, or Bytes)")},
        {"::kiv::coll/get", {ints({1})}, error("::kiv::coll/get expects 2 or 3 arguments (coll, key, [not-found])")},
        {"::kiv::coll/get",
         {ints({1}), int_(0), int_(0), int_(0)},
         error("::kiv::coll/get expects 2 or 3 arguments (coll, key, [not-found])")},
    });
}

TEST(CollAccess, NthReadsTheIndexUnsigned) {
    expect_outcomes({
        {"::kiv::coll/nth", {ints({1, 2}), int_(1)}, i(2)},
        {"::kiv::coll/nth", {ints({1, 2}), int_(-1)}, null_},
        {"::kiv::coll/nth", {ints({1, 2}), int_(2)}, null_},
        {"::kiv::coll/nth", {str("ab"), int_(-1)}, null_},
        {"::kiv::coll/nth", {Val::new_map(), dec("1.5")}, error("nth requires an integer index")},
        {"::kiv::coll/nth", {Val::new_map(), int_(0)}, error("nth requires a collection")},
        {"::kiv::coll/nth", {bytes_of({1}), int_(0)}, error("nth requires a collection")},
        {"::kiv::coll/nth", {ints({1})}, error("::kiv::coll/nth expects 2 arguments, got 1")},
    });
}

TEST(CollAccess, EndsOfEmptyAndMissingCollections) {
    const std::string empty_vec = debug(Val::vec({}));
    expect_outcomes({
        {"::kiv::coll/first", {str("")}, null_},
        {"::kiv::coll/first", {Val::vec({})}, null_},
        {"::kiv::coll/last", {Val::vec({})}, null_},
        {"::kiv::coll/first", {Val::null()}, error("first requires a collection")},
        {"::kiv::coll/last", {Val::null()}, error("last requires a collection")},
        {"::kiv::coll/first", {Val::new_map()}, error("first requires a collection")},
        {"::kiv::coll/rest", {Val::null()}, empty_vec},
        {"::kiv::coll/butlast", {Val::null()}, empty_vec},
        {"::kiv::coll/rest", {Val::vec({})}, empty_vec},
        {"::kiv::coll/butlast", {Val::vec({})}, empty_vec},
        {"::kiv::coll/rest", {str("a")}, text("")},
        {"::kiv::coll/rest", {str("")}, text("")},
        {"::kiv::coll/butlast", {str("ab")}, text("a")},
        {"::kiv::coll/butlast", {ints({1})}, empty_vec},
        {"::kiv::coll/rest", {ints({1, 2, 3})}, debug(ints({2, 3}))},
        {"::kiv::coll/butlast", {ints({1, 2, 3})}, debug(ints({1, 2}))},
        {"::kiv::coll/rest", {bytes_of({1})}, error("rest requires a collection")},
        {"::kiv::coll/butlast", {Val::new_map()}, error("butlast requires a collection")},
    });
}

TEST(CollAccess, KeysAndValuesFollowInsertionOrder) {
    Val entries = Val::new_map();
    entries.map_mut().insert("b", int_(2));
    entries.map_mut().insert("a", int_(1));
    expect_outcomes({
        {"::kiv::coll/keys", {entries}, debug(texts({"b", "a"}))},
        {"::kiv::coll/values", {entries}, debug(ints({2, 1}))},
        {"::kiv::coll/vals", {entries}, debug(ints({2, 1}))},
        {"::kiv::coll/keys", {ints({5, 6})}, debug(ints({0, 1}))},
        {"::kiv::coll/values", {ints({5, 6})}, debug(ints({5, 6}))},
        {"::kiv::coll/keys", {Val::null()}, error("keys requires a collection")},
        {"::kiv::coll/values", {bytes_of({1})}, error("values requires a collection")},
        {"::kiv::coll/vals", {entries, entries}, error("::kiv::coll/values expects 1 argument, got 2")},
    });
}

TEST(CollAccess, SizesAndEmptinessByKind) {
    const Val entries = Val::map({{str("a"), int_(1)}});
    expect_outcomes({
        {"::kiv::coll/count", {entries}, i(1)},
        {"::kiv::coll/length", {entries}, i(1)},
        {"::kiv::coll/count", {bytes_of({1, 2})}, error("count requires a collection")},
        {"::kiv::coll/count", {Val::null()}, error("count requires a collection")},
        {"::kiv::coll/length", {Val::null()}, error("length expects collection (Vec, Map, Str, or Bytes)")},
        {"::kiv::coll/is-empty", {Val::null()}, yes},
        {"::kiv::coll/is-empty", {str("")}, yes},
        {"::kiv::coll/is-empty", {Val::new_map()}, yes},
        {"::kiv::coll/is-empty", {ints({0})}, no},
        {"::kiv::coll/is-empty", {bytes_of({})}, error("is-empty requires a collection")},
        {"::kiv::coll/is-empty", {int_(0)}, error("is-empty requires a collection")},
        {"::kiv::str/length", {}, error("::kiv::coll/length expects 1 argument, got 0")},
        {"::kiv::coll/count", {entries, entries}, error("::kiv::coll/count expects 1 argument, got 2")},
    });
}

TEST(CollAccess, IsTruthyHasItsOwnRule) {
    const Val plain = Val::boxed(std::make_unique<Plain>());
    expect_outcomes({
        {"::kiv::bool/is-truthy", {int_(0)}, no},
        {"::kiv::bool/is-truthy", {int_(-3)}, yes},
        {"::kiv::bool/is-truthy", {dec("0.00")}, no},
        {"::kiv::bool/is-truthy", {dec("-0")}, no},
        {"::kiv::bool/is-truthy", {Val::dec(::kiv::val::Dec::nan())}, yes},
        {"::kiv::bool/is-truthy", {str("")}, no},
        {"::kiv::bool/is-truthy", {Val::vec({})}, no},
        {"::kiv::bool/is-truthy", {Val::new_map()}, no},
        {"::kiv::bool/is-truthy", {Val::null()}, no},
        {"::kiv::bool/is-truthy", {Val::boolean(false)}, no},
        {"::kiv::bool/is-truthy", {Val::byte(0)}, yes},
        {"::kiv::bool/is-truthy", {bytes_of({})}, yes},
        {"::kiv::bool/is-truthy", {plain}, yes},
        {"::kiv::bool/is-truthy", {Val::result_err(str("bad"))}, yes},
        {"::kiv::bool/is-truthy", {int_(1), int_(1)}, error("::kiv::bool/is-truthy expects 1 argument, got 2")},
    });
}
