#pragma once

namespace quellarion {

// Overload set for std::visit over a closed variant: one lambda per kind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace quellarion
