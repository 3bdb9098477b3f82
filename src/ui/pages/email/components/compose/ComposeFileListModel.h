#pragma once

#include "platform/files/PickedFile.h"

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The cards of the files to attach, one row per file of the mail service's list, in its order:
// name, size text, type icon, and whether the file is missing. Sizes come from the files'
// metadata, never from reading them, and follow the files on disk: a file that is deleted,
// moved away or changed while listed updates its row at once (a missing file shows as such
// instead of its size). Rows are inserted and removed as the list grows and shrinks.
class ComposeFileListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by ComposeAttachmentsState")

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        SizeTextRole,
        IconSourceRole,
        IconLabelRole,
        MissingRole,
    };

    explicit ComposeFileListModel(QObject *parent = nullptr);

    // Follows a new state of the list: the new files at its end are inserted, files gone from it
    // removed; any other change resets the model.
    void setFiles(const QList<PickedFile> &files);
    const PickedFile &file(int row) const { return m_rows.at(row).file; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row
    {
        PickedFile file;
        qint64 size = 0;
        bool missing = false;
    };
    static Row inspect(const PickedFile &file);
    void fileChanged(const QString &path);
    void watchListedPaths();

    QList<Row> m_rows;
    QFileSystemWatcher m_watcher;
};
