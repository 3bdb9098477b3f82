#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// Asks the user where to save a file: the platform's save dialog, opened with a suggested file
// name. Completes with the path the user confirmed, or nothing when they cancelled. The path is
// the user's own choice: callers write exactly there and nowhere else.
// With a `suffix` ("zip"), the path ends in "." and the suffix, in any case: a name typed without
// it gets it, and when a file of that final name is there, the user was asked before it is
// replaced, under that name.
class SaveFileDialog
{
public:
    virtual ~SaveFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString suffix = {}) = 0;
};

// Answers every question with `answer` (nothing: the user cancels) and keeps the suggested names
// it was asked with, in order.
class RecordingSaveFileDialog : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString suffix = {}) override
    {
        suggestedNames.append(suggestedName);
        suffixes.append(suffix);
        co_return answer;
    }

    std::optional<QString> answer;
    QList<QString> suggestedNames;
    QList<QString> suffixes;
};
