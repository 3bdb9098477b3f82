#pragma once

#include "platform/files/OpenFilesDialog.h"
#include "ui/utils/FileDialogRunner.h"

// The desktop's open dialog (native where the platform has one) for existing files, opened over
// the program's windows without blocking them. It starts in the folder last chosen from, at first
// the user's home folder.
class DesktopOpenFilesDialog : public OpenFilesDialog
{
public:
    QCoro::Task<QStringList> chooseFiles(QString title) override;

private:
    FileDialogRunner m_dialogs{QStandardPaths::HomeLocation};
};
