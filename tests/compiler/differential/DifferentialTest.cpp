// Random ST programs compiled as the build compiles them, run on the host and
// compared, every variable after every cycle, with the reference
// interpreter's values. A fixed set of seeds runs with the other tests; any
// range runs on demand:
//   ORV_ST_DIFF_SEEDS=first:count build/default/tests/test_compiler_differential
//     --gtest_filter=StDifferential.SeedRangeFromTheEnvironment
// The same programs run on the emulated core of the device, built as the
// compile command builds them (StDifferentialOnDevice; its range by
// ORV_ST_DIFF_DEVICE_SEEDS=first:count), where C's long, pointers and
// alignment are the 32-bit target's.
// A disagreement is shrunk to a small program that still disagrees, and
// reported with its declarations, its C and the values that differ.
#include "DeviceRun.h"
#include "HostRun.h"
#include "StRandomProgram.h"
#include "core/MessageTexts.h"
#include "composition/ItemTypeRegistration.h"
#include "vars/DataType.h"
#include "vars/VarGridRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

namespace {

using StBlock = stdiff::Block;
using StProgram = stdiff::Program;
using stdiff::Reference;

constexpr int kCycles = 3;
constexpr std::size_t kHostBatch = 250;
// One image holds this many: each image is a cross compile and link.
constexpr std::size_t kDeviceBatch = 500;

// The program as the host runs it, its types, values and functions named
// with the program's name in front: one project holds a batch of them.
// `lines` receives the lines of the places a fault may be named at.
hostrun::Program ForHost(const StProgram& program, const std::string& name, std::vector<std::pair<int, int>>* lines = nullptr) {
  const std::string prefix = name + "_";
  // The globals are the project's: named with the program's name in front too.
  StProgram p = program;
  for (stdiff::Var& v : p.vars)
    if (v.global) v.name = prefix + v.name;
  hostrun::Program out;
  out.name = name;
  for (std::size_t l = 0; l < p.libraries.size(); ++l)
    out.libraries.push_back({prefix + p.libraries[l].name, stdiff::LibraryNamespace(p, static_cast<int>(l), prefix), {}, {}});
  // A library's items go to the library, named there bare.
  const auto typesOf = [&](int library) -> std::vector<hostrun::DataType>& {
    return library < 0 ? out.types : out.libraries[static_cast<std::size_t>(library)].types;
  };
  for (std::size_t e = 0; e < p.enums.size(); ++e) {
    hostrun::DataType t;
    t.name = stdiff::EnumTypeName(p, static_cast<int>(e), prefix, p.enums[e].library);
    t.enumeration = true;
    for (std::size_t i = 0; i < p.enums[e].items.size(); ++i) t.items.push_back(stdiff::ItemName(p, static_cast<int>(e), i, prefix));
    typesOf(p.enums[e].library).push_back(t);
  }
  for (std::size_t u = 0; u < p.userTypes.size(); ++u) {
    const stdiff::UserType& ut = p.userTypes[u];
    hostrun::DataType t;
    t.name = stdiff::UserTypeName(p, static_cast<int>(u), prefix, ut.library);
    if (ut.derivation == 1) {
      t.subrangeBase = ut.base;
      t.low = ut.low;
      t.high = ut.high;
    } else {
      t.directType = ut.over >= 0 ? stdiff::UserTypeName(p, ut.over, prefix, ut.library) : std::string(stdiff::TypeName(ut.base));
    }
    if (ut.hasStart) t.initial = stdiff::StartValueText(ut.base, ut.start);
    typesOf(ut.library).push_back(t);
  }
  for (std::size_t st = 0; st < p.structs.size(); ++st) {
    hostrun::DataType t;
    const int library = p.structs[st].library;
    t.name = stdiff::StructTypeName(p, static_cast<int>(st), prefix, library);
    for (const stdiff::Var& m : p.structs[st].members)
      t.members.push_back({m.name, 0, stdiff::DeclaredType(p, m, prefix, library), stdiff::DeclaredDimension(m),
                           stdiff::HasMemberStart(m) ? stdiff::MemberInitialText(p, m, prefix, library) : std::string()});
    typesOf(library).push_back(t);
  }
  for (std::size_t a = 0; a < p.arrayTypes.size(); ++a) {
    const stdiff::ArrayType& at = p.arrayTypes[a];
    hostrun::DataType t;
    t.name = stdiff::ArrayTypeName(p, static_cast<int>(a), prefix, at.library);
    t.arrayType = at.userType >= 0    ? stdiff::UserTypeName(p, at.userType, prefix, at.library)
                  : at.structure >= 0 ? stdiff::StructTypeName(p, at.structure, prefix, at.library)
                  : at.inner >= 0     ? stdiff::ArrayTypeName(p, at.inner, prefix, at.library)
                                      : std::string(stdiff::TypeName(at.element));
    t.arrayDimension = "[" + std::to_string(at.low) + ".." + std::to_string(at.high) + "]";
    for (std::size_t e = 0; e < at.start.size(); ++e)
      t.initial += (e ? ", " : "[") + stdiff::StartValueText(at.element, at.start[e]) + (e + 1 == at.start.size() ? "]" : "");
    typesOf(at.library).push_back(t);
  }
  const std::vector<bool> compiled = stdiff::CompiledFunctions(p);
  for (std::size_t f = 0; f < p.functions.size(); ++f) {
    const stdiff::Function& fn = p.functions[f];
    // A library's POU the program never reaches is no part of the build.
    if (!compiled[f]) continue;
    hostrun::Function h;
    h.name = stdiff::FunctionName(p, f, prefix, fn.library);
    h.result = fn.result;
    h.block = fn.block;
    // A function's first variable is its result; a block has none.
    const std::size_t first = fn.block ? 0 : 1;
    for (std::size_t i = first; i < fn.vars.size(); ++i) {
      const stdiff::Var& v = fn.vars[i];
      std::string initial = stdiff::DeclaresStart(&fn, v, i) ? stdiff::StartText(v) : std::string();
      if (!initial.empty() && stdiff::IsEnumCode(v.type))
        initial = stdiff::EnumStartText(p, v.type - stdiff::kEnumTypeBase, static_cast<std::size_t>(v.initial[0]), prefix,
                                        fn.library, i);
      const std::string type = stdiff::DeclaredType(p, v, prefix, fn.library);
      h.vars.push_back({v.name, stdiff::SectionOf(&fn, v, i).scope, type, stdiff::DeclaredDimension(v), initial,
                        static_cast<std::uint16_t>(v.retain ? 0x4 : 0)});
    }
    h.body = stdiff::PrintFunctionBody(p, f, prefix);
    (fn.library < 0 ? out.functions : out.libraries[static_cast<std::size_t>(fn.library)].functions).push_back(h);
  }
  for (const stdiff::Var& v : p.vars) {
    hostrun::Variable h{v.name, v.type, v.isArray, v.low, v.high, v.initial};
    if (v.block >= 0) {
      // An instance's values are its block's variables' but the in-outs'.
      const stdiff::Function& fb = p.functions[static_cast<std::size_t>(v.block)];
      h.userType = stdiff::FunctionName(p, static_cast<std::size_t>(v.block), prefix);
      std::size_t at = 0;
      for (const stdiff::Var& m : fb.vars) {
        if (m.inOut || m.temp) continue;
        for (std::size_t i = 0; i < m.Count(); ++i, ++at)
          h.leaves.push_back({"." + m.name + (m.isArray ? stdiff::ElementAccess(m, i) : std::string()), m.type,
                              v.initial[at], false});
      }
    } else if (v.userType >= 0) {
      // Started by the program's init function, from the declaration's or
      // the type's start value.
      h.userType = stdiff::UserTypeName(p, v.userType, prefix);
      if (v.ownStart) h.declaredInitial = stdiff::StartText(v);
      for (std::size_t i = 0; i < v.Count(); ++i)
        h.leaves.push_back({v.isArray ? "[" + std::to_string(i) + "]" : std::string(), v.type, v.initial[i], false});
    } else if (stdiff::IsEnumCode(v.type)) {
      h.type = 4;  // an enumerated value travels as DINT
      h.userType = stdiff::EnumTypeName(p, v.type - stdiff::kEnumTypeBase, prefix);
      // A global starts at its declaration's items, which no driver sets.
      if (v.global) {
        for (std::size_t i = 0; i < v.initial.size(); ++i)
          h.declaredInitial += (i ? ", " : "") + stdiff::EnumStartText(p, v.type - stdiff::kEnumTypeBase,
                                                                       static_cast<std::size_t>(v.initial[i]), prefix, -1,
                                                                       i + v.name.size());
        if (v.isArray) h.declaredInitial = "[" + h.declaredInitial + "]";
      }
    } else if (v.structure >= 0) {
      const stdiff::StructType& st = p.structs[static_cast<std::size_t>(v.structure)];
      h.userType = stdiff::StructTypeName(p, v.structure, prefix);
      std::size_t at = 0;
      for (std::size_t e = 0; e < v.Count(); ++e)
        for (const stdiff::Var& m : st.members)
          for (std::size_t i = 0; i < m.Count(); ++i, ++at)
            h.leaves.push_back({(v.isArray ? "[" + std::to_string(e) + "]" : std::string()) + "." + m.name +
                                    (m.isArray ? "[" + std::to_string(i) + "]" : std::string()),
                                m.type, v.initial[at], false});
    }
    // Started by the init function too, which the driver's values would hide.
    if ((v.temp || v.retain) && v.userType < 0) {
      if (v.ownStart) h.declaredInitial = stdiff::StartText(v);
      h.leaves = {{"", v.type, v.initial[0], false}};
    }
    if (v.arrayType >= 0) {
      // Of a named array type: the type gives the dimension, and starts every
      // element the declaration does not.
      if (h.leaves.empty()) {
        if (v.ownStart) h.declaredInitial = stdiff::StartText(v);
        for (std::size_t i = 0; i < v.Count(); ++i) h.leaves.push_back({stdiff::ElementAccess(v, i), v.type, v.initial[i], false});
      }
      h.userType = stdiff::ArrayTypeName(p, v.arrayType, prefix);
      h.isArray = false;
    }
    if (v.global) {
      // The global's declaration is the one that starts it; the program's row only names it.
      out.globals.push_back({h.name, 0x40, h.userType.empty() ? std::string(hostrun::CTypeOf(h.type)) : h.userType,
                             stdiff::DeclaredDimension(v), h.declaredInitial});
      h.external = true;
    }
    h.scope = stdiff::SectionOf(nullptr, v, 0).scope;
    h.attributes = v.retain ? 0x4 : 0;
    out.vars.push_back(h);
  }
  out.body = stdiff::PrintBody(p, prefix, lines);
  return out;
}

// Whether the program's body calls a function over a whole value (an array,
// a structure, an enumerated value), one through an in-out, and a block;
// whether a call's argument is of another type than its input, and whether
// an in-out is given an element or a member.
struct WholeValueCalls {
  bool any = false, inOut = false, block = false, converted = false, element = false;
  // A real literal beside an integer operand, a duration scaled by a real
  // literal, a generic call of more inputs than its function declares.
  bool mixedReal = false, realScale = false, extended = false;
  // An operation, comparison or generic call of two integer types or
  // bit-string widths (`signedUnsigned`: a signed beside an unsigned), a FOR
  // bound or step of another type than its control variable, a time of
  // day or date and time moved by a duration, a difference of two dates.
  bool pairs = false, signedUnsigned = false, loopPairs = false, shifted = false, between = false;
};

// A literal's text that only a real is a value of (2.5, 1.0E1, REAL#0.5).
bool RealText(const stdiff::ExprP& e) {
  if (!e || e->kind != stdiff::Expr::Literal || e->text.empty() || e->text[0] == '(') return false;
  const bool based = e->text.find("16#") != std::string::npos || e->text.find("8#") != std::string::npos ||
                     e->text.find("2#") != std::string::npos;
  return !based && (e->text.find('.') != std::string::npos || e->text.find('E') != std::string::npos);
}

WholeValueCalls CountWholeValueCalls(const StProgram& p) {
  WholeValueCalls found;
  // An argument against its parameter.
  auto argument = [&](const stdiff::Var& param, const stdiff::ExprP& arg) {
    const bool whole = param.isArray || param.structure >= 0;
    found.converted = found.converted || (!whole && !param.inOut && arg->type != param.type);
    found.element = found.element || (param.inOut && !whole && arg->kind != stdiff::Expr::Variable);
  };
  std::function<void(const stdiff::ExprP&)> expr = [&](const stdiff::ExprP& e) {
    if (!e) return;
    // The generator's types: the reference's own judge every operation apart.
    auto pair = [&](int a, int b) {
      const bool ints = stdiff::IsIntType(a) && stdiff::IsIntType(b), bits = stdiff::IsBitType(a) && stdiff::IsBitType(b);
      if (a == b || !(ints || bits)) return;
      found.pairs = true;
      found.signedUnsigned = found.signedUnsigned || (ints && stdiff::IsSignedIntType(a) != stdiff::IsSignedIntType(b));
    };
    if (e->kind == stdiff::Expr::Binary) pair(e->a->type, e->b->type);
    if (e->kind == stdiff::Expr::Generic)
      for (std::size_t i = 1; i < e->args.size(); ++i) pair(e->args[0]->type, e->args[i]->type);
    const bool operation = e->kind == stdiff::Expr::Binary || e->kind == stdiff::Expr::Generic;
    found.shifted = found.shifted || (operation && (e->type == 14 || e->type == 15));
    const stdiff::ExprP& first = e->kind == stdiff::Expr::Binary ? e->a : e->args.empty() ? nullptr : e->args[0];
    found.between = found.between || (operation && e->type == 12 && first && first->type >= 13 && first->type <= 15);
    if (e->kind == stdiff::Expr::Binary) {
      const bool real = RealText(e->a) || RealText(e->b);
      const bool time = e->a->type == 12 || e->b->type == 12;
      found.realScale = found.realScale || (real && time);
      found.mixedReal = found.mixedReal || (real && !time && (stdiff::IsIntType(e->a->type) || stdiff::IsIntType(e->b->type)));
    }
    if (e->kind == stdiff::Expr::Generic) {
      const std::string& name = e->text;
      const std::size_t declared = name == "MUX" || name == "LIMIT" || name == "SEL" ? 3 : name == "ABS" ? 1 : 2;
      found.extended = found.extended || e->args.size() != declared;
    }
    if (e->kind == stdiff::Expr::Call)
      for (int i = 1; i <= p.functions[static_cast<std::size_t>(e->var)].inputs; ++i) {
        const stdiff::Var& param = p.functions[static_cast<std::size_t>(e->var)].vars[static_cast<std::size_t>(i)];
        found.any = found.any || param.isArray || param.structure >= 0 || stdiff::IsEnumCode(param.type);
        found.inOut = found.inOut || param.inOut;
        if (static_cast<std::size_t>(i - 1) < e->args.size()) argument(param, e->args[static_cast<std::size_t>(i - 1)]);
      }
    expr(e->a);
    expr(e->b);
    for (const stdiff::ExprP& arg : e->args) expr(arg);
  };
  std::function<void(const StBlock&)> block = [&](const StBlock& b) {
    for (const stdiff::Stmt& s : b) {
      found.block = found.block || s.kind == stdiff::Stmt::Call;
      if (s.kind == stdiff::Stmt::For) {
        const int control = p.vars[static_cast<std::size_t>(s.var)].type;
        for (const stdiff::ExprP& e : {s.from, s.to, s.by})
          found.loopPairs = found.loopPairs || (e && stdiff::IsIntType(e->type) && e->type != control);
      }
      if (s.kind == stdiff::Stmt::Call) {
        const stdiff::Function& f = p.functions[static_cast<std::size_t>(p.vars[static_cast<std::size_t>(s.var)].block)];
        for (std::size_t i = 0; i < s.args.size(); ++i) argument(f.vars[i], s.args[i]);
      }
      for (const stdiff::ExprP& e : s.args) expr(e);
      for (const stdiff::ExprP& e : {s.index, s.value, s.memberIndex, s.selector, s.from, s.to, s.by}) expr(e);
      for (const stdiff::ExprP& e : s.conditions) expr(e);
      for (const StBlock& inner : s.blocks) block(inner);
    }
  };
  block(p.body);
  return found;
}

// A program to compare: the seed's, or when the reference finds it has no
// single answer, the next variant's.
struct Trial {
  std::uint64_t seed = 0;
  StProgram program;
  Reference reference;
};

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// ---- the declarations a body no longer needs, left out of a shrunk program

// Where the items kept go: each old number's new one, -1 for one left out.
struct Renumbering {
  std::vector<int> vars, functions, userTypes, structs, arrayTypes;
  static int At(const std::vector<int>& to, int n) { return n < 0 ? n : to[static_cast<std::size_t>(n)]; }
};

// Copies `e` with the function it calls renumbered and, in the program's
// body (`vars` set), the program variables it reads.
stdiff::ExprP Renumbered(const stdiff::ExprP& e, const Renumbering& r, bool vars) {
  if (!e) return e;
  auto copy = std::make_shared<stdiff::Expr>(*e);
  const bool place = e->kind == stdiff::Expr::Variable || e->kind == stdiff::Expr::Element ||
                     e->kind == stdiff::Expr::Member || e->kind == stdiff::Expr::Output;
  if (e->kind == stdiff::Expr::Call) copy->var = Renumbering::At(r.functions, e->var);
  else if (place && vars) copy->var = Renumbering::At(r.vars, e->var);
  copy->a = Renumbered(e->a, r, vars);
  copy->b = Renumbered(e->b, r, vars);
  for (stdiff::ExprP& arg : copy->args) arg = Renumbered(arg, r, vars);
  return copy;
}

StBlock Renumbered(const StBlock& block, const Renumbering& r, bool vars) {
  StBlock out = block;
  for (stdiff::Stmt& s : out) {
    if (vars) s.var = Renumbering::At(r.vars, s.var);
    for (stdiff::ExprP* e : {&s.index, &s.value, &s.memberIndex, &s.selector, &s.from, &s.to, &s.by})
      *e = Renumbered(*e, r, vars);
    for (stdiff::ExprP& e : s.conditions) e = Renumbered(e, r, vars);
    for (stdiff::ExprP& e : s.args) e = Renumbered(e, r, vars);
    for (StBlock& inner : s.blocks) inner = Renumbered(inner, r, vars);
  }
  return out;
}

// What a body names: its variables (program ones when `vars`) and the
// functions it calls.
void Named(const StBlock& block, std::set<int>& vars, std::set<int>& functions) {
  std::function<void(const stdiff::ExprP&)> expr = [&](const stdiff::ExprP& e) {
    if (!e) return;
    if (e->kind == stdiff::Expr::Call) functions.insert(e->var);
    else if (e->kind == stdiff::Expr::Variable || e->kind == stdiff::Expr::Element ||
             e->kind == stdiff::Expr::Member || e->kind == stdiff::Expr::Output)
      vars.insert(e->var);
    expr(e->a);
    expr(e->b);
    for (const stdiff::ExprP& arg : e->args) expr(arg);
  };
  for (const stdiff::Stmt& s : block) {
    if (s.var >= 0) vars.insert(s.var);
    for (const stdiff::ExprP& e : {s.index, s.value, s.memberIndex, s.selector, s.from, s.to, s.by}) expr(e);
    for (const stdiff::ExprP& e : s.conditions) expr(e);
    for (const stdiff::ExprP& e : s.args) expr(e);
    for (const StBlock& inner : s.blocks) Named(inner, vars, functions);
  }
}

// The program without the variables its body never names, the functions
// nothing left calls or instantiates, and the types nothing left is of:
// a shrunk body leaves most declarations of the seed's program behind.
StProgram WithoutUnused(const StProgram& p) {
  std::set<int> vars, functions, unusedLocals;
  Named(p.body, vars, functions);
  for (const int v : vars)
    if (p.vars[static_cast<std::size_t>(v)].block >= 0) functions.insert(p.vars[static_cast<std::size_t>(v)].block);
  for (std::vector<int> todo(functions.begin(), functions.end()); !todo.empty();) {
    const stdiff::Function& f = p.functions[static_cast<std::size_t>(todo.back())];
    todo.pop_back();
    std::set<int> called;
    Named(f.body, unusedLocals, called);
    for (const stdiff::Var& v : f.vars)
      if (v.block >= 0) called.insert(v.block);
    for (const int c : called)
      if (functions.insert(c).second) todo.push_back(c);
  }
  // The types of what is kept, and those they are made of.
  std::set<int> userTypes, structs, arrayTypes;
  std::function<void(const stdiff::Var&)> typeOf;
  const auto userType = [&](int t) {
    for (; t >= 0 && userTypes.insert(t).second; t = p.userTypes[static_cast<std::size_t>(t)].over) {}
  };
  const auto structure = [&](int st) {
    if (st >= 0 && structs.insert(st).second)
      for (const stdiff::Var& m : p.structs[static_cast<std::size_t>(st)].members) typeOf(m);
  };
  typeOf = [&](const stdiff::Var& v) {
    userType(v.userType);
    structure(v.structure);
    if (v.arrayType >= 0 && arrayTypes.insert(v.arrayType).second) {
      userType(p.arrayTypes[static_cast<std::size_t>(v.arrayType)].userType);
      structure(p.arrayTypes[static_cast<std::size_t>(v.arrayType)].structure);
    }
  };
  for (const int v : vars) typeOf(p.vars[static_cast<std::size_t>(v)]);
  for (const int f : functions)
    for (const stdiff::Var& v : p.functions[static_cast<std::size_t>(f)].vars) typeOf(v);

  Renumbering r;
  const auto keep = [](const std::set<int>& kept, std::size_t n) {
    std::vector<int> to(n, -1);
    int next = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (kept.count(static_cast<int>(i))) to[i] = next++;
    return to;
  };
  r.vars = keep(vars, p.vars.size());
  r.functions = keep(functions, p.functions.size());
  r.userTypes = keep(userTypes, p.userTypes.size());
  r.structs = keep(structs, p.structs.size());
  r.arrayTypes = keep(arrayTypes, p.arrayTypes.size());
  const auto declared = [&](stdiff::Var v) {
    v.userType = Renumbering::At(r.userTypes, v.userType);
    v.structure = Renumbering::At(r.structs, v.structure);
    v.arrayType = Renumbering::At(r.arrayTypes, v.arrayType);
    v.block = Renumbering::At(r.functions, v.block);
    return v;
  };
  StProgram out = p;
  out.vars.clear();
  out.functions.clear();
  out.userTypes.clear();
  out.structs.clear();
  out.arrayTypes.clear();
  for (const int v : vars) out.vars.push_back(declared(p.vars[static_cast<std::size_t>(v)]));
  for (const int f : functions) {
    stdiff::Function fn = p.functions[static_cast<std::size_t>(f)];
    for (stdiff::Var& v : fn.vars) v = declared(v);
    fn.body = Renumbered(fn.body, r, false);
    out.functions.push_back(std::move(fn));
  }
  for (const int t : userTypes) {
    stdiff::UserType ut = p.userTypes[static_cast<std::size_t>(t)];
    ut.over = Renumbering::At(r.userTypes, ut.over);
    out.userTypes.push_back(ut);
  }
  for (const int st : structs) {
    stdiff::StructType type = p.structs[static_cast<std::size_t>(st)];
    for (stdiff::Var& m : type.members) m = declared(m);
    out.structs.push_back(std::move(type));
  }
  for (const int a : arrayTypes) {
    stdiff::ArrayType at = p.arrayTypes[static_cast<std::size_t>(a)];
    at.userType = Renumbering::At(r.userTypes, at.userType);
    at.structure = Renumbering::At(r.structs, at.structure);
    out.arrayTypes.push_back(at);
  }
  out.body = Renumbered(p.body, r, true);
  return out;
}

// The comparison, over the host's run or the device's.
template <class Runner>
class Differential : public Runner {
 protected:
  static constexpr bool kOnDevice = std::is_base_of_v<hostrun::DeviceRunTest, Runner>;
  static constexpr std::size_t kBatch = kOnDevice ? kDeviceBatch : kHostBatch;
  Trial Make(std::uint64_t seed) {
    Trial t;
    t.seed = seed;
    for (std::uint64_t variant = 0; variant < 50; ++variant) {
      t.program = stdiff::GenerateProgram(Mix(seed * 64 + variant), features);
      t.reference = stdiff::Evaluate(t.program, kCycles);
      if (HasAnswer(t.reference)) return t;
      ++setAside[t.reference.why];
    }
    ADD_FAILURE() << "seed " << seed << ": no variant has a single IEC answer";
    return t;
  }

