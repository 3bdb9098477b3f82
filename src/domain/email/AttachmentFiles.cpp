/*
 * Turns what the server says about attachments into texts, icon paths, file names and bytes for
 * showing and saving. For an archive, each download is paired by position with the message's list,
 * gets a display name, passes through safeFileName and distinctFileNames, and is then decoded. The
 * functions keep no state between calls, and both name functions rely on the same helpers for
 * finding the extension and limiting the length.
 */
#include "domain/email/AttachmentFiles.h"

#include "domain/email/ShownText.h"
#include "platform/errors/Error.h"

#include <QMimeDatabase>
#include <QSet>

namespace attachment_files {

QString sizeText(qint64 bytes)
{
    // The unit is chosen from the rounded figure, so "1024.00 KB" is not shown: 1,048,000 bytes
    // round to "1.00" and give "1.00 MB", not "1023.44 KB".
    const QString megabytes = QString::number(double(bytes) / 1048576.0, 'f', 2);
    if (megabytes.toDouble() < 1.0)
        return QString::number(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    return megabytes + QStringLiteral(" MB");
}

QString iconPath(const QString &mimeType)
{
    // The office types are matched anywhere in the text and before the character check, which they
    // don't need because the path returned is fixed.
    if (mimeType.contains(QLatin1String("vnd.openxmlformats-officedocument.wordprocessingml.document")))
        return iconFolder + QStringLiteral("docx.svg");
    if (mimeType.contains(QLatin1String("vnd.openxmlformats-officedocument.spreadsheetml.sheet")))
        return iconFolder + QStringLiteral("xlsx.svg");
    if (mimeType.contains(QLatin1String("vnd.openxmlformats-officedocument.presentationml.presentation")))
        return iconFolder + QStringLiteral("pptx.svg");
    if (mimeType.isEmpty())
        return defaultIcon;
    for (const QChar c : mimeType) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'+' || c == u'-' || c == u'/';
        if (!allowed)
            return defaultIcon;
    }
    QString name = mimeType;
    name.replace(u'/', u'_');
    // Slashes are gone by now, but "../x" has become ".._x"; a name starting with a dot gets the
    // default icon.
    if (name.startsWith(u'.'))
        return defaultIcon;
    return iconFolder + name + QStringLiteral(".svg");
}

QString attachmentName(const Attachment &attachment, qsizetype position)
{
    if (!attachment.filename.isEmpty())
        return attachment.filename;
    QString name = QStringLiteral("attachment %1").arg(position);
    // A type unknown to the database has no suffix, which leaves a bare "attachment 2".
    const QString suffix = QMimeDatabase().mimeTypeForName(attachment.mimeType).preferredSuffix();
    if (!suffix.isEmpty())
        name += u'.' + suffix;
    return name;
}

namespace {

constexpr qsizetype kMaxNameBytes = 255;

bool isRefusedOnWindows(char32_t c)
{
    // The slash and backslash are missing here because safeFileName treats them as separators, not
    // as characters to replace.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == u'<' || c == u'>' || c == u':' || c == u'"'
        || c == u'|' || c == u'?' || c == u'*';
}

bool isWindowsDeviceName(const QString &name)
{
    // The part before the first dot, as Windows reads it: "nul.txt" and "Com1 .log" are devices.
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return true;
    // Exactly one digit or superscript 1 to 3 has to follow: "COM1" and "lpt²" match, "COM" and
    // "COM10" do not.
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar last = stem.at(3);
        return (last >= u'0' && last <= u'9') || last == u'¹' || last == u'²' || last == u'³';
    }
    return false;
}

// Where the extension begins ("a.tar.gz": at ".gz"); none for a name that is all extension
// (".profile") or has none.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : name.size();
}

