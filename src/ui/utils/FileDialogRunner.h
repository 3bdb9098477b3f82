#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileDialog;

// The one way the program shows a QFileDialog and waits for it (the desktop's native dialog where
// the platform has one, else Qt's own) without blocking the event loop. Each dialog starts in the
// folder of the last choice made through this runner, at first in `firstFolder`.
//
// A dialog ends by a choice, the Cancel button, Escape, the window manager's close button, its
// deletion, or the runner's destruction (which deletes the dialogs still open). Whichever comes
// first is its one answer, and the asking coroutine resumes once, on a later turn of the event
// loop. When the loop has stopped for good (the program quitting with a dialog open, its services
// being destroyed), the answer waits in a queue that is no longer read: the asker stays suspended
// rather than resuming among freed services.
class FileDialogRunner
{
public:
    explicit FileDialogRunner(QStandardPaths::StandardLocation firstFolder);
    ~FileDialogRunner();
    FileDialogRunner(const FileDialogRunner &) = delete;
    FileDialogRunner &operator=(const FileDialogRunner &) = delete;

    // Where the next dialog should start.
    QString folder() const;

    // Opens `dialog` over the program's windows without blocking them (QDialog::open: modal only to
    // a parent window, and it has none) and deletes it once it is closed. Completes with the paths
    // chosen (at least one, none empty), or nothing when the dialog ended without a choice. The
    // runner and its owner may be gone by then: after the co_await, a caller reads the answer only.
    QCoro::Task<std::optional<QStringList>> ask(std::unique_ptr<QFileDialog> dialog);

private:
    QStandardPaths::StandardLocation m_firstFolder;
    QString m_lastFolder;
    QList<QPointer<QFileDialog>> m_open;
};
