// A visitor made of several lambdas, for std::visit over the tagged unions.
#pragma once

namespace hm::core {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace hm::core
