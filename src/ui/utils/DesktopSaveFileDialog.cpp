#include "ui/utils/DesktopSaveFileDialog.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>

#include <memory>

QCoro::Task<std::optional<QString>> DesktopSaveFileDialog::chooseSavePath(QString suggestedName)
{
    if (m_lastFolder.isEmpty())
        m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Save"), QDir(m_lastFolder).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);

    // The answer, once the dialog closes; a dialog destroyed unanswered (the program quits)
    // finishes it empty.
    auto answer = std::make_shared<QPromise<QString>>();
    QFuture<QString> chosen = answer->future();
    answer->start();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.constFirst().isEmpty())
            answer->addResult(files.constFirst());
        answer->finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer->finish(); });
    dialog->open();

    co_await qCoro(chosen).waitForFinished();
    if (chosen.resultCount() == 0)
        co_return std::nullopt;
    const QString path = chosen.result();
    m_lastFolder = QFileInfo(path).absolutePath();
    co_return path;
}
