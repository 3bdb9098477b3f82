#pragma once

#include "platform/errors/Error.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <typeinfo>

// What a finished task gave: its value, or the kind and message of the error it raised.
// QCoro 0.8's waitFor never returns when the awaited task throws, so tests await through
// `settled`, which always completes.
template<typename T>
struct AsyncOutcome
{
    std::optional<T> value;
    QString errorKind; // "IoError", "FormatError", "TooLargeError", "other"; empty on success
    QString errorMessage;
};

template<typename T>
QCoro::Task<AsyncOutcome<T>> settled(QCoro::Task<T> task)
{
    AsyncOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const IoError &error) {
        outcome.errorKind = QStringLiteral("IoError");
        outcome.errorMessage = error.message();
    } catch (const FormatError &error) {
        outcome.errorKind = QStringLiteral("FormatError");
        outcome.errorMessage = error.message();
    } catch (const TooLargeError &error) {
        outcome.errorKind = QStringLiteral("TooLargeError");
        outcome.errorMessage = error.message();
    } catch (const std::exception &error) {
        outcome.errorKind = QStringLiteral("other");
        outcome.errorMessage = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

template<typename T>
AsyncOutcome<T> waitForOutcome(QCoro::Task<T> task)
{
    return QCoro::waitFor(settled(std::move(task)));
}

// The same for tasks without a value: true when the task completed without an error.
struct Done
{
};

inline QCoro::Task<Done> completed(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return Done{};
}

inline AsyncOutcome<Done> waitForOutcome(QCoro::Task<> task)
{
    return QCoro::waitFor(settled(completed(std::move(task))));
}