  // Values, a fault, or a refusal: each is one answer to compare.
  static bool HasAnswer(const Reference& r) { return r.status == Reference::Defined || r.status == Reference::Refused; }

  // The values of one cycle against the reference's; empty when they agree.
  static std::string ValuesDiffer(const StProgram& p, const std::vector<stdiff::Bits>& want,
                                  const std::vector<std::uint64_t>& got, const std::string& when) {
    std::string text;
    std::size_t at = 0;
    for (const stdiff::Var& v : p.vars)
      for (std::size_t e = 0; e < p.Values(v); ++e, ++at) {
        const stdiff::Bits w = want[at];
        const stdiff::Bits g = at < got.size() ? got[at] : ~w;
        // A structure's values are its members', whose types the test knows.
        int type = v.type;
        if (v.block >= 0) {
          std::size_t inInstance = e;
          for (const stdiff::Var& m : p.functions[static_cast<std::size_t>(v.block)].vars) {
            if (m.inOut || m.temp) continue;
            if (inInstance < m.Count()) {
              type = m.type;
              break;
            }
            inInstance -= m.Count();
          }
        } else if (v.structure >= 0) {
          const stdiff::StructType& st = p.structs[static_cast<std::size_t>(v.structure)];
          std::size_t inElement = e % st.Width();
          for (const stdiff::Var& m : st.members) {
            if (inElement < m.Count()) {
              type = m.type;
              break;
            }
            inElement -= m.Count();
          }
        }
        if (stdiff::SameValue(type, w, g)) continue;
        text += "  " + when + ": " + v.name + (p.Values(v) > 1 ? "[" + std::to_string(e) + "]" : "") + " is " +
                stdiff::ValueText(type, g) + ", IEC gives " + stdiff::ValueText(type, w) + "\n";
      }
    return text;
  }

