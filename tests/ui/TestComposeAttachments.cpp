/*
 * Checks attaching files to a message on three levels: the plain functions for size texts and icon
 * paths, the state objects behind the strip and the drop zones, and the views in an offscreen
 * window driven by made-up drags, clicks and keys. The levels meet in EmailService's list of
 * uploaded files: drops and the dialog add to it, the model and the cards follow it, and the tests
 * read it back. A new shell and file folder are made for each test and taken down in cleanup(),
 * views first.
 */
#include "ShellHarness.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/EmailService.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/pages/email/components/compose/ComposeAttachmentsState.h"
#include "ui/pages/email/components/compose/ComposeFiles.h"
#include "ui/pages/email/components/compose/DropZoneState.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Looked up at each call instead of kept in a member, because init() starts the services anew for
// each test.
EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

// The strip, the "Attach files" button and a drop zone, as a form lays them out.
const QByteArray kHost = R"(
import QtQuick
import Ostrel

Item {
    width: 900
    height: 600

    ComposeAttachments {
        width: parent.width
        visible: count > 0
    }
    AttachFilesButton {
        y: 120
    }
    DropZone {
        y: 200
        width: parent.width
        height: 400
    }
}
)";

} // namespace

// The files a user attaches to a message being written: the size texts and icons of the cards,
// the list model, and the views offscreen: drops (and drags that only pass over), the cards'
// removal, a file that vanishes, and "Attach files" through a test open dialog.
class TestComposeAttachments : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // Deleted from disk with its contents when the pointer is reset, so paths from makeFile() hold
    // only until cleanup().
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owns the loaded root item. The parent item given in showHost() puts it in the scene but
    // takes no ownership, so this pointer has to delete it.
    std::unique_ptr<QObject> m_host;

    // Makes a file of exactly `size` bytes by setting its length, with no data to write, so the 12
    // and 20 MB cases stay cheap. A file already at the path is emptied first. Folders in `name`
    // must exist: "other/report.pdf" needs "other" made beforehand. A failure aborts the whole
    // run.
    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = m_files->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot make a test file");
        return path;
    }

    QStringList notices() const { return m_shell->world().noticeTexts(); }

    // Loads the host view into a shown offscreen window.
    bool showHost()
    {
        // Kept in a member because the loaded views go on needing their engine after this function
        // returns; the component is needed only to create them.
        m_engine = std::make_unique<QQmlEngine>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(900, 600);
        QQmlComponent component(m_engine.get());
        // Placed among the module's views, so it finds them by name as they find each other.
        component.setData(kHost, QUrl(u"qrc:/Ostrel/ComposeTestHost.qml"_s));
        m_host.reset(component.create());
        if (!m_host) {
            qWarning() << component.errorString();
            return false;
        }
        // Without a parent item the host would belong to no window: it would not be drawn and
        // would get no drag, click or key.
        qobject_cast<QQuickItem *>(m_host.get())->setParentItem(m_window->contentItem());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get(), kStateTimeoutMs);
    }

    QQuickItem *item(const QString &objectName) const { return findItem(m_window->contentItem(), objectName); }
    QList<QQuickItem *> cards() const { return findItems(m_window->contentItem(), u"composeAttachmentCard"_s); }

    // The middle of the drop zone in scene coordinates, which are also the window's, as drag
    // events need. For the zone laid out in kHost, 900 by 400 at y 200, that is (450, 400).
    QPoint dropPoint() const
    {
        QQuickItem *zone = item(u"dropZone"_s);
        return zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
    }

    // Sends an enter followed by a move, as Qt does for a real drag. sendEvent() delivers at once,
    // so the events can live on the stack, but they only point to `data`: it must outlive the
    // drag.
    void dragEnter(const QMimeData &data)
    {
        QDragEnterEvent enter(dropPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &enter);
        QDragMoveEvent move(dropPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &move);
    }

    void dragLeave()
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_window.get(), &leave);
    }

    // A drop has to follow an enter: Qt Quick hands it to the items that took the drag when it
    // came in. The mime data may be local, as the drop is fully delivered before this returns.
    void drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        dragEnter(data);
        QDropEvent dropped(dropPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &dropped);
    }

    // The text of the named item on each card, in the order cards() gives. Each card must contain
    // such an item, since the result of the search is used unchecked.
    QStringList cardTexts(const QString &objectName) const
    {
        QStringList texts;
        for (QQuickItem *card : cards())
            texts.append(findItem(card, objectName)->property("text").toString());
        return texts;
    }

    // Reads the service's list and not the views, so a test can tell a wrong list from a card that
    // does not follow it.
    QStringList listedNames() const
    {
        QStringList names;
        for (const PickedFile &file : mail().uploadedFiles())
            names.append(file.name());
        return names;
    }

