#include "domain/email/AttachmentFiles.h"

#include "platform/errors/Error.h"

#include <QSet>

namespace attachment_files {

QString sizeText(qint64 bytes)
{
    const QString megabytes = QString::number(double(bytes) / 1048576.0, 'f', 2);
    if (megabytes.toDouble() < 1.0)
        return QString::number(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    return megabytes + QStringLiteral(" MB");
}

QString iconPath(const QString &mimeType)
{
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
    if (name.startsWith(u'.'))
        return defaultIcon;
    return iconFolder + name + QStringLiteral(".svg");
}

QString safeFileName(const QString &name, const QString &fallback)
{
    QString path = name;
    path.replace(u'\\', u'/');
    const QString last = path.section(u'/', -1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return fallback;
    return last;
}

QStringList distinctFileNames(const QStringList &names)
{
    QStringList distinct;
    QSet<QString> taken;
    for (const QString &name : names) {
        const QString safe = safeFileName(name, QStringLiteral("attachment"));
        QString chosen = safe;
        const qsizetype dot = safe.lastIndexOf(u'.');
        const QString stem = dot > 0 ? safe.left(dot) : safe;
        const QString extension = dot > 0 ? safe.mid(dot) : QString();
        for (int copy = 2; taken.contains(chosen); ++copy)
            chosen = QStringLiteral("%1 (%2)%3").arg(stem).arg(copy).arg(extension);
        taken.insert(chosen);
        distinct.append(chosen);
    }
    return distinct;
}

QByteArray decodeAttachmentData(const QString &base64)
{
    const QByteArray text = base64.toLatin1();
    if (text.size() % 4 != 0 || QString::fromLatin1(text) != base64)
        throw FormatError(QStringLiteral("The attachment is not Base64"));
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
    for (qsizetype i = 0; i < downloaded.size(); ++i)
        names.append(i < listed.size() ? safeFileName(listed[i].filename, QStringLiteral("attachment %1").arg(i + 1))
                                       : QStringLiteral("attachment %1").arg(i + 1));
    names = distinctFileNames(names);
    QList<ZipEntry> entries;
    for (qsizetype i = 0; i < downloaded.size(); ++i)
        entries.append({names[i], decodeAttachmentData(downloaded[i].data)});
    return entries;
}

QString zipTargetPath(const QString &chosen)
{
    return chosen.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".zip");
}

} // namespace attachment_files
