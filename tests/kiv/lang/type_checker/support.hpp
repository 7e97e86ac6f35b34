#pragma once
// Short names for building expected types in the checker's tests.

#include "kiv/lang/type_checker/checked_type.hpp"

namespace kiv::lang::type_checker::test {

using T = CheckedType;

inline T int_t() { return {T::Int{}}; }
inline T dec_t() { return {T::Dec{}}; }
inline T str_t() { return {T::Str{}}; }
inline T bool_t() { return {T::Bool{}}; }
inline T bytes_t() { return {T::Bytes{}}; }
inline T null_t() { return T::null(); }
inline T any_t() { return T::any(); }
inline T never_t() { return {T::Never{}}; }
inline T vec_t(T element) { return T::vec(std::move(element)); }
inline T map_t(T key, T value) { return T::map(std::move(key), std::move(value)); }
inline T opt_t(T inner) { return T::optional(std::move(inner)); }
inline T union_t(std::vector<T> members) { return T::union_of(std::move(members)); }
inline T named_t(std::string name) { return T::named(std::move(name)); }
inline T fn_t(std::vector<T> params, T return_type) { return T::function(std::move(params), std::move(return_type)); }
inline T lazy_t(T inner) { return {T::Lazy{std::move(inner)}}; }
inline T variadic_t(T inner) { return {T::Variadic{std::move(inner)}}; }
inline T literal_t(ast::TypeLiteral literal) { return {T::Literal{std::move(literal)}}; }
inline T number_t() { return union_t({int_t(), dec_t()}); }

}  // namespace kiv::lang::type_checker::test
