# The parser's skeleton: bison's own lalr1.cc, with two changes to how it
# keeps its stack. Its tables, engine, error recovery and locations are
# lalr1.cc's unchanged.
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

# lalr1.cc includes stack.hh and variant.hh itself; the overrides have to
# follow them.
m4_define([m4_include],
[m4_include_unique([$1])dnl
m4_builtin([include], [$1])dnl
m4_bmatch([$1],
          [variant\.hh$], [m4_define([b4_symbol_variant], m4_defn([b4_orv_symbol_variant]))],
          [stack\.hh$], [m4_define([b4_stack_define], m4_defn([b4_orv_stack_define]))])])

m4_include(b4_skeletonsdir/[lalr1.cc])
