# The parser's skeleton: bison's own lalr1.cc, with changes to how it keeps
# its stack and a faster loop for the error-free part of a parse. Its
# tables, error recovery and locations are lalr1.cc's unchanged.
#
# Values: lalr1.cc's variant moves, copies and destroys a value through a
# switch over the symbol's kind, once per shift, reduction and stack move.
# Every value of this grammar is a pointer or a text view: trivially
# copyable and destructible, all in the variant's one buffer. So a move here
# copies the buffer's bytes whatever the symbol, and destroying is nothing.
#
# Stack: lalr1.cc's stack pushes by appending a default symbol to a vector
# and moving into it, and pops one destructor call at a time. Here the
# vector is only storage that grows by doubling; a count marks the top, so a
# reduction pops by lowering the count (a symbol's destructor has nothing to
# release, see above) and a push moves into a slot already there.

m4_define([b4_orv_symbol_variant],
[m4_case([$3],
         [template destroy], [],
         [[template destroy]], [],
         [emplace], [$2.template emplace< stparser::FlatValue > ();],
         [stparser::CopyFlatValue ($2, m4_shift3($@));])])

m4_define([b4_orv_stack_define],
[[    /// A stack with random access from its top.
    template <typename T, typename S = std::vector<T> >
    class stack
    {
    public:
      // Hide our reversed order.
      typedef typename S::iterator iterator;
      typedef typename S::const_iterator const_iterator;
      typedef typename S::size_type size_type;
      typedef typename std::ptrdiff_t index_type;

      stack (size_type n = 200) YY_NOEXCEPT
        : seq_ (n < 16 ? 16 : n)
        , top_ (0)
      {}

      stack (const stack&) = delete;
      stack& operator= (const stack&) = delete;

      /// Index 0 returns the topmost element.
      const T&
      operator[] (index_type i) const
      {
        return seq_[size_type (top_ - 1 - i)];
      }

      T&
      operator[] (index_type i)
      {
        return seq_[size_type (top_ - 1 - i)];
      }

      void
      push (YY_MOVE_REF (T) t)
      {
        if (size_type (top_) == seq_.size ())
          seq_.resize (2 * seq_.size ());
        seq_[size_type (top_)].move (t);
        ++top_;
      }

      void
      pop (std::ptrdiff_t n = 1) YY_NOEXCEPT
      {
        top_ -= n;
      }

      void
      clear () YY_NOEXCEPT
      {
        top_ = 0;
      }

      index_type
      size () const YY_NOEXCEPT
      {
        return top_;
      }

      const_iterator
      begin () const YY_NOEXCEPT
      {
        return seq_.begin ();
      }

      const_iterator
      end () const YY_NOEXCEPT
      {
        return seq_.begin () + top_;
      }

      /// The engine's own walk: the top slot as a pointer, the last slot
      /// there is room for, and the count set again from a top pointer.
      T*
      top_slot () YY_NOEXCEPT
      {
        return seq_.data () + top_ - 1;
      }

      T*
      last_slot () YY_NOEXCEPT
      {
        return seq_.data () + seq_.size () - 1;
      }

      void
      set_top (T* top) YY_NOEXCEPT
      {
        top_ = top - seq_.data () + 1;
      }

      /// Doubles the storage under a full stack; the new top pointer.
      T*
      grow (T* top)
      {
        set_top (top);
        seq_.resize (2 * seq_.size ());
        return top_slot ();
      }

      /// Present a slice of the top of a stack.
      class slice
      {
      public:
        slice (const stack& stack, index_type range) YY_NOEXCEPT
          : stack_ (stack)
          , range_ (range)
        {}

        const T&
        operator[] (index_type i) const
        {
          return stack_[range_ - i];
        }

      private:
        const stack& stack_;
        index_type range_;
      };

    private:
      S seq_;
      index_type top_;
    };
]])

# The loop's own names for $$ and $N (lalr1.cc's are yylhs and yystack_).
m4_define([b4_orv_lhs_value], [b4_symbol_value([yyval], [$1], [$2])])
m4_define([b4_orv_rhs_data], [yytop@{-(b4_subtract($@))@}])

