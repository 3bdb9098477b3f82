#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class EmailService;
class OpenFilesDialog;

// "Attach files": the platform's open dialog, whose chosen files go through the same checks as
// dropped ones (see compose_files::attach). One dialog at a time: a press while it is open is
// ignored.
class AttachFilesButtonState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool choosing READ isChoosing NOTIFY choosingChanged)

public:
    explicit AttachFilesButtonState(QObject *parent = nullptr);
    AttachFilesButtonState(EmailService &emails, OpenFilesDialog &dialog, QObject *parent = nullptr);

    bool isChoosing() const { return m_choosing; }

    Q_INVOKABLE void choose();

Q_SIGNALS:
    void choosingChanged();

private:
    QCoro::Task<> chooseAndAttach();
    void setChoosing(bool choosing);

    EmailService &m_emails;
    OpenFilesDialog &m_dialog;
    bool m_choosing = false;
};