private Q_SLOTS:
    // Runs before each test function and again before each data row. A check that fails here keeps
    // that test from running.
    void init()
    {
        m_shell = std::make_unique<ShellWorld>(signedInToken());
        QVERIFY(m_shell->startServices());
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
    }

    void cleanup()
    {
        // The host goes before the window it sits in and the engine its QML runs on; the shell,
        // whose services the views use, goes last.
        m_host.reset();
        m_window.reset();
        m_engine.reset();
        m_files.reset();
        // A test that passed its own checks still fails here if endShell() hands back any warning.
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // The text is bytes divided by 1,000,000, with at least one decimal and no trailing zeros
    // beyond it. So 2,000,000 gives "2.0 MB" and 999,999 gives "0.999999 MB", not rounded up to
    // "1.0 MB".
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << u"0.0 MB"_s;
        QTest::newRow("one byte, never in exponent form") << qint64(1) << u"0.000001 MB"_s;
        QTest::newRow("100 bytes") << qint64(100) << u"0.0001 MB"_s;
        QTest::newRow("500 bytes") << qint64(500) << u"0.0005 MB"_s;
        QTest::newRow("one byte short of 1 MB") << qint64(999'999) << u"0.999999 MB"_s;
        QTest::newRow("1 MB") << qint64(1'000'000) << u"1.0 MB"_s;
        QTest::newRow("1,234,567 bytes") << qint64(1'234'567) << u"1.234567 MB"_s;
        QTest::newRow("2 MB") << qint64(2'000'000) << u"2.0 MB"_s;
        QTest::newRow("one byte short of 20 MB") << qint64(19'999'999) << u"19.999999 MB"_s;
        QTest::newRow("20 MB") << qint64(20'000'000) << u"20.0 MB"_s;
        QTest::newRow("one byte over 20 MB") << qint64(20'000'001) << u"20.000001 MB"_s;
        // Above 4,294,967,295, so a size squeezed into 32 bits on the way would show up here.
        QTest::newRow("6 GB") << qint64(6'000'000'000) << u"6000.0 MB"_s;
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(compose_files::sizeText(bytes), text);
    }

    // The icon is named after what follows the slash in the MIME type, "image/png" giving png.svg,
    // when there is an asset of that name; otherwise it is default_file.svg.
    void iconSources_data()
    {
        const QString folder = u"qrc:/assets/icons/file_extensions/"_s;
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("source");
        QTest::newRow("pdf by its subtype") << u"application/pdf"_s << folder + u"pdf.svg"_s;
        QTest::newRow("png") << u"image/png"_s << folder + u"png.svg"_s;
        // Only the slash cuts the type. The dots stay in the file name and must not be taken for
        // the start of a suffix.
        QTest::newRow("a long subtype with dots")
            << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s
            << folder + u"vnd.openxmlformats-officedocument.wordprocessingml.document.svg"_s;
        QTest::newRow("no slash: the whole type") << u"plain"_s << folder + u"plain.svg"_s;
        QTest::newRow("no asset") << u"application/x-unheard-of"_s << folder + u"default_file.svg"_s;
        QTest::newRow("no MIME type") << QString() << folder + u"default_file.svg"_s;
        QTest::newRow("hidden name") << u"image/.png"_s << folder + u"default_file.svg"_s;
        // Read as a file pattern, "p*g" would match png; it has to be taken literally or refused.
        QTest::newRow("odd characters") << u"image/p*g"_s << folder + u"default_file.svg"_s;
    }

    void iconSources()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, source);
        QCOMPARE(compose_files::iconSource(mimeType), source);
    }

    // The model follows the list row by row: files added at its end are inserted, removed files
    // removed, and only what changed is announced.
    void modelFollowsTheListRowByRow()
    {
        // Made before anything is attached, so each change reaches the model as a signal from the
        // service's list.
        ComposeAttachmentsState state(mail());
        ComposeFileListModel &model = *state.model();
        // Checks at each change that the model's signals and row counts agree, and reports a
        // mismatch as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&state, &ComposeAttachmentsState::countChanged);

        QDir(m_files->path()).mkdir(u"other"_s);
        const QString report = makeFile(u"report.pdf"_s, 1'234'567);
        const QString notes = makeFile(u"notes.txt"_s, 500);
        // A different path with the same file name, to show below that removal goes by name.
        const QString sameName = makeFile(u"other/report.pdf"_s, 10);
        QVERIFY(compose_files::attach(mail(), {QUrl::fromLocalFile(report), QUrl::fromLocalFile(notes)}).done);
        // Two files attached in one call make one insertion. The signal carries parent, first row
        // and last row, here 0 and 1.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.constLast().at(1).toInt(), 0);
        QCOMPARE(inserted.constLast().at(2).toInt(), 1);
        QCOMPARE(state.countText(), u"2 Attachments"_s);
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::FileNameRole).toString(), u"report.pdf"_s);
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::SizeTextRole).toString(), u"1.234567 MB"_s);
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::IconSourceRole).toString(),
                 u"qrc:/assets/icons/file_extensions/pdf.svg"_s);
        // The file holds nothing but zero bytes, so its name is what marks it as a pdf.
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::IconLabelRole).toString(), u"pdf icon"_s);
        QCOMPARE(model.data(model.index(1), ComposeFileListModel::SizeTextRole).toString(), u"0.0005 MB"_s);
        QVERIFY(!model.data(model.index(1), ComposeFileListModel::MissingRole).toBool());

        QVERIFY(compose_files::attach(mail(), {QUrl::fromLocalFile(sameName)}).done);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.constLast().at(1).toInt(), 2);

        // Both files named report.pdf go, each in its own step; notes.txt stays.
        state.remove(2);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::FileNameRole).toString(), u"notes.txt"_s);
        // The two report.pdf rows were 0 and 2, with notes.txt between them. One signal can only
        // cover neighbouring rows, so two are needed.
        QCOMPARE(removed.size(), 2);
        state.remove(5); // out of range: ignored
        QCOMPARE(state.countText(), u"1 Attachments"_s);

        mail().clearUploadedFiles();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.size(), 3);
        // A reset would make a view drop and rebuild its cards, so even clearing the list has to
        // be announced as a removal.
        QCOMPARE(reset.size(), 0);
        // One per change of the list and not per row: 0 to 2, 2 to 3, 3 to 1 and 1 to 0. The
        // remove(2) that took two rows counts once, the ignored remove(5) not at all.
        QCOMPARE(count.size(), 4);
    }

    // A listed file that is deleted turns its card into an error at once, and back when it
    // returns; no read is ever waited for.
    void aVanishedFileShowsAsMissing()
    {
        ComposeAttachmentsState state(mail());
        ComposeFileListModel &model = *state.model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString path = makeFile(u"draft.txt"_s, 2'000'000);
        QVERIFY(compose_files::attach(mail(), {QUrl::fromLocalFile(path)}).done);
        // Made after attaching, so what it records comes from the deletion alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(QFile::remove(path));
        // Polled, because news of the deletion arrives through the event loop and not from a call
        // made here.
        QTRY_VERIFY(model.data(model.index(0), ComposeFileListModel::MissingRole).toBool());
        QVERIFY(!changed.isEmpty());

        makeFile(u"draft.txt"_s, 3'000'000);
        // A new file at the path is not watched until the list changes; a new list looks again.
        mail().clearUploadedFiles();
        QVERIFY(compose_files::attach(mail(), {QUrl::fromLocalFile(path)}).done);
        // Checked without waiting: the state of a newly listed file must be right as soon as
        // attach() returns. The 3.0 MB below shows that the 2.0 MB of the old file was not kept.
        QVERIFY(!model.data(model.index(0), ComposeFileListModel::MissingRole).toBool());
        QCOMPARE(model.data(model.index(0), ComposeFileListModel::SizeTextRole).toString(), u"3.0 MB"_s);
        // Resized behind the service's back, so the new text can only come from watching the file.
        QVERIFY(QFile(path).resize(4'000'000));
        QTRY_COMPARE(model.data(model.index(0), ComposeFileListModel::SizeTextRole).toString(), u"4.0 MB"_s);
    }

    // Two drop zones (the form's and the quick reply's) taking drops one right after the other:
    // the second is checked against the list the first left.
    void dropsBackToBackCannotTogetherPassTheLimits()
    {
        // Both zones work on the same service and hold no list in common but the service's.
        DropZoneState compose(mail());
        DropZoneState quickReply(mail());
        compose.drop({QUrl::fromLocalFile(makeFile(u"a.bin"_s, 12'000'000))});
        quickReply.drop({QUrl::fromLocalFile(makeFile(u"b.bin"_s, 12'000'000))});
        // 12,000,000 and 12,000,000 bytes make 24,000,000, too much together though a.bin passed
        // alone. The list is read with no wait, as each drop is settled before drop() returns.
        QCOMPARE(listedNames(), QStringList{u"a.bin"_s});
        QCOMPARE(notices(), QStringList{notice_texts::totalSizeExceeded});

        // With c and d the list holds three files; e and f would make five. That drop is refused
        // whole, so not even e is added.
        compose.drop({QUrl::fromLocalFile(makeFile(u"c.bin"_s, 1)), QUrl::fromLocalFile(makeFile(u"d.bin"_s, 1))});
        quickReply.drop({QUrl::fromLocalFile(makeFile(u"e.bin"_s, 1)), QUrl::fromLocalFile(makeFile(u"f.bin"_s, 1))});
        QCOMPARE(listedNames(), (QStringList{u"a.bin"_s, u"c.bin"_s, u"d.bin"_s}));
        QTRY_COMPARE(notices().size(), 2);
    }

    void dropsOfWhatIsNoFileAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("web link") << u"link"_s << notice_texts::onlyLocalFiles;
        QTest::newRow("folder") << u"folder"_s << notice_texts::foldersNotAttached;
    }

    void dropsOfWhatIsNoFileAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        DropZoneState zone(mail());
        QDir(m_files->path()).mkdir(u"photos"_s);
        const QUrl offered = kind == u"link" ? QUrl(u"https://example.com/photo.png"_s)
                                             : QUrl::fromLocalFile(m_files->filePath(u"photos"_s));
        // A good file is dropped beside the bad one: a single refused item turns away the whole
        // drop, fine.txt included, with one notice.
        zone.drop({QUrl::fromLocalFile(makeFile(u"fine.txt"_s, 3)), offered});
        QVERIFY(mail().uploadedFiles().isEmpty());
        QCOMPARE(notices(), QStringList{notice});
    }

    // On the views: a drag that only passes shows the panel and hides it again; a drop adds the
    // cards in drop order; a click anywhere on a card, or Space on it, removes its file.
    void dropOnTheViews()
    {
        QVERIFY(showHost());
        QQuickItem *panel = item(u"dropZonePanel"_s);
        QQuickItem *strip = item(u"composeAttachments"_s);
        QVERIFY(panel && strip);
        // isVisible() also takes the parents into account, so it tells what the user would see and
        // not just the item's own flag.
        QVERIFY(!panel->isVisible());
        QVERIFY(!strip->isVisible());

        // Must live until dragLeave(), because the drag under way points to it.
        QMimeData passing;
        passing.setUrls({QUrl::fromLocalFile(makeFile(u"passing.txt"_s, 1))});
        dragEnter(passing);
        QVERIFY(panel->isVisible());
        QCOMPARE(item(u"dropZoneText"_s)->property("text").toString(), u"Drop file here"_s);
        dragLeave();
        QVERIFY(!panel->isVisible());
        QVERIFY(mail().uploadedFiles().isEmpty());

        drop({QUrl::fromLocalFile(makeFile(u"first.pdf"_s, 1'500'000)), QUrl::fromLocalFile(makeFile(u"second.txt"_s, 1))});
        QVERIFY(!panel->isVisible());
        QCOMPARE(listedNames(), (QStringList{u"first.pdf"_s, u"second.txt"_s}));
        // The strip is shown by the host's binding on `count > 0`, so it follows the list just
        // compared.
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(item(u"composeAttachmentsCount"_s)->property("text").toString(), u"2 Attachments"_s);
        QTRY_COMPARE(cards().size(), 2);
        QCOMPARE(cardTexts(u"composeAttachmentName"_s), (QStringList{u"first.pdf"_s, u"second.txt"_s}));
        QCOMPARE(cardTexts(u"composeAttachmentSize"_s), (QStringList{u"1.5 MB"_s, u"0.000001 MB"_s}));

        // A click on the size text, not the mark, removes the file.
        clickItem(findItem(cards().constFirst(), u"composeAttachmentSize"_s));
        QTRY_COMPARE(listedNames(), QStringList{u"second.txt"_s});
        QTRY_COMPARE(cards().size(), 1);
        QCOMPARE(item(u"composeAttachmentsCount"_s)->property("text").toString(), u"1 Attachments"_s);

        // The vanished file's card says so in place of its size.
        QVERIFY(QFile::remove(m_files->filePath(u"second.txt"_s)));
        QTRY_COMPARE(cardTexts(u"composeAttachmentSize"_s), QStringList{u"File not found"_s});

        // Keys sent to the window go to the item with active focus, so the card needs it before
        // Space can reach it.
        cards().constFirst()->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        // A file that is gone from disk can still be taken off the list.
        QTRY_VERIFY(mail().uploadedFiles().isEmpty());
        QTRY_VERIFY(!strip->isVisible());

        // Over the limits: refused with the notice, nothing listed.
        QList<QUrl> five;
        for (int i = 0; i < 5; ++i)
            five.append(QUrl::fromLocalFile(makeFile(u"many%1.txt"_s.arg(i), 1)));
        drop(five);
        QVERIFY(mail().uploadedFiles().isEmpty());
        // Also shows that the earlier drag, drop, removals and vanished file posted no notice, as
        // the whole list is compared.
        QCOMPARE(notices(), QStringList{notice_texts::tooManyFiles});
    }

    // "Attach files": the files chosen in the open dialog go through the drop's checks; a
    // cancelled dialog changes nothing.
    void attachFilesThroughTheOpenDialog()
    {
        QVERIFY(showHost());
        QQuickItem *button = item(u"attachFilesButton"_s);
        QVERIFY(button);
        RecordingOpenFilesDialog &dialog = m_shell->openDialog();

        // No answer has been set yet, which stands for a cancelled dialog.
        clickItem(button);
        QTRY_COMPARE(dialog.titles.size(), 1);
        QCOMPARE(dialog.titles.constFirst(), u"Attach files"_s);
        QVERIFY(mail().uploadedFiles().isEmpty());
        QVERIFY(notices().isEmpty());

        // The button is worked by keyboard this time; the files must be listed in the order the
        // dialog gave them.
        dialog.answer = {makeFile(u"chosen.pdf"_s, 10), makeFile(u"also.txt"_s, 20)};
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_COMPARE(listedNames(), (QStringList{u"chosen.pdf"_s, u"also.txt"_s}));
        QTRY_COMPARE(cards().size(), 2);

        // One byte over 20 MB. The refusal must leave the two files already listed in place.
        dialog.answer = {makeFile(u"big.bin"_s, 20'000'001)};
        clickItem(button);
        QTRY_COMPARE(notices(), QStringList{notice_texts::filesTooLarge});
        QCOMPARE(mail().uploadedFiles().size(), 2);
        // One opening each for the cancelled, the accepted and the refused choice.
        QCOMPARE(dialog.titles.size(), 3);
    }
};

// Runs the class through the shared harness and returns its result. The .moc include below is
// needed because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled in with
// it.
int runComposeAttachmentsTests(int argc, char **argv)
{
    return runTests<TestComposeAttachments>(argc, argv);
}

#include "TestComposeAttachments.moc"