  // What differs between the host's run and the reference; empty when they agree.
  static std::string Difference(const StProgram& p, const Reference& ref, const hostrun::Outcome& o,
                                const std::string& c, const std::vector<std::pair<int, int>>& lines) {
    if (ref.status == Reference::Refused) {
      auto among = [](const std::string& m, const std::vector<int>& ids) {
        for (const int id : ids)
          if (m.rfind(std::to_string(id) + "@", 0) == 0) return true;
        return false;
      };
      // Each message one the reference names, or one that may come along; one at least of the first.
      bool refused = false, expected = true;
      for (const auto& m : o.messages) {
        refused = refused || among(m, ref.refusals);
        expected = expected && (among(m, ref.refusals) || among(m, ref.alongside));
      }
      if (refused && expected) return {};
      std::string ids;
      for (const int id : ref.refusals) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      std::string text = "IEC refuses " + ref.why + " (" + ids + "); the compiler gave:";
      for (const auto& m : o.messages) text += "\n  " + m;
      return text + (o.messages.empty() ? " nothing\n" + c : "");
    }
    if (!o.messages.empty()) {
      std::string text = "refused:";
      for (const auto& m : o.messages) text += "\n  " + m;
      return text;
    }
    if (!o.ran) return o.failure + "\n" + c;
    for (std::size_t cycle = 0; cycle < ref.cycles.size(); ++cycle) {
      if (cycle >= o.cycles.size()) break;
      const std::string text = ValuesDiffer(p, ref.cycles[cycle], o.cycles[cycle], "cycle " + std::to_string(cycle + 1));
      if (!text.empty()) return "values differ:\n" + text + c;
    }
    if (ref.faulted != o.faulted || ref.cycles.size() != o.cycles.size()) {
      return "IEC " + (ref.faulted ? "stops cycle " + std::to_string(ref.cycles.size() + 1) + " at a subscript" : std::string("runs every cycle")) +
             ", the host " + (o.faulted ? "stops cycle " + std::to_string(o.cycles.size() + 1) + " at line " + std::to_string(o.faultLine) : std::string("runs every cycle")) +
             "\n" + c;
    }
    if (!ref.faulted) return {};
    int line = -1;
    for (const auto& [place, at] : lines)
      if (place == ref.faultPlace) line = at;
    if (line != o.faultLine)
      return "the fault names line " + std::to_string(o.faultLine) + ", IEC's is at line " + std::to_string(line) + "\n" + c;
    const std::string text = ValuesDiffer(p, ref.faultValues, o.faultValues, "at the fault");
    return text.empty() ? std::string() : "values differ:\n" + text + c;
  }