// The stem cut, on a whole character, so that stem, marker (" (2)") and extension fit in
// kMaxNameBytes of UTF-8. The marker is never cut, so names with different markers stay
// different; an extension too long to leave room is cut with the stem.
QString fitted(QString stem, const QString &marker, QString extension)
{
    // An extension above 127 bytes is treated as part of the stem. That keeps `room` positive for
    // the short markers used here, so the loop below can always end.
    if (extension.toUtf8().size() > kMaxNameBytes / 2) {
        stem += extension;
        extension.clear();
    }
    // With " (2)" and ".pdf" the stem may take 255 - 8 = 247 bytes.
    const qsizetype room = kMaxNameBytes - (marker + extension).toUtf8().size();
    while (stem.toUtf8().size() > room) {
        stem.chop(1);
        // chop(1) removes one UTF-16 unit; if that was the second half of a pair, the first half
        // has to go as well.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + marker + extension;
}

} // namespace

QString safeFileName(const QString &name, const QString &fallback)
{
    QString path;
    path.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (shown_text::isDirectionControl(c))
            continue;
        if (c == u'\\')
            path += u'/';
        else if (isRefusedOnWindows(c))
            path += u'_';
        else
            path += QString::fromUcs4(&c, 1);
    }
    // Backslashes are slashes by now, so both kinds split. "..\CON.txt. " becomes "CON.txt. ",
    // loses its ending and is saved as "_CON.txt"; "docs/" leaves nothing and gives the fallback.
    QString last = path.section(u'/', -1).normalized(QString::NormalizationForm_C);
    while (last.endsWith(u'.') || last.endsWith(u' '))
        last.chop(1);
    if (last.isEmpty())
        return fallback;
    if (isWindowsDeviceName(last))
        last.prepend(u'_');
    // The length is limited last, so that a "_" put in front is counted.
    const qsizetype dot = extensionStart(last);
    return fitted(last.left(dot), QString(), last.mid(dot));
}

QStringList distinctFileNames(const QStringList &names)
{
    QStringList distinct;
    QSet<QString> taken; // case-folded
    for (const QString &name : names) {
        const QString safe = safeFileName(name, QStringLiteral("attachment"));
        const qsizetype dot = extensionStart(safe);
        const QString stem = safe.left(dot);
        const QString extension = safe.mid(dot);
        QString chosen = safe;
        // Each try starts again from the stem, so markers do not pile up, and is checked against
        // all names given so far: after "a.pdf" and "a (2).pdf", "A.pdf" becomes "A (3).pdf".
        for (int copy = 2; taken.contains(chosen.toCaseFolded()); ++copy)
            chosen = fitted(stem, QStringLiteral(" (%1)").arg(copy), extension);
        taken.insert(chosen.toCaseFolded());
        distinct.append(chosen);
    }
    return distinct;
}

QByteArray decodeAttachmentData(const QString &base64)
{
    const QByteArray text = base64.toLatin1();
    // toLatin1 replaces characters it cannot hold, so comparing the text converted back finds
    // them. The length test insists on the padding.
    if (text.size() % 4 != 0 || QString::fromLatin1(text) != base64)
        throw FormatError(QStringLiteral("The attachment is not Base64"));
    // Each alphabet is tried on the whole text, so data mixing "+" with "_" fails both times.
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(text, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return std::move(decoded.decoded);
    }
    throw FormatError(QStringLiteral("The attachment is not Base64"));
}

QList<ZipEntry> archiveEntries(const QList<Attachment> &listed, const QList<AttachmentResponse> &downloaded)
{
    QStringList names;
    // Made safe here already so that the fallback carries the position: an unusable name such as
    // ".." in third place becomes "attachment 3", where distinctFileNames alone would call it
    // "attachment".
    for (qsizetype i = 0; i < downloaded.size(); ++i)
        names.append(i < listed.size() ? safeFileName(attachmentName(listed[i], i + 1), QStringLiteral("attachment %1").arg(i + 1))
                                       : QStringLiteral("attachment %1").arg(i + 1));
    names = distinctFileNames(names);
    QList<ZipEntry> entries;
    // One item that cannot be decoded throws and gives up the whole archive.
    for (qsizetype i = 0; i < downloaded.size(); ++i)
        entries.append({names[i], decodeAttachmentData(downloaded[i].data)});
    return entries;
}

QString zipTargetPath(const QString &chosen)
{
    return chosen.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".zip");
}

} // namespace attachment_files
