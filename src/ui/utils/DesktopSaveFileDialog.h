#pragma once

#include "platform/files/SaveFileDialog.h"
#include "ui/utils/FileDialogRunner.h"

// The desktop's save dialog (native where the platform has one), opened over the program's
// windows without blocking them. It starts in the folder last saved to, at first the user's
// downloads folder, and asks before replacing a file.
class DesktopSaveFileDialog : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override;

private:
    FileDialogRunner m_dialogs{QStandardPaths::DownloadLocation};
};
