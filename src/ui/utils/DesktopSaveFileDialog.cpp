/*
 * Asks for a save path in a loop: each round opens a new dialog and either returns an answer or
 * starts again with the completed name as the suggestion.
 */
#include "ui/utils/DesktopSaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> DesktopSaveFileDialog::chooseSavePath(QString suggestedName, QString suffix)
{
    // Lives in the coroutine, not in the service, so it can still be read after m_alive has gone.
    const std::weak_ptr<const bool> alive = m_alive;
    for (;;) {
        auto dialog = std::make_unique<QFileDialog>(nullptr, u"Save"_s, QDir(m_dialogs.folder()).filePath(suggestedName));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!suffix.isEmpty())
            dialog->setDefaultSuffix(suffix);
        const std::optional<QStringList> chosen = co_await m_dialogs.ask(std::move(dialog));
        // Only the answer from here on: this service may be gone (the program quitting).
        if (!chosen)
            co_return std::nullopt;
        QString path = chosen->constFirst();
        if (suffix.isEmpty() || path.endsWith(u'.' + suffix, Qt::CaseInsensitive))
            co_return path;
        // With suffix "pdf", "report.tar" becomes "report.tar.pdf", a name the dialog has not
        // asked about.
        path += u'.' + suffix;
        if (!QFileInfo::exists(path) || alive.expired())
            co_return alive.expired() ? std::nullopt : std::optional(path);
        suggestedName = QFileInfo(path).fileName();
    }
}