  // The program's difference when compiled and run alone.
  std::string Alone(const StProgram& p) {
    const Reference ref = stdiff::Evaluate(p, kCycles);
    if (!HasAnswer(ref)) return {};
    hostrun::RunOptions options;
    options.addItems = hostrun::AddSelection;
    options.cycles = kCycles;
    std::vector<std::pair<int, int>> lines;
    const auto outcomes = this->Run({ForHost(p, "P0", &lines)}, options);
    return Difference(p, ref, outcomes[0], this->generated[0], lines);
  }

  // ---- shrinking: drop and simplify while the disagreement stays

  // Every way to make the block smaller by one step: each statement left out,
  // each compound statement replaced by one of its blocks, each expression by
  // one of its operands of the same type, each nested block shrunk in place.
  static void Smaller(const StBlock& block, const std::function<void(StBlock)>& take) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      StBlock without = block;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      take(without);
      const stdiff::Stmt& s = block[i];
      for (const StBlock& inner : s.blocks) {
        StBlock flat(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(i));
        flat.insert(flat.end(), inner.begin(), inner.end());
        flat.insert(flat.end(), block.begin() + static_cast<std::ptrdiff_t>(i) + 1, block.end());
        take(flat);
      }
      auto replaced = [&](stdiff::Stmt changed) {
        StBlock copy = block;
        copy[i] = std::move(changed);
        take(copy);
      };
      for (std::size_t b = 0; b < s.blocks.size(); ++b)
        Smaller(s.blocks[b], [&](StBlock inner) {
          stdiff::Stmt changed = s;
          changed.blocks[b] = std::move(inner);
          replaced(changed);
        });
      auto simplerExpr = [&](const stdiff::ExprP& e, const std::function<void(stdiff::ExprP)>& set) {
        if (!e) return;
        for (const stdiff::ExprP& operand : {e->a, e->b})
          if (operand && operand->type == e->type && e->kind != stdiff::Expr::Element && e->kind != stdiff::Expr::Member)
            set(operand);
      };
      simplerExpr(s.value, [&](stdiff::ExprP e) {
        stdiff::Stmt changed = s;
        changed.value = e;
        replaced(changed);
      });
      for (std::size_t c = 0; c < s.conditions.size(); ++c)
        simplerExpr(s.conditions[c], [&](stdiff::ExprP e) {
          stdiff::Stmt changed = s;
          changed.conditions[c] = e;
          replaced(changed);
        });
      if (s.kind == stdiff::Stmt::If && s.conditions.size() > 1)
        for (std::size_t c = 0; c < s.conditions.size(); ++c) {
          stdiff::Stmt changed = s;
          changed.conditions.erase(changed.conditions.begin() + static_cast<std::ptrdiff_t>(c));
          changed.blocks.erase(changed.blocks.begin() + static_cast<std::ptrdiff_t>(c));
          replaced(changed);
        }
    }
  }

  // EXIT and CONTINUE outside every loop: the compiler rightly refuses them.
  static bool JumpsOutsideLoops(const StBlock& block, bool inLoop) {
    for (const stdiff::Stmt& s : block) {
      if ((s.kind == stdiff::Stmt::Exit || s.kind == stdiff::Stmt::Continue) && !inLoop) return true;
      const bool loop = s.kind == stdiff::Stmt::For || s.kind == stdiff::Stmt::While || s.kind == stdiff::Stmt::Repeat;
      for (const StBlock& inner : s.blocks)
        if (JumpsOutsideLoops(inner, inLoop || loop)) return true;
    }
    return false;
  }

  // The kind of a disagreement: the messages of a refusal, or its first line.
  static std::string Kind(const std::string& difference) {
    if (difference.rfind("refused:", 0) != 0) return difference.substr(0, difference.find('\n'));
    std::string ids;
    for (std::size_t at = difference.find("\n  "); at != std::string::npos; at = difference.find("\n  ", at + 1))
      ids += difference.substr(at + 3, 5) + " ";
    return ids;
  }

  // A smaller program with the same kind of disagreement, within a bounded
  // number of runs.
  StProgram Shrink(StProgram p, std::string& difference, int budget) {
    const std::string kind = Kind(difference);
    int runs = 0;
    bool progress = true;
    while (progress && runs < budget) {
      progress = false;
      const StBlock current = p.body;
      Smaller(current, [&](StBlock candidate) {
        if (progress || runs >= budget || JumpsOutsideLoops(candidate, false)) return;
        StProgram smaller = p;
        smaller.body = std::move(candidate);
        if (!HasAnswer(stdiff::Evaluate(smaller, kCycles))) return;
        ++runs;
        std::string d = Alone(smaller);
        if (d.empty() || Kind(d) != kind) return;
        p = std::move(smaller);
        difference = std::move(d);
        progress = true;
      });
    }
    // Then the declarations the smaller body left behind, when the
    // disagreement stays without them.
    if (runs < budget) {
      StProgram lean = WithoutUnused(p);
      if (HasAnswer(stdiff::Evaluate(lean, kCycles)))
        if (std::string d = Alone(lean); !d.empty() && Kind(d) == kind) {
          p = std::move(lean);
          difference = std::move(d);
        }
    }
    return p;
  }

  // Compares the seeds [first, first + count); every disagreement fails the
  // test with its shrunk program.
  void CheckSeeds(std::uint64_t first, std::uint64_t count) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t images = 0;
    std::size_t disagreements = 0, faults = 0, refusals = 0, wrongArguments = 0, wholeCalls = 0, inOutCalls = 0,
                blockCalls = 0, convertedArguments = 0, elementInOuts = 0, wrapped = 0, placedLiterals = 0,
                mixedReals = 0, realScales = 0, extendedCalls = 0, pairs = 0, signedUnsigned = 0, loopPairs = 0,
                shifted = 0, between = 0, typeRefusals = 0;
    for (std::uint64_t batchStart = first; batchStart < first + count; batchStart += kBatch) {
      const std::uint64_t n = std::min<std::uint64_t>(kBatch, first + count - batchStart);
      std::vector<Trial> trials;
      std::vector<hostrun::Program> programs;
      std::vector<std::vector<std::pair<int, int>>> lines;
      for (std::uint64_t s = batchStart; s < batchStart + n; ++s) {
        trials.push_back(Make(s));
        lines.emplace_back();
        programs.push_back(ForHost(trials.back().program, "P" + std::to_string(programs.size()), &lines.back()));
      }
      hostrun::RunOptions options;
      options.addItems = hostrun::AddSelection;
      options.cycles = kCycles;
      const auto outcomes = this->Run(programs, options);
      const std::vector<std::string> c = this->generated;
      if constexpr (kOnDevice) images += this->builds;
      for (std::size_t i = 0; i < trials.size(); ++i) {
        const WholeValueCalls calls = CountWholeValueCalls(trials[i].program);
        wholeCalls += calls.any ? 1 : 0;
        inOutCalls += calls.inOut ? 1 : 0;
        blockCalls += calls.block ? 1 : 0;
        convertedArguments += calls.converted ? 1 : 0;
        elementInOuts += calls.element ? 1 : 0;
        mixedReals += calls.mixedReal ? 1 : 0;
        realScales += calls.realScale ? 1 : 0;
        extendedCalls += calls.extended ? 1 : 0;
        pairs += calls.pairs ? 1 : 0;
        signedUnsigned += calls.signedUnsigned ? 1 : 0;
        loopPairs += calls.loopPairs ? 1 : 0;
        shifted += calls.shifted ? 1 : 0;
        between += calls.between ? 1 : 0;
        const auto& refusedBy = trials[i].reference.refusals;
        if (std::find(refusedBy.begin(), refusedBy.end(), 38413) != refusedBy.end()) ++refusals;
        if (std::find(refusedBy.begin(), refusedBy.end(), 38430) != refusedBy.end()) ++wrongArguments;
        if (std::find(refusedBy.begin(), refusedBy.end(), 38471) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 38473) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 42010) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 38415) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 38412) != refusedBy.end())
          ++placedLiterals;
        if (std::find(refusedBy.begin(), refusedBy.end(), 38543) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 41000) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 38473) != refusedBy.end() ||
            std::find(refusedBy.begin(), refusedBy.end(), 42010) != refusedBy.end())
          ++typeRefusals;
        if (trials[i].reference.faulted) ++faults;
        if (trials[i].reference.readsWrapped) ++wrapped;
        std::string difference = Difference(trials[i].program, trials[i].reference, outcomes[i], c[i], lines[i]);
        if (difference.empty()) continue;
        // The first few are shrunk; each shrinking run compiles the program
        // again, on the device a build of its own.
        const StProgram small =
            Shrink(trials[i].program, difference, disagreements < (kOnDevice ? 1 : 3) ? (kOnDevice ? 60 : 200) : 0);
        ++disagreements;
        ADD_FAILURE() << "seed " << trials[i].seed << " disagrees with the reference. Smallest program found:\n"
                      << stdiff::PrintDeclarations(small) << stdiff::PrintBody(small) << difference;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string reasons;
    for (const auto& [why, n] : setAside) reasons += "\n  " + std::to_string(n) + " x " + why;
    if (kOnDevice) std::printf("on the device: %zu images built\n", images);
    std::printf("seeds %llu..%llu: %zu disagreements in %.1f s (%zu stopped by a subscript fault, %zu refused for a "
                "literal one, %zu for an argument its parameter cannot take, %zu for a literal or a call its place cannot take; %zu call a function over a whole array, "
                "structure or enumerated value, %zu through an in-out, %zu call a block, %zu give an input a value of "
                "another type, %zu give an in-out an element or a member; %zu read an integer result wrapped to its "
                "type; %zu put a real literal beside an integer, %zu scale a duration by a real, %zu call an extensible "
                "function with more inputs than declared; %zu meet two integer types or bit-string widths in an operation, "
                "comparison or call, %zu of them a signed and an unsigned one, %zu give a FOR loop a bound or step of "
                "another type, %zu move a time of day or date and time by a duration, %zu take a difference of two dates "
                "or times of day, %zu are refused for operands no type or function takes together); variants set aside:%s\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                disagreements, seconds, faults, refusals, wrongArguments, placedLiterals, wholeCalls, inOutCalls, blockCalls,
                convertedArguments, elementInOuts, wrapped, mixedReals, realScales, extendedCalls, pairs, signedUnsigned,
                loopPairs, shifted, between, typeRefusals, reasons.c_str());
  }

  stdiff::Features features;
  std::map<std::string, std::size_t> setAside;  // by reason
};

