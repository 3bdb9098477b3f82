#pragma once

#include "platform/files/SaveFileDialog.h"
#include "ui/utils/FileDialogRunner.h"

#include <memory>

// The desktop's save dialog (native where the platform has one), opened over the program's
// windows without blocking them. It starts in the folder last saved to, at first the user's
// downloads folder, and asks before replacing a file. With a suffix, the dialog adds it to a
// name typed without any; a name with another ending ("report.tar") gets it too, and when that
// final name is taken the dialog opens again on it, so that its question names the file that
// would be replaced.
class DesktopSaveFileDialog : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString suffix = {}) override;

private:
    FileDialogRunner m_dialogs{QStandardPaths::DownloadLocation};
    // Tells a question that resumes after this service has gone not to ask again.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
