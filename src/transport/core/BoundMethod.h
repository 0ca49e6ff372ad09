// A bound method: an object and one of its methods, stored and passed together
// as one trivially copyable value (it travels inside request messages).
#pragma once

template <class Sig>
struct TBoundMethod;

template <class R, class... A>
struct TBoundMethod<R(A...)> {
  void* object = nullptr;
  R (*thunk)(void* object, A... args) = nullptr;

  explicit operator bool() const { return thunk != nullptr; }
  R operator()(A... args) const { return thunk(object, args...); }
  bool operator==(const TBoundMethod& o) const { return object == o.object && thunk == o.thunk; }

  template <auto Method, class C>
  static TBoundMethod Bind(C* obj) {
    TBoundMethod m;
    m.object = obj;
    m.thunk = [](void* o, A... args) -> R { return (static_cast<C*>(o)->*Method)(args...); };
    return m;
  }
  // A free function taking the object as its first argument.
  static TBoundMethod Function(R (*fn)(void*, A...), void* obj) {
    TBoundMethod m;
    m.object = obj;
    m.thunk = fn;
    return m;
  }
};
