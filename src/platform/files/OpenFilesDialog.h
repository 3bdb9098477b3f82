#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// Asks the user which files to open: the platform's open dialog, several files at once.
// Completes with the chosen paths in the order the dialog gives them, or none when the user
// cancelled.
class OpenFilesDialog
{
public:
    virtual ~OpenFilesDialog() = default;
    virtual QCoro::Task<QStringList> chooseFiles(QString title) = 0;
};

// Answers every question with `answer` (empty: the user cancels) and keeps the titles it was
// asked with, in order.
class RecordingOpenFilesDialog : public OpenFilesDialog
{
public:
    QCoro::Task<QStringList> chooseFiles(QString title) override
    {
        titles.append(title);
        co_return answer;
    }

    QStringList answer;
    QList<QString> titles;
};
