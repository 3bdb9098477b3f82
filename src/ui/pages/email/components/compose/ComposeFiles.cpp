/*
 * Turns offered addresses into picked files for the mail service, and gives the file cards their
 * size text and icon address. Nothing is kept between calls: attach collects the whole list before
 * handing it on, and the two card functions work from their argument alone, apart from a look at
 * the built-in assets.
 */
#include "ComposeFiles.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/AttachmentFiles.h"
#include "domain/email/EmailService.h"
#include "platform/files/PickedFile.h"

#include <QFile>

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace compose_files {

ActionOutcome attach(EmailService &emails, const QList<QUrl> &urls)
{
    QList<PickedFile> files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            OstrelSnackbar::showErrorSnackbar(notice_texts::onlyLocalFiles);
            return ActionOutcome::refused(notice_texts::onlyLocalFiles);
        }
        files.append(PickedFile::fromPath(url.toLocalFile()));
    }
    // An empty offer counts as done and never reaches the mail service.
    if (files.isEmpty())
        return ActionOutcome::ok();
    return emails.uploadFiles(files);
}

QString sizeText(qint64 bytes)
{
    // Fixed notation with no precision given is the shortest form that reads back the same.
    std::array<char, 64> buffer{};
    const double megabytes = double(bytes) / 1'000'000.0;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), megabytes, std::chars_format::fixed);
    // 1,500,000 bytes gives "1.5" and stays so, while 20,000,000 gives "20" and gets ".0" below.
    QString number = error == std::errc() ? QString::fromLatin1(buffer.data(), end - buffer.data()) : u"0"_s;
    if (!number.contains(u'.'))
        number += u".0"_s;
    return number + u" MB"_s;
}

QString iconSource(const QString &mimeType)
{
    // Without a slash lastIndexOf gives -1, so the whole text is taken as the subtype.
    const QString subtype = mimeType.mid(mimeType.lastIndexOf(u'/') + 1);
    bool safe = !subtype.isEmpty() && !subtype.startsWith(u'.');
    for (const QChar c : subtype) {
        safe = safe
            && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
                || c == u'_' || c == u'+' || c == u'-');
    }
    const QString candidate = attachment_files::iconFolder + subtype + u".svg"_s;
    return u"qrc:/"_s + (safe && QFile::exists(u":/"_s + candidate) ? candidate : attachment_files::defaultIcon);
}

} // namespace compose_files
