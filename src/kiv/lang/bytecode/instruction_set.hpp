#pragma once
// The instruction set, defined once. Each entry is
//     X(Kind, (operand, Type), ...)
// in kind-number order, operands in declaration order. The kind enum, the
// operand records, kind names, operand tables, text forms, hashing,
// comparison and everything else that walks instructions are expanded
// from this list; nothing else lists the kinds.
//
// Operand types (see operand.hpp):
//   Reg       register number, u32
//   Name      constant index whose constant yields a name text, u32
//   Const     constant index whose value is loaded, u32
//   Fid       function id (index into the program's functions), u32
//   Abs       absolute instruction index in the same list, i32
//   Rel       distance from the instruction itself, i32
//   U8 U16 U32  counts, type ids, depths, keys of that width
//   Mask      bit i marks argument or element i, u64
//   Flow Result Scope  FlowKind, ast::ResultModifier, ScopeKind
//   Location  optional SourceLocation      Metadata  optional VariableMetadata
// A member whose name is a C++ keyword carries a trailing underscore; its
// operand name is written without it.

#define KIV_INSTRUCTION_SET(X)                                                                        \
    X(LoadConst, (dest, Reg), (constant, Const))                                                      \
    X(Move, (dest, Reg), (src, Reg))                                                                  \
    X(LoadNull, (dest, Reg))                                                                          \
    X(LoadFunctionRef, (dest, Reg), (function_name, Name))                                            \
    X(LoadTypeRef, (dest, Reg), (type_ref, Const))                                                    \
    X(BeginFlow, (flow_type, Flow), (result_modifier, Result), (source, Location))                    \
    X(EndFlow, (dest, Reg))                                                                           \
    X(CondBranch, (condition, Reg), (target, Rel))                                                    \
    X(CondBranchStart, (branch_name, Name), (condition, Reg), (skip_target, Rel))                     \
    X(CondBranchEnd, (branch_name, Name), (result, Reg))                                              \
    X(Pipe, (dest, Reg), (src, Reg))                                                                  \
    X(DefineFunction, (dest, Reg), (function_id, Fid))                                                \
    X(Add, (dest, Reg), (left, Reg), (right, Reg))                                                    \
    X(Sub, (dest, Reg), (left, Reg), (right, Reg))                                                    \
    X(Mul, (dest, Reg), (left, Reg), (right, Reg))                                                    \
    X(Div, (dest, Reg), (left, Reg), (right, Reg))                                                    \
    X(Eq, (dest, Reg), (left, Reg), (right, Reg))                                                     \
    X(StrEndsWith, (dest, Reg), (string, Reg), (suffix, Reg))                                         \
    X(StrStartsWith, (dest, Reg), (string, Reg), (prefix, Reg))                                       \
    X(Gt, (dest, Reg), (left, Reg), (right, Reg))                                                     \
    X(Lt, (dest, Reg), (left, Reg), (right, Reg))                                                     \
    X(Call, (dest, Reg), (function, Reg), (args_start, Reg), (args_count, U8))                        \
    X(CallLazy, (dest, Reg), (function, Reg), (args_start, Reg), (args_count, U8), (lazy_mask, Mask)) \
    X(CallNative, (dest, Reg), (function, Reg), (args_start, Reg), (args_count, U8))                  \
    X(CallLambda, (dest, Reg), (lambda, Reg), (args_start, Reg), (args_count, U8))                    \
    X(CallWithSpread, (dest, Reg), (function, Reg), (args_start, Reg), (args_count, U8),              \
      (spread_mask, Mask))                                                                            \
    X(CallUserFunction, (dest, Reg), (function_id, Fid), (args_start, Reg), (args_count, U8))         \
    X(TailCall, (function_id, Fid), (args_start, Reg), (args_count, U8))                              \
    X(TemplateInterpolate, (dest, Reg), (parts_start, Reg), (parts_count, U8))                        \
    X(DotAccess, (dest, Reg), (object, Reg), (property, Name))                                        \
    X(DotAccessOrDefault, (dest, Reg), (object, Reg), (property, Name), (default_value, Const))        \
    X(DynamicDotAccess, (dest, Reg), (object, Reg), (property, Reg))                                  \
    X(DynamicDotSet, (object, Reg), (property, Reg), (value, Reg))                                    \
    X(DotSet, (object, Reg), (property, Name), (value, Reg))                                          \
    X(VecAppend, (vec, Reg), (value, Reg))                                                            \
    X(GetTypePath, (dest, Reg), (value, Reg))                                                         \
    X(CallLibBuiltin, (dest, Reg), (function, Reg), (args, Reg))                                      \
    X(Jump, (offset, Abs))                                                                            \
    X(JumpIf, (condition, Reg), (offset, Abs))                                                        \
    X(JumpIfNot, (condition, Reg), (offset, Abs))                                                     \
    X(Return, (value, Reg))                                                                           \
    X(ReturnNull)                                                                                     \
    X(ExtractInnerVal, (dest, Reg), (src, Reg))                                                       \
    X(ConstructTyped, (dest, Reg), (src, Reg), (type_info, Const))                                    \
    X(TypeCheck, (dest, Reg), (value, Reg), (type_id, U16))                                           \
    X(TypeCast, (dest, Reg), (value, Reg), (type_id, U16))                                            \
    X(IsType, (dest, Reg), (value, Reg), (type_path, Reg))                                            \
    X(MakeVec, (dest, Reg), (elements_start, Reg), (count, U16))                                      \
    X(VecPush, (vec, Reg), (value, Reg))                                                              \
    X(MakeVecWithSpread, (dest, Reg), (elements_start, Reg), (count, U16), (spread_mask, Mask))       \
    X(MakeMap, (dest, Reg), (pairs_start, Reg), (count, U16))                                         \
    X(GetElement, (dest, Reg), (collection, Reg), (index, Reg))                                       \
    X(SetElement, (collection, Reg), (index, Reg), (value, Reg))                                      \
    X(MergeMaps, (dest, Reg), (source, Reg))                                                          \
    X(SerialFlow, (dest, Reg), (instructions_start, U32), (instructions_count, U32))                  \
    X(ParallelFlow, (dest, Reg), (instructions_start, U32), (instructions_count, U32))                \
    X(PipeFlow, (dest, Reg), (stages_start, U32), (stages_count, U8))                                 \
    X(CondFlow, (dest, Reg), (condition, Reg), (true_branch, U32), (false_branch, U32))               \
    X(LoadVar, (dest, Reg), (var_name, Name))                                                         \
    X(LoadVarOrDefault, (dest, Reg), (var_name, Name), (default_value, Const))                        \
    X(StoreVar, (var_name, Name), (value, Reg), (metadata, Metadata))                                 \
    X(SetNamespace, (namespace_, Name))                                                               \
    X(LoadGlobal, (dest, Reg), (namespace_, Name), (var_name, Name))                                  \
    X(StoreGlobal, (namespace_, Name), (var_name, Name), (value, Reg))                                \
    X(LoadScoped, (dest, Reg), (var_name, Name), (scope_depth, U16))                                  \
    X(StoreScoped, (var_name, Name), (value, Reg), (scope_depth, U16))                                \
    X(DeferredVarExpr, (var_name, Name), (thunk, Reg))                                                \
    X(EnterScope, (scope_type, Scope))                                                                \
    X(ExitScope)                                                                                      \
    X(CaptureVar, (dest, Reg), (var_name, Name), (scope_depth, U16))                                  \
    X(ContextGet, (dest, Reg), (key, U32))                                                            \
    X(ContextSet, (key, U32), (value, Reg))                                                           \
    X(TryBegin, (error_handler, U32))                                                                 \
    X(TryEnd)                                                                                         \
    X(Throw, (message, U32))                                                                          \
    X(ReturnIfErr, (src, Reg))                                                                        \
    X(BeginErrorCapture)                                                                              \
    X(EndErrorCapture)                                                                                \
    X(WrapOk, (dest, Reg), (src, Reg))                                                                \
    X(Nop)                                                                                            \
    X(Hint, (register_, U32))                                                                         \
    X(RegisterLocalImplementation, (source_type, Name), (target_type, Name),                          \
      (implementation_function_name, Name))                                                           \
    X(RegisterLocalType, (type_name, Name), (constructor_function_name, Name))
