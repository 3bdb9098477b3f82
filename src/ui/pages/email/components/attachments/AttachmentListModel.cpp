/*
 * Presents a message's attachments as rows whose texts and icons are worked out in data() on
 * request. Download marks are kept apart from the list, as a set of attachment ids, so they
 * outlast a change of list and show again when a row with the same id returns.
 */
#include "AttachmentListModel.h"

#include "domain/email/AttachmentFiles.h"
#include "domain/email/ShownText.h"

#include <QFile>

using namespace Qt::StringLiterals;

void AttachmentListModel::setAttachments(const QList<Attachment> &attachments)
{
    if (attachments == m_attachments)
        return;
    beginResetModel();
    m_attachments = attachments;
    endResetModel();
}

void AttachmentListModel::setBusy(const QString &attachmentId, bool busy)
{
    if (busy == isBusy(attachmentId))
        return;
    if (busy)
        m_busy.insert(attachmentId);
    else
        m_busy.remove(attachmentId);
    // Goes through every row instead of stopping at the first match, since rows with the same id
    // share one busy mark.
    for (qsizetype row = 0; row < m_attachments.size(); ++row) {
        if (m_attachments.at(row).attachmentId == attachmentId)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {BusyRole});
    }
}

QString AttachmentListModel::iconSource(const QString &mimeType)
{
    const QString path = attachment_files::iconPath(mimeType);
    // The same asset is looked up under ":/", the prefix QFile uses for resources, and handed out
    // under "qrc:/", the URL form that QML loads.
    return u"qrc:/"_s + (QFile::exists(u":/"_s + path) ? path : attachment_files::defaultIcon);
}

QString AttachmentListModel::iconLabel(const QString &mimeType)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole text: "pdf" also becomes
    // "pdf icon".
    return mimeType.mid(mimeType.lastIndexOf(u'/') + 1) + u" icon"_s;
}

int AttachmentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_attachments.size());
}

QVariant AttachmentListModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index that is invalid, out of range or from another model, so at() below gets
    // an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Attachment &attachment = m_attachments.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FilenameRole:
        // Row 0 is passed as position 1, the same counting that EmailAttachmentsState uses for the
        // name it suggests in the save dialog.
        return shown_text::withoutDirectionControls(attachment_files::attachmentName(attachment, index.row() + 1));
    case SizeTextRole:
        return attachment_files::sizeText(attachment.size);
    case IconSourceRole:
        return iconSource(attachment.mimeType);
    case IconLabelRole:
        return iconLabel(attachment.mimeType);
    case BusyRole:
        return isBusy(attachment.attachmentId);
    default:
        return {};
    }
}

QHash<int, QByteArray> AttachmentListModel::roleNames() const
{
    return {{FilenameRole, "filename"},
            {SizeTextRole, "sizeText"},
            {IconSourceRole, "iconSource"},
            {IconLabelRole, "iconLabel"},
            {BusyRole, "busy"}};
}
