#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <unistd.h>

#include <utility>

// Files that cannot be written, for the paths that must cope with them.
//
// While it lives, this process can read the files in directory but not write them: the folder
// and its files, or (dataFileOnly) the data file alone. Root ignores file modes, so as root the
// process acts as the user "nobody" meanwhile, and the files stay root's: the saved user id
// takes root back at the end.
class NotWritable
{
public:
    NotWritable(const QString &directory, bool dataFileOnly)
        : m_dir(directory)
        , m_asRoot(::geteuid() == 0)
    {
        const auto all = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const auto dirAll = all | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        for (const QString &name : QDir(m_dir).entryList(QDir::Files))
            QFile::setPermissions(m_dir + u'/' + name, all);
        if (dataFileOnly) {
            if (m_asRoot)
                QVERIFY(::chown(QFile::encodeName(m_dir).constData(), kNobody, kNobody) == 0);
        } else {
            QFile::setPermissions(m_dir, dirAll);
        }
        if (m_asRoot) {
            // "nobody" must reach the folder through the (temporary, private) folders above it.
            for (QString up = QFileInfo(m_dir).absolutePath(); up != QFileInfo(up).path(); up = QFileInfo(up).path()) {
                const auto mode = QFile::permissions(up);
                // The group's bits too: the process keeps root's group.
                const auto through = QFileDevice::ExeGroup | QFileDevice::ExeOther;
                if ((mode & through) != through) {
                    m_opened.append({up, mode});
                    QFile::setPermissions(up, mode | through);
                }
            }
            QVERIFY(::seteuid(kNobody) == 0);
        }
    }
    ~NotWritable()
    {
        if (m_asRoot) {
            QVERIFY(::seteuid(0) == 0);
            QVERIFY(::chown(QFile::encodeName(m_dir).constData(), 0, 0) == 0);
            for (const auto &[path, mode] : std::as_const(m_opened))
                QFile::setPermissions(path, mode);
        }
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile::setPermissions(m_dir, owner | QFileDevice::ExeOwner);
        for (const QString &name : QDir(m_dir).entryList(QDir::Files))
            QFile::setPermissions(m_dir + u'/' + name, owner);
    }
    NotWritable(const NotWritable &) = delete;
    NotWritable &operator=(const NotWritable &) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    QString m_dir;
    bool m_asRoot;
    QList<std::pair<QString, QFileDevice::Permissions>> m_opened;
};

#endif
