# The parser's skeleton: bison's own lalr1.cc, with one change to how it
# handles semantic values. lalr1.cc's variant moves, copies and destroys a
# value through a switch over the symbol's kind, once per shift, reduction
# and stack move. Every value of this grammar is a pointer or a text view:
# trivially copyable and destructible, all in the variant's one buffer. So a
# move here copies the buffer's bytes whatever the symbol, and destroying is
# nothing; the tables, the engine, error recovery and locations are
# lalr1.cc's unchanged.

m4_define([b4_orv_symbol_variant],
[m4_case([$3],
         [template destroy], [],
         [[template destroy]], [],
         [emplace], [$2.template emplace< stparser::FlatValue > ();],
         [stparser::CopyFlatValue ($2, m4_shift3($@));])])

# lalr1.cc includes variant.hh itself; the override has to follow it.
m4_define([m4_include],
[m4_include_unique([$1])dnl
m4_builtin([include], [$1])dnl
m4_bmatch([$1], [variant\.hh$],
          [m4_define([b4_symbol_variant], m4_defn([b4_orv_symbol_variant]))])])

m4_include(b4_skeletonsdir/[lalr1.cc])