class StDifferential : public Differential<hostrun::HostRunTest> {};
class StDifferentialOnDevice : public Differential<hostrun::DeviceRunTest> {};

// The fixed seeds in two halves, each well within its time on a loaded machine.
TEST_F(StDifferential, FixedSeedsAgreeWithTheReference) { CheckSeeds(1, 150); }
TEST_F(StDifferential, LaterFixedSeedsAgreeWithTheReference) { CheckSeeds(151, 150); }

TEST_F(StDifferential, SeedRangeFromTheEnvironment) {
  const char* range = std::getenv("ORV_ST_DIFF_SEEDS");
  if (!range) GTEST_SKIP() << "ORV_ST_DIFF_SEEDS=first:count selects the seeds";
  unsigned long long first = 0, count = 0;
  ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << range;
  CheckSeeds(first, count);
}

// The fixed seeds in two halves, each well within its time on a loaded machine.
TEST_F(StDifferentialOnDevice, FixedSeedsAgreeWithTheReference) { CheckSeeds(1, 150); }
TEST_F(StDifferentialOnDevice, LaterFixedSeedsAgreeWithTheReference) { CheckSeeds(151, 150); }
// A seed whose program ends on a call lending a VAR_TEMP to a program's
// instance: the instance kept the temporary's address past the call, and gcc
// refused the C.
TEST_F(StDifferentialOnDevice, ASeedLendingATemporaryToAnInstanceBuilds) { CheckSeeds(720173, 1); }

