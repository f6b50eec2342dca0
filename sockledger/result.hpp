// Result<T>: a value or the text of what went wrong.
//
// The decoders of the reader return a Result so that they can be tested
// without ending a process; only the named operations at the package's edge
// (hexToDec, convertIp, netstat) turn an error into the fatal report.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "sockledger/report.hpp"

namespace sockledger {

struct Error {
    std::string message;
};

template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_).message; }

private:
    std::variant<T, Error> state_;
};

// The value of `result`, or the fatal report of its error.
template <class T>
T valueOrFatal(Result<T> result) {
    if (!result.ok()) fatalReport(result.error());
    return std::move(result).value();
}

}  // namespace sockledger
