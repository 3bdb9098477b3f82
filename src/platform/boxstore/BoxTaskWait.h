#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

// Waits for a store task where no event loop runs yet (command-line tools, tests), and passes on
// its result or its exception. QCoro's own waitFor loses an exception and then never returns.
namespace boxtask {

namespace detail {

template <typename T>
struct Outcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

// Parameters, not lambda captures: a coroutine lambda's captures die with the temporary lambda.
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

template <typename T>
T wait(QCoro::Task<T> task)
{
    detail::Outcome<T> outcome;
    auto driver = detail::drive(std::move(task), &outcome);
    if (!outcome.done) {
        QEventLoop loop;
        outcome.loop = &loop;
        loop.exec();
        outcome.loop = nullptr;
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace boxtask
