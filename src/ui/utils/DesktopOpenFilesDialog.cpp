#include "ui/utils/DesktopOpenFilesDialog.h"

#include <QCoroFuture>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>

#include <memory>

QCoro::Task<QStringList> DesktopOpenFilesDialog::chooseFiles(QString title)
{
    if (m_lastFolder.isEmpty())
        m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    auto *dialog = new QFileDialog(nullptr, title, m_lastFolder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);

    // The answer, once the dialog closes; a dialog destroyed unanswered (the program quits)
    // finishes it empty.
    auto answer = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> chosen = answer->future();
    answer->start();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        if (result == QDialog::Accepted)
            answer->addResult(dialog->selectedFiles());
        answer->finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer->finish(); });
    dialog->open();

    co_await qCoro(chosen).waitForFinished();
    if (chosen.resultCount() == 0)
        co_return QStringList();
    const QStringList paths = chosen.result();
    if (!paths.isEmpty())
        m_lastFolder = QFileInfo(paths.constFirst()).absolutePath();
    co_return paths;
}
