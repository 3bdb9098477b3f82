#pragma once

#include "domain/email/Attachment.h"
#include "domain/email/dtos/AttachmentResponse.h"
#include "platform/files/ZipArchive.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the attachment cards show and the names attachments are saved under.
namespace attachment_files {

// "1018.88 KB" below one megabyte as rounded to two decimals, else "1.00 MB" and up; 1 KB is
// 1,024 bytes and 1 MB 1,048,576 here, as file managers count.
QString sizeText(qint64 bytes);

inline const QString iconFolder = QStringLiteral("assets/icons/file_extensions/");
inline const QString defaultIcon = iconFolder + QStringLiteral("default_file.svg");

// The icon asset for a MIME type: the three office formats by name, any other type as its text
// with "/" turned into "_" and ".svg" added (image/png: image_png.svg). A type holding anything
// but letters, digits and "._+-/" gives the default icon, so no text from the server can point
// elsewhere. Whether the asset exists is the caller's to check (falling back to defaultIcon).
QString iconPath(const QString &mimeType);

// The name an attachment is shown and saved under: its own file name, or, when it has none,
// "attachment N" (N its place in the message, from 1) with the usual extension of its type
// ("attachment 2.pdf"). The card shows it, the single save suggests it, the archive names the
// entry after it.
QString attachmentName(const Attachment &attachment, qsizetype position);

// A name to save a file under on any of the three desktop systems, from a name the server gave:
//  - its last part after "/" or "\" (nothing can point outside the folder it goes to);
//  - the direction controls (U+202A-U+202E, U+2066-U+2069) dropped: "invoice\u202efdp.exe" is
//    saved as the "invoicefdp.exe" it is, not shown as a PDF;
//  - control characters (NUL included: it would cut the name) and the characters Windows
//    refuses, <>:"|?*, each become "_"; dots and spaces at the end go (Windows drops them);
//  - a name Windows keeps for a device (CON, NUL, COM1, LPT1... with any extension) gets "_"
//    before it;
//  - in composed (NFC) form, at most 255 bytes of UTF-8, cut before the extension.
// "", "." and ".." and a name with nothing left become `fallback`.
QString safeFileName(const QString &name, const QString &fallback);

// Safe names for several files saved together (the entries of one archive): each made safe as
// above (fallback "attachment"), and distinct without regard to letter case, since Windows and
// macOS unpack "notes.txt" and "Notes.txt" onto one file: a later name equal to an earlier one in
// any case gets " (2)", " (3)"... before its extension: "a.pdf", "A (2).PDF".
QStringList distinctFileNames(const QStringList &names);

// The bytes of a downloaded attachment: Base64 with the standard or the URL-safe alphabet, with
// its padding. Throws FormatError for anything else.
QByteArray decodeAttachmentData(const QString &base64);

// The entries of one archive of a message's downloaded attachments, in the order downloaded:
// each named after the message's attachment at the same place (attachmentName), made safe and
// distinct (see distinctFileNames); items beyond the message's list are named "attachment 3" and
// so on, and
// listed attachments that were not downloaded have no entry. Throws FormatError for data that
// is not Base64.
QList<ZipEntry> archiveEntries(const QList<Attachment> &listed, const QList<AttachmentResponse> &downloaded);

// Where an archive goes: the path the user confirmed, with ".zip" added when it has no such
// ending (any case), so no file the user never confirmed is replaced.
QString zipTargetPath(const QString &chosen);

} // namespace attachment_files
