#pragma once
// FnRef: a non-owning reference to a callable, cheaper than std::function and
// free of allocations. The callable must outlive the call it is passed to.

#include <memory>
#include <type_traits>
#include <utility>

namespace ferrovanta {

template <class Sig>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
    FnRef(F&& f)  // NOLINT: implicit on purpose, lambdas are passed directly
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}

    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
    void* obj_;
    R (*call_)(void*, A...);
};

}  // namespace ferrovanta
