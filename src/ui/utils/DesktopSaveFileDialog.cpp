#include "ui/utils/DesktopSaveFileDialog.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> DesktopSaveFileDialog::chooseSavePath(QString suggestedName)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, u"Save"_s, QDir(m_dialogs.folder()).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const std::optional<QStringList> chosen = co_await m_dialogs.ask(std::move(dialog));
    // Only the answer from here on: this service may be gone (the program quitting).
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->constFirst();
}