# Rules whose action only passes their one symbol's value on ($$ = $1 of
# the same type): their result is that symbol with another state, location
# and value unchanged, so the loop only changes the state. Found by
# expanding each action with probes for $$ and $N and comparing the text.
m4_define([b4_orv_probe_lhs], [LHS<b4_symbol([$1], [type])>])
m4_define([b4_orv_probe_rhs], [RHS$1.$2<b4_symbol([$3], [type])>])
m4_define([b4_orv_probe_case],
[m4_bmatch(m4_normalize($2), [^{ LHS<\(.+\)> = RHS1\.1<\1>; }$],
           [[        yyt->rule_passes_on@{$1@} = true;
]])])

# Engine: lalr1.cc's loop goes through the stack object for every look at
# the top, moves each token twice on its way onto the stack and builds a
# stack symbol for every reduction; that was most of a parse's time. While
# no syntax error has come up, the loop below runs instead: it walks the same
# stack through a top pointer, keeps the top state and a reduction's value and
# location in locals, and reads the lookahead straight into its place. It
# takes lalr1.cc's decisions from lalr1.cc's tables in lalr1.cc's order (a
# token is read only when the state needs one, as the scanner's comments and
# errors depend on that order). At the first error it leaves the stack and
# the lookahead as lalr1.cc's loop would hold them at that point and hands
# over to it, so reports and recovery are lalr1.cc's own. It stands in the
# place of the user's initial action, which this grammar has none of.
m4_define([b4_initial_action],
[[    // lalr1.cc's decisions, unpacked once into tables read with one index
    // each: what a state does on each token (shift to a state above 0,
    // reduce by a rule as its negation, 0 for an error), what a state that
    // reads no token does, where each state goes on each nonterminal, and
    // each rule's length (also as the bytes of its stack slots), left side
    // and whether it passes its one symbol on: one array each, so that a
    // field is one load at the rule's index.
    struct yyorv_tables
    {
      short action@{]b4_states_number[@}@{YYNTOKENS@};
      // 1: the state reads a token first; else its action without one.
      short tokenless@{]b4_states_number[@};
      state_type go@{]b4_states_number[@}@{]b4_nterms_number[@};
      unsigned short rule_bytes@{]b4_rules_number[ + 1@};
      unsigned char rule_length@{]b4_rules_number[ + 1@};
      unsigned char rule_nonterminal@{]b4_rules_number[ + 1@};
      bool rule_passes_on@{]b4_rules_number[ + 1@};
    };
    static const yyorv_tables* const yyorv_once = []
      {
        yyorv_tables* yyt = new yyorv_tables;
        for (int yys = 0; yys < ]b4_states_number[; ++yys)
          {
            const int yyp = yypact_[yys];
            const int yydef = -int (yydefact_[yys]);
            yyt->tokenless[yys] = short (yy_pact_value_is_default_ (yyp) ? yydef : 1);
            for (int yyk = 0; yyk < YYNTOKENS; ++yyk)
              {
                const int yyi = yyp + yyk;
                int yyact = yydef;
                if (yyk == ]b4_symbol(error, kind)[)
                  yyact = 0;
                else if (0 <= yyi && yyi <= yylast_ && yycheck_[yyi] == yyk)
                  yyact = yy_table_value_is_error_ (yytable_[yyi]) ? 0 : yytable_[yyi];
                yyt->action[yys][yyk] = short (yyact);
              }
            for (int yyn = 0; yyn < ]b4_nterms_number[; ++yyn)
              yyt->go[yys][yyn] = yy_lr_goto_state_ (state_type (yys), YYNTOKENS + yyn);
          }
        for (int yyr = 0; yyr <= ]b4_rules_number[; ++yyr)
          {
            yyt->rule_bytes[yyr] = (unsigned short) (yyr2_[yyr] * sizeof (stack_symbol_type));
            yyt->rule_length[yyr] = (unsigned char) (yyr2_[yyr]);
            yyt->rule_nonterminal[yyr] = (unsigned char) (yyr1_[yyr] - YYNTOKENS);
            yyt->rule_passes_on[yyr] = false;
          }
]m4_pushdef([b4_case], m4_defn([b4_orv_probe_case]))dnl
m4_pushdef([b4_syncline], [])dnl
m4_pushdef([b4_lhs_value], m4_defn([b4_orv_probe_lhs]))dnl
m4_pushdef([b4_rhs_value], m4_defn([b4_orv_probe_rhs]))dnl
m4_pushdef([b4_lhs_location], [LOC])dnl
m4_pushdef([b4_rhs_location], [LOC])dnl
b4_actions[]dnl
m4_popdef([b4_rhs_location])dnl
m4_popdef([b4_lhs_location])dnl
m4_popdef([b4_rhs_value])dnl
m4_popdef([b4_lhs_value])dnl
m4_popdef([b4_syncline])dnl
m4_popdef([b4_case])[        return yyt;
      } ();

    yystack_.clear ();
    yypush_ (YY_NULLPTR, 0, YY_MOVE (yyla));
    {
      // The slot above the top is always there: a push never checks first.
      stack_symbol_type* yytop = yystack_.top_slot ();
      stack_symbol_type* yylast = yystack_.last_slot ();
      // A local copy stays in a register across the actions' calls, which
      // the static would be read again after.
      const yyorv_tables* const yyorv = yyorv_once;
      // So is the driver the actions and the scanner reach, which would
      // otherwise be read again through this after every call.
      ParserDriver& driver = this->driver;
      int yystate = 0;
      for (;;)
        {
          int yyact = yyorv->tokenless[yystate];
          if (yyact == 1)
            {
              if (yyla.empty ())
                ::new (static_cast<void*> (&yyla)) symbol_type (]b4_yylex[);
              yyact = yyorv->action[yystate][yyla.kind ()];
              if (0 < yyact)
                {
                  ++yytop;
                  yytop->state = state_type (yyact);
                  stparser::CopyFlatValue (yytop->value, yyla.value);
                  yytop->location = yyla.location;
                  yyla.clear ();
                  yystate = yyact;
                  // Only a shift (of the end) enters the final state.
                  if (yystate == yyfinal_)
                    {
                      yystack_.set_top (yytop);
                      YYACCEPT;
                    }
                  if (yytop == yylast)
                    {
                      yytop = yystack_.grow (yytop);
                      yylast = yystack_.last_slot ();
                    }
                  continue;
                }
            }
          if (yyact == 0)
            break;

          // The result takes the slot of the first symbol it replaces (the
          // one above the top for an empty rule), whose location already
          // begins where the result's does.
          const int yyrule = -yyact;
          const int yylhs = yyorv->rule_nonterminal[yyrule];
          if (yyorv->rule_passes_on[yyrule])
            {
              yystate = yyorv->go[yytop[-1].state][yylhs];
              yytop->state = state_type (yystate);
              continue;
            }
          const int yylen = yyorv->rule_length[yyrule];
          stack_symbol_type* const yyto = reinterpret_cast<stack_symbol_type*> (
            reinterpret_cast<char*> (yytop + 1) - yyorv->rule_bytes[yyrule]);
          value_type yyval;
          location_type yyloc;
          yyloc.begin = yylen ? yyto->location.begin : yytop->location.end;
          yyloc.end = yytop->location.end;
          switch (yyrule)
            {
]m4_pushdef([b4_lhs_value], m4_defn([b4_orv_lhs_value]))dnl
m4_pushdef([b4_lhs_location], [yyloc])dnl
m4_pushdef([b4_rhs_data], m4_defn([b4_orv_rhs_data]))dnl
b4_user_actions[]dnl
m4_popdef([b4_rhs_data])dnl
m4_popdef([b4_lhs_location])dnl
m4_popdef([b4_lhs_value])[
            default:
              break;
            }
          yystate = yyorv->go[yyto[-1].state][yylhs];
          yyto->state = state_type (yystate);
          stparser::CopyFlatValue (yyto->value, yyval);
          if (yylen)
            yyto->location.end = yyloc.end;
          else
            yyto->location = yyloc;
          yytop = yyto;
          if (yytop == yylast)
            {
              yytop = yystack_.grow (yytop);
              yylast = yystack_.last_slot ();
            }
        }
      yystack_.set_top (yytop);
      goto yynewstate;
    }
]])

# lalr1.cc includes stack.hh and variant.hh itself; the overrides have to
# follow them.
m4_define([m4_include],
[m4_include_unique([$1])dnl
m4_builtin([include], [$1])dnl
m4_bmatch([$1],
          [variant\.hh$], [m4_define([b4_symbol_variant], m4_defn([b4_orv_symbol_variant]))],
          [stack\.hh$], [m4_define([b4_stack_define], m4_defn([b4_orv_stack_define]))])])

m4_include(b4_skeletonsdir/[lalr1.cc])
