/*
 * Lists the files picked for a message and keeps each row's size and missing mark in step with the
 * disk. setFiles() compares the new list with the rows shown and reports rows added at the end,
 * rows removed, or else a full reset, so that views keep unchanged rows where possible. Afterwards
 * the file watcher is matched to the listed paths, and its signal has the affected rows inspected
 * again.
 */
#include "ComposeFileListModel.h"

#include "ComposeFiles.h"
#include "ui/pages/email/components/attachments/AttachmentListModel.h"

#include <QFileInfo>
#include <QSet>

ComposeFileListModel::ComposeFileListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ComposeFileListModel::fileChanged);
}

ComposeFileListModel::Row ComposeFileListModel::inspect(const PickedFile &file)
{
    const QFileInfo info(file.path());
    // Folders and unreadable files count as missing too, and a missing file has size 0.
    const bool present = info.isFile() && info.isReadable();
    return {file, present ? info.size() : 0, !present};
}

void ComposeFileListModel::setFiles(const QList<PickedFile> &files)
{
    const auto sameFile = [](const Row &row, const PickedFile &file) { return row.file == file; };
    const qsizetype old = m_rows.size();

    // Grown at its end.
    if (files.size() >= old && std::equal(m_rows.cbegin(), m_rows.cend(), files.cbegin(), sameFile)) {
        // An equal list also gets here: no row is inserted or inspected again, but the watch is
        // still brought up to date.
        if (files.size() > old) {
            // Both ends are inclusive: growing from 2 rows to 4 files inserts rows 2 to 3.
            beginInsertRows({}, int(old), int(files.size() - 1));
            for (qsizetype i = old; i < files.size(); ++i)
                m_rows.append(inspect(files.at(i)));
            endInsertRows();
        }
        watchListedPaths();
        return;
    }

    // Shrunk, the rest in the same order: each run of removed rows goes in one step.
    QList<bool> kept(old, false);
    // One pass looks for the new files among the old rows in order. With rows A B C D and files A
    // D, rows 0 and 3 are kept and next ends at 2, the size of the new list, which proves that
    // rows were only removed.
    qsizetype next = 0;
    for (qsizetype row = 0; row < old && next < files.size(); ++row) {
        if (m_rows.at(row).file == files.at(next)) {
            kept[row] = true;
            ++next;
        }
    }
    if (next == files.size()) {
        // Works from the bottom up, so a removal does not shift the rows still to be looked at. In
        // the example the run is rows 1 to 2, removed in one step.
        for (qsizetype last = old - 1; last >= 0; --last) {
            if (kept.at(last))
                continue;
            qsizetype first = last;
            while (first > 0 && !kept.at(first - 1))
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            // The loop's own decrement then steps to the row before the run, which is a kept one,
            // or ends the loop.
            last = first;
        }
        watchListedPaths();
        return;
    }

    // Any other change, such as A B becoming B A, rebuilds the list and inspects every file
    // afresh.
    beginResetModel();
    m_rows.clear();
    for (const PickedFile &file : files)
        m_rows.append(inspect(file));
    endResetModel();
    watchListedPaths();
}

void ComposeFileListModel::watchListedPaths()
{
    // A set, because several rows may share one path while the watcher needs it only once.
    QSet<QString> wanted;
    for (const Row &row : std::as_const(m_rows))
        wanted.insert(row.file.path());
    const QStringList watched = m_watcher.files();
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            m_watcher.removePath(path);
    }
    for (const QString &path : std::as_const(wanted)) {
        // A missing file cannot be watched; its row already says it is missing.
        if (!watched.contains(path) && QFileInfo::exists(path))
            m_watcher.addPath(path);
    }
}

void ComposeFileListModel::fileChanged(const QString &path)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).file.path() != path)
            continue;
        const Row now = inspect(m_rows.at(i).file);
        // A change that leaves both size and presence as they were alters nothing a card shows, so
        // no signal is sent.
        if (now.size == m_rows.at(i).size && now.missing == m_rows.at(i).missing)
            continue;
        m_rows[i] = now;
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {SizeTextRole, MissingRole});
    }
    // A file replaced by a new one (saved by renaming over it) drops out of the watch.
    if (!m_watcher.files().contains(path) && QFileInfo::exists(path))
        m_watcher.addPath(path);
}

int ComposeFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ComposeFileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    // A file of unknown type gives an empty string here, which selects the plain "file icon" label
    // below.
    const QString mimeType = row.file.mimeType().value_or(QString());
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return row.file.name();
    case SizeTextRole:
        return compose_files::sizeText(row.size);
    case IconSourceRole:
        return compose_files::iconSource(mimeType);
    case IconLabelRole:
        return mimeType.isEmpty() ? QStringLiteral("file icon") : AttachmentListModel::iconLabel(mimeType);
    case MissingRole:
        return row.missing;
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposeFileListModel::roleNames() const
{
    // QML delegates read the rows by these names, so renaming one means changing the delegates
    // too.
    return {{FileNameRole, "fileName"},
            {SizeTextRole, "sizeText"},
            {IconSourceRole, "iconSource"},
            {IconLabelRole, "iconLabel"},
            {MissingRole, "missing"}};
}