TEST_F(StDifferentialOnDevice, SeedRangeFromTheEnvironment) {
  const char* range = std::getenv("ORV_ST_DIFF_DEVICE_SEEDS");
  if (!range) GTEST_SKIP() << "ORV_ST_DIFF_DEVICE_SEEDS=first:count selects the seeds";
  unsigned long long first = 0, count = 0;
  ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << range;
  CheckSeeds(first, count);
}

// Whether an expression of the block, however deep, is `wanted`.
bool FoundIn(const StBlock& block, const std::function<bool(const stdiff::Expr&)>& wanted) {
  std::function<bool(const stdiff::ExprP&)> expr = [&](const stdiff::ExprP& e) {
    if (!e) return false;
    if (wanted(*e)) return true;
    if (expr(e->a) || expr(e->b)) return true;
    return std::any_of(e->args.begin(), e->args.end(), expr);
  };
  for (const stdiff::Stmt& s : block) {
    for (const stdiff::ExprP& e : {s.index, s.value, s.memberIndex, s.selector, s.from, s.to, s.by})
      if (expr(e)) return true;
    if (std::any_of(s.conditions.begin(), s.conditions.end(), expr) || std::any_of(s.args.begin(), s.args.end(), expr))
      return true;
    for (const StBlock& inner : s.blocks)
      if (FoundIn(inner, wanted)) return true;
  }
  return false;
}

}  // namespace

// Every derivation a project's data type may have is written by the random
// programs, or named here with why not, so that a kind added later fails
// until the generator writes it; and the fixed seeds do write each kind of
// user type, start value and place the programs hold values of them in.
TEST(StRandomPrograms, WriteEveryDerivationOfAUserType) {
  const std::vector<int> written = stdiff::GeneratedDerivations();
  for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d)
    EXPECT_TRUE(std::count(written.begin(), written.end(), d) != 0) << "derivation " << d;

  std::set<std::string> seen;
  const stdiff::Features features;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const StProgram p = stdiff::GenerateProgram(seed, features);
    for (const stdiff::UserType& t : p.userTypes)
      seen.insert(std::string(t.derivation == 1 ? "subrange" : t.over >= 0 ? "direct over a subrange" : "direct") +
                  (t.hasStart ? " with a start value" : " without one"));
    for (const stdiff::ArrayType& a : p.arrayTypes)
      seen.insert(std::string("named array of ") +
                  (a.userType >= 0 ? "a user type" : a.structure >= 0 ? "a structure" : a.inner >= 0 ? "a named array" : a.hasStart ? "an elementary type with a start value" : "an elementary type without one"));
    auto place = [&](const stdiff::Var& v, const char* where) {
      if (v.userType >= 0) seen.insert(std::string(where) + (v.ownStart ? " starting at its own value" : " starting at its type's"));
    };
    for (const stdiff::StructType& st : p.structs)
      for (const stdiff::Var& m : st.members) {
        place(m, "member");
        if (m.arrayType >= 0) seen.insert("named array member");
      }
    for (const stdiff::Function& f : p.functions)
      for (std::size_t i = 0; i < f.vars.size(); ++i)
        for (const char* kind : {"", "named array "})
          if (kind[0] ? f.vars[i].arrayType >= 0 : f.vars[i].userType >= 0) {
            const std::uint8_t scope = stdiff::SectionOf(&f, f.vars[i], i).scope;
            seen.insert(std::string(kind) + (f.block ? "block " : "function ") +
                        (scope == 0x1 ? "input" : scope == 0x2 ? "output" : scope == 0x4 ? "in-out" : scope == 0x20 ? "temporary" : "local"));
          }
    if (FoundIn(p.body, [&](const stdiff::Expr& e) {
          if (e.kind != stdiff::Expr::Call) return false;
          const stdiff::Function& f = p.functions[static_cast<std::size_t>(e.var)];
          return std::any_of(f.vars.begin() + 1, f.vars.begin() + 1 + f.inputs, [](const stdiff::Var& v) { return !v.inOut && v.userType >= 0; });
        }))
      seen.insert("call giving a function input");
    for (const stdiff::Var& v : p.vars) {
      place(v, v.isArray ? "array" : "variable");
      if (v.arrayType >= 0) seen.insert("named array variable");
    }
  }
  for (const char* kind : {"subrange with a start value", "subrange without one", "direct with a start value",
                           "direct without one", "direct over a subrange with a start value", "direct over a subrange without one",
                           "member starting at its own value", "member starting at its type's", "array starting at its own value",
                           "array starting at its type's", "variable starting at its own value", "variable starting at its type's",
                           "block input", "function input", "call giving a function input", "block local", "function local", "block output", "block in-out",
                           "block temporary", "function temporary", "named array of a user type",
                           "named array of a structure", "named array of a named array", "named array of an elementary type with a start value",
                           "named array of an elementary type without one", "named array member", "named array variable",
                           "named array block input", "named array block in-out", "named array block local", "named array function input",
                           "named array function local"})
    EXPECT_TRUE(seen.count(kind)) << kind;
}

