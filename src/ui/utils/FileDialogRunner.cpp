#include "ui/utils/FileDialogRunner.h"

#include <QCoroFuture>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <utility>

FileDialogRunner::FileDialogRunner(QStandardPaths::StandardLocation firstFolder)
    : m_firstFolder(firstFolder)
{
}

FileDialogRunner::~FileDialogRunner()
{
    // Each deletion answers its asker with nothing chosen.
    for (const QPointer<QFileDialog> &dialog : std::as_const(m_open))
        delete dialog.data();
}

QString FileDialogRunner::folder() const
{
    return m_lastFolder.isEmpty() ? QStandardPaths::writableLocation(m_firstFolder) : m_lastFolder;
}

QCoro::Task<std::optional<QStringList>> FileDialogRunner::ask(std::unique_ptr<QFileDialog> owned)
{
    QFileDialog *dialog = owned.release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_open.removeIf([](const QPointer<QFileDialog> &open) { return open.isNull(); });
    m_open.append(dialog);

    // The promise holds a result only when paths were chosen. It finishes at the first way out;
    // a later one (the deletion that follows every close) adds and changes nothing.
    auto answer = std::make_shared<QPromise<QStringList>>();
    const QFuture<QStringList> chosen = answer->future();
    answer->start();
    // The runner outlives its dialogs (it deletes those still open), so `this` is alive here.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, answer](int result) {
        const QStringList paths = dialog->selectedFiles();
        const bool anyEmpty
            = std::any_of(paths.cbegin(), paths.cend(), [](const QString &path) { return path.isEmpty(); });
        if (result == QDialog::Accepted && !paths.isEmpty() && !anyEmpty) {
            m_lastFolder = QFileInfo(paths.constFirst()).absolutePath();
            answer->addResult(paths);
        }
        answer->finish();
    });
    // The dialog as its own receiver still hears `destroyed`, which comes before its connections
    // are dropped; by then it is no dialog any more, so nothing of it is read.
    QObject::connect(dialog, &QObject::destroyed, dialog, [answer] { answer->finish(); });
    dialog->open();

    // Awaited as a future without a value: QCoro reads the value of a QFuture<T> as it resumes,
    // which is no value at all after a dialog that ended without a choice.
    co_await qCoro(QFuture<void>(chosen)).waitForFinished();
    // From here on only the future is read: the runner may be gone.
    if (chosen.resultCount() == 0)
        co_return std::nullopt;
    co_return chosen.result();
}
