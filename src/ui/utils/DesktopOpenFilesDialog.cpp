#include "ui/utils/DesktopOpenFilesDialog.h"

#include <QFileDialog>

#include <memory>

QCoro::Task<QStringList> DesktopOpenFilesDialog::chooseFiles(QString title)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, m_dialogs.folder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const std::optional<QStringList> chosen = co_await m_dialogs.ask(std::move(dialog));
    // Only the answer from here on: this service may be gone (the program quitting).
    co_return chosen.value_or(QStringList());
}