// Every section a POU's variable list can declare in (each class of the
// list, and VAR RETAIN) in each kind of POU is one the random programs
// declare in, or is named here with why not, so that a class added later
// fails until the generator writes it; and the fixed seeds declare in each,
// with and without a start value where a start value can be read.
TEST(StRandomPrograms, DeclareInEverySectionOfAPou) {
  struct Apart {
    char pou;
    std::uint8_t scope;
    bool retain;
    const char* why;
  };
  constexpr std::uint8_t kInput = 0x1, kOutput = 0x2, kInOut = 0x4, kExternal = 0x8, kLocal = 0x10;
  const std::vector<Apart> apart = {
      {'P', kInput, false, "a program's inputs are given by no call: its task starts it"},
      {'P', kOutput, false, "a program's outputs are read by no caller: its task starts it"},
      {'P', kInOut, false, "a program's in-outs are bound by no call: its task starts it"},
      {'F', kOutput, false, "the build refuses a FUNCTION's VAR_OUTPUT (38431), which a call's => would read"},
      {'B', kExternal, false, "an external names a global list's variable: the programs' globals are the program's own"},
      {'F', kExternal, false, "an external names a global list's variable: the programs' globals are the program's own"},
      {'F', kLocal, true, "a function keeps nothing between its calls"},
  };
  // Where a start value is never read: an in-out is its argument's
  // variable, a function's input is given by every call, an external's is
  // its global's.
  const std::set<std::pair<char, std::uint8_t>> noStart = {{'B', kInOut}, {'F', kInOut}, {'F', kInput}, {'P', kExternal}};
  auto key = [](char pou, std::uint8_t scope, bool retain) {
    return std::string(1, pou) + "/" + std::to_string(scope) + (retain ? " RETAIN" : "");
  };
  std::set<std::string> generated;
  for (const stdiff::Section& s : stdiff::GeneratedSections()) generated.insert(key(s.pou, s.scope, s.retain));
  std::set<std::string> aside;
  for (const Apart& a : apart) aside.insert(key(a.pou, a.scope, a.retain));

  std::vector<std::uint8_t> scopes;
  for (int i = 0; i < vargrid::ClassCount(vargrid::Kind::Local); ++i) {
    const std::uint8_t scope = vargrid::ParseClassText(GetMessageText(vargrid::ClassCaptionId(vargrid::Kind::Local, i), 1));
    ASSERT_NE(scope, 0) << "class " << i;
    scopes.push_back(scope);
  }
  for (const char pou : {'P', 'B', 'F'})
    for (const std::uint8_t scope : scopes)
      for (const bool retain : {false, true}) {
        const std::string k = key(pou, scope, retain);
        // RETAIN is a choice of VAR's: any other section's is its own refusal or none.
        if (retain && scope != kLocal) continue;
        EXPECT_NE(generated.count(k), aside.count(k)) << k << (generated.count(k) ? " is written and set apart" : " has no row");
      }

  std::set<std::string> seen;
  const stdiff::Features features;
  auto note = [&](const stdiff::Function* f, const stdiff::Var& v, std::size_t position) {
    const stdiff::Section s = stdiff::SectionOf(f, v, position);
    seen.insert(key(s.pou, s.scope, s.retain) + (stdiff::DeclaresStart(f, v, position) ? " with" : " without"));
  };
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const StProgram p = stdiff::GenerateProgram(seed, features);
    for (const stdiff::Function& f : p.functions)
      for (std::size_t i = f.block ? 0 : 1; i < f.vars.size(); ++i) note(&f, f.vars[i], i);
    for (const stdiff::Var& v : p.vars) note(nullptr, v, 0);
  }
  for (const stdiff::Section& s : stdiff::GeneratedSections())
    for (const bool start : {true, false}) {
      if (start && noStart.count({s.pou, s.scope})) continue;
      const std::string k = key(s.pou, s.scope, s.retain) + (start ? " with" : " without");
      EXPECT_TRUE(seen.count(k)) << k;
    }
}

namespace {

// The items a library may hold, as the item rules list them: what the
// library and the folders it may hold hold, a folder being an item that
// holds others but no variable list (which makes a POU of an item).
std::set<int> LibraryItemTypes() {
  constexpr int kLibraryType = 11100, kVariableList = 10320;
  const auto holds = [](int parent, auto which) {
    return std::any_of(ItemRuleTable().begin(), ItemRuleTable().end(),
                       [&](const ItemRuleRow& r) { return r.Parent == parent && r.Child != parent && which(r.Child); });
  };
  std::set<int> folders, items;
  std::vector<int> open = {kLibraryType};
  while (!open.empty()) {
    const int parent = open.back();
    open.pop_back();
    for (const ItemRuleRow& rule : ItemRuleTable()) {
      if (rule.Parent != parent || rule.Child == parent) continue;
      const bool folder = holds(rule.Child, [](int) { return true; }) &&
                          !holds(rule.Child, [&](int child) { return child == kVariableList; });
      if (!folder) items.insert(rule.Child);
      else if (folders.insert(rule.Child).second) open.push_back(rule.Child);
    }
  }
  return items;
}

}  // namespace

