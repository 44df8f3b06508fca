// A value that is never destroyed, for function-local statics that threads
// outliving main (a relay's connections) may still use while the process's
// statics are torn down: `static const core::Lasting<T> x{...}; x.value`.
#pragma once

#include <utility>

namespace hm::core {

template <class T>
union Lasting {
    T value;
    explicit Lasting(T v) : value(std::move(v)) {}
    ~Lasting() {}
};

}  // namespace hm::core
