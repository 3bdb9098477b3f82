#pragma once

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

// A name to save a file under, from a name the server gave: its last part after "/" or "\"
// (so nothing can point outside the folder it is saved or unpacked to); "", "." and ".."
// become `fallback`.
QString safeFileName(const QString &name, const QString &fallback);

// Safe names for several files saved together (the entries of one archive): each reduced as
// above (fallback "attachment"), a later name equal to an earlier one gets " (2)", " (3)"...
// before its extension: "a.pdf", "a (2).pdf".
QStringList distinctFileNames(const QStringList &names);

} // namespace attachment_files