// Every kind of item a library may hold is written into the random programs'
// libraries, or named here with why not, so that a kind added later fails
// until the generator writes it; and the fixed seeds write each of them
// beside a project item of its name, the library's bodies calling its own
// items bare and the program calling them by the namespace, and globals of
// each kind of user type.
TEST(StRandomPrograms, WriteEveryKindOfItemALibraryHolds) {
  constexpr int kDataTypeItem = 10410;
  const std::vector<int> pous = stdiff::GeneratedLibraryPous(), derivations = stdiff::GeneratedLibraryDerivations();
  for (const int item : LibraryItemTypes()) {
    if (item != kDataTypeItem) {
      EXPECT_TRUE(std::count(pous.begin(), pous.end(), item) != 0) << "item type " << item;
      continue;
    }
    for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d)
      EXPECT_TRUE(std::count(derivations.begin(), derivations.end(), d) != 0) << "derivation " << d;
  }

  std::set<std::string> seen;
  const stdiff::Features features;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const StProgram p = stdiff::GenerateProgram(seed, features);
    // A library's item beside the project's of its name and kind.
    auto kind = [&](const char* what, int library, const std::string& name, auto sameKindNamed) {
      if (library < 0) return;
      seen.insert(std::string("library ") + what);
      if (sameKindNamed(name)) seen.insert(std::string("library ") + what + " named as the project's");
    };
    for (const stdiff::EnumType& e : p.enums)
      kind("enumeration", e.library, e.name, [&](const std::string& n) {
        return std::any_of(p.enums.begin(), p.enums.end(), [&](const stdiff::EnumType& o) { return o.library < 0 && o.name == n; });
      });
    for (const stdiff::Function& f : p.functions)
      for (const stdiff::Var& v : f.vars)
        if (f.library >= 0 && stdiff::IsEnumCode(v.type) && p.enums[static_cast<std::size_t>(v.type - stdiff::kEnumTypeBase)].library == f.library)
          seen.insert("library body over its own enumeration");
    for (const stdiff::StructType& st : p.structs)
      for (const stdiff::Var& m : st.members)
        if (st.library >= 0 && stdiff::IsEnumCode(m.type)) seen.insert("library structure of its own enumeration");
    for (const stdiff::UserType& t : p.userTypes)
      kind(t.derivation == 1 ? "subrange" : "direct type", t.library, t.name, [&](const std::string& n) {
        return std::any_of(p.userTypes.begin(), p.userTypes.end(), [&](const stdiff::UserType& o) { return o.library < 0 && o.name == n; });
      });
    for (const stdiff::StructType& st : p.structs)
      kind("structure", st.library, st.name, [&](const std::string& n) {
        return std::any_of(p.structs.begin(), p.structs.end(), [&](const stdiff::StructType& o) { return o.library < 0 && o.name == n; });
      });
    for (const stdiff::ArrayType& a : p.arrayTypes)
      kind("array type", a.library, a.name, [&](const std::string& n) {
        return std::any_of(p.arrayTypes.begin(), p.arrayTypes.end(), [&](const stdiff::ArrayType& o) { return o.library < 0 && o.name == n; });
      });
    for (const stdiff::Function& f : p.functions) {
      kind(f.block ? "FUNCTION_BLOCK" : "FUNCTION", f.library, f.name, [&](const std::string& n) {
        return std::any_of(p.functions.begin(), p.functions.end(), [&](const stdiff::Function& o) { return o.library < 0 && o.name == n; });
      });
      if (f.library >= 0 && FoundIn(f.body, [&](const stdiff::Expr& e) {
            return e.kind == stdiff::Expr::Call && p.functions[static_cast<std::size_t>(e.var)].library == f.library;
          }))
        seen.insert("library body calling its own FUNCTION");
    }
    if (FoundIn(p.body, [&](const stdiff::Expr& e) {
          return e.kind == stdiff::Expr::Call && p.functions[static_cast<std::size_t>(e.var)].library >= 0;
        }))
      seen.insert("program calling a library's FUNCTION");
    if (FoundIn(p.body, [&](const stdiff::Expr& e) {
          return e.kind == stdiff::Expr::Literal && stdiff::IsEnumCode(e.type) &&
                 p.enums[static_cast<std::size_t>(e.type - stdiff::kEnumTypeBase)].library >= 0;
        }))
      seen.insert("program reading a library's enumerated value");
    const auto libraryEnum = [&](int type) {
      return stdiff::IsEnumCode(type) && p.enums[static_cast<std::size_t>(type - stdiff::kEnumTypeBase)].library >= 0;
    };
    if (FoundIn(p.body, [&](const stdiff::Expr& e) { return e.kind == stdiff::Expr::Literal && e.qualified && libraryEnum(e.type); }))
      seen.insert("program reading a library's value by its namespace and type");
    // The program's CASE labels over a library's enumeration, either form.
    std::function<void(const StBlock&)> cases = [&](const StBlock& block) {
      for (const stdiff::Stmt& s : block) {
        if (s.kind == stdiff::Stmt::Case && s.selector && libraryEnum(s.selector->type))
          for (const auto& arm : s.labels)
            for (const stdiff::CaseLabel& l : arm)
              if (l.refusedText.empty()) seen.insert(l.qualified ? "CASE label by namespace and type" : "CASE label by namespace");
        for (const StBlock& inner : s.blocks) cases(inner);
      }
    };
    cases(p.body);
    // Start values outside the library naming a library's value by its namespace.
    const auto startForm = [&](const std::string& text) {
      if (text.find('.') == std::string::npos) return;
      seen.insert(text.find('#') == std::string::npos ? "start value by namespace" : "start value by namespace and type");
    };
    for (const stdiff::StructType& st : p.structs)
      for (const stdiff::Var& m : st.members)
        if (st.library < 0 && libraryEnum(m.type) && stdiff::HasMemberStart(m)) startForm(stdiff::MemberInitialText(p, m, "", st.library));
    for (const stdiff::Var& v : p.vars)
      if (v.global && libraryEnum(v.type))
        for (std::size_t i = 0; i < v.initial.size(); ++i)
          startForm(stdiff::EnumStartText(p, v.type - stdiff::kEnumTypeBase, static_cast<std::size_t>(v.initial[i]), "", -1,
                                          i + v.name.size()));
    for (const stdiff::Var& v : p.vars) {
      if (v.block >= 0 && p.functions[static_cast<std::size_t>(v.block)].library >= 0) seen.insert("program instance of a library's block");
      if (!v.global) continue;
      if (v.arrayType >= 0) seen.insert("global of a named array type");
      if (stdiff::IsEnumCode(v.type)) seen.insert(v.isArray ? "global array of an enumeration" : "global enumeration");
      if (stdiff::IsEnumCode(v.type) && p.enums[static_cast<std::size_t>(v.type - stdiff::kEnumTypeBase)].library >= 0)
        seen.insert("global of a library's enumeration");
      if (v.structure >= 0) seen.insert(v.isArray ? "global array of a structure" : "global structure");
      if (v.userType < 0) continue;
      const stdiff::UserType& t = p.userTypes[static_cast<std::size_t>(v.userType)];
      seen.insert(std::string("global ") + (v.isArray ? "array of a " : "") + (t.derivation == 1 ? "subrange" : "direct type"));
      seen.insert(std::string("global starting at ") +
                  (v.ownStart ? "its own value" : t.hasStart ? "its type's" : t.bounded ? "its bounds' lower" : "zero"));
      if (t.library >= 0) seen.insert("global of a library's type");
    }
  }
  for (const char* kind :
       {"library subrange", "library direct type", "library structure", "library FUNCTION", "library FUNCTION_BLOCK",
        "library subrange named as the project's", "library direct type named as the project's",
        "library structure named as the project's", "library FUNCTION named as the project's", "library array type",
        "library array type named as the project's", "global of a named array type",
        "library FUNCTION_BLOCK named as the project's", "library body calling its own FUNCTION",
        "program calling a library's FUNCTION", "program instance of a library's block", "global subrange",
        "global direct type", "global structure", "global array of a subrange", "global array of a direct type",
        "global array of a structure", "global enumeration", "global array of an enumeration", "global starting at its own value", "global starting at its type's",
        "global starting at its bounds' lower", "global starting at zero", "global of a library's type",
        "library enumeration", "library enumeration named as the project's", "library body over its own enumeration",
        "library structure of its own enumeration", "global of a library's enumeration", "program reading a library's enumerated value",
        "program reading a library's value by its namespace and type", "CASE label by namespace and type", "CASE label by namespace",
        "start value by namespace", "start value by namespace and type"})
    EXPECT_TRUE(seen.count(kind)) << kind;
}
