#pragma once
// KIV_PP_FOR_EACH(m, a, b, c) expands to `m a m b m c`: each argument is a
// parenthesised operand list that becomes the arguments of `m`. Used to
// expand the operand lists of the instruction table.

#define KIV_PP_PARENS ()
#define KIV_PP_EXPAND(...) KIV_PP_EXPAND3(KIV_PP_EXPAND3(KIV_PP_EXPAND3(__VA_ARGS__)))
#define KIV_PP_EXPAND3(...) KIV_PP_EXPAND2(KIV_PP_EXPAND2(KIV_PP_EXPAND2(__VA_ARGS__)))
#define KIV_PP_EXPAND2(...) KIV_PP_EXPAND1(KIV_PP_EXPAND1(KIV_PP_EXPAND1(__VA_ARGS__)))
#define KIV_PP_EXPAND1(...) __VA_ARGS__

#define KIV_PP_FOR_EACH(macro, ...) __VA_OPT__(KIV_PP_EXPAND(KIV_PP_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define KIV_PP_FOR_EACH_STEP(macro, first, ...) \
    macro first __VA_OPT__(KIV_PP_FOR_EACH_AGAIN KIV_PP_PARENS(macro, __VA_ARGS__))
#define KIV_PP_FOR_EACH_AGAIN() KIV_PP_FOR_EACH_STEP
