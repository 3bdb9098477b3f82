#pragma once

#include "domain/email/MailAction.h"

#include <QList>
#include <QString>
#include <QUrl>

class EmailService;

// How files offered for attaching (dropped on a drop zone or chosen in the open dialog) reach
// the list of files to attach, and how the cards describe them.
namespace compose_files {

// Offers the files at these addresses to the mail service, in order, all of them or none (see
// EmailService::uploadFiles for its checks and notices). Anything that is not a file on this
// computer (a web link) refuses the lot with a notice before any file is looked at.
ActionOutcome attach(EmailService &emails, const QList<QUrl> &urls);

// A size as the cards show it: the byte count in MB (1,000,000 bytes), as the shortest decimal
// that reads back to the same double, with at least one digit after the point and never in
// exponent form: "0.000001 MB", "1.234567 MB", "20.0 MB".
QString sizeText(qint64 bytes);

// The card's icon for a MIME type: "qrc:/assets/icons/file_extensions/<subtype>.svg" (the part
// after the last "/") when the program has that asset, else the default file icon. A type
// holding anything but letters, digits and "._+-/" gets the default icon.
QString iconSource(const QString &mimeType);

} // namespace compose_files
