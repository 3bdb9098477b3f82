/*
 * Drives EmailListModel through loads, single changes, batches, folder switches and searches, and
 * checks both the rows it shows and the signals it sends. Records are built by mail(), handed over
 * as shared pointers, and read back through rows() and sectioned(), while ModelSignals counts what
 * the views are told. Time comes from one fixed clock, so sections such as TODAY don't depend on
 * the day of the run. The last tests go below the model, to SearchCorpus on its own and to the
 * steps that undo an action on the server.
 */
#include "domain/email/EmailListModel.h"

#include "domain/email/MailAction.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Wednesday 2026-12-16, 10:00 in Berlin.
const QTimeZone kBerlin(QByteArray("Europe/Berlin"));
// Berlin is at UTC+1 in December, so this is 09:00Z and the local day began at
// 2026-12-15T23:00:00Z. The expected sections below depend on both. The zone must be defined above
// it, because globals of one file are initialized in the order they are written.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0), kBerlin);

// Builds on Email::empty() and makes every text from the id, so a row can be recognized by any of
// its fields. An empty subject can't be asked for: it becomes "Subject " and the id. The sender is
// the id at example.com, which the search tests rely on.
std::shared_ptr<Email> mail(const QString &id, const QString &date, QStringList tags, const QString &subject = {})
{
    auto email = std::make_shared<Email>(Email::empty());
    email->id = id;
    email->receivedDate = date;
    email->tags = std::move(tags);
    email->subject = subject.isEmpty() ? u"Subject " + id : subject;
    email->emailPreview = u"Preview of " + id;
    email->receivedFrom = id + u"@example.com";
    return email;
}

// Reads through data() as a view would, from top to bottom, so comparing the result also checks
// the order. A role that holds a bool comes out as "true" or "false".
QStringList rows(const EmailListModel &model, int role = EmailListModel::IdRole)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.data(model.index(row), role).toString());
    return shown;
}

// u"id:SECTION"_s for every row.
QStringList sectioned(const EmailListModel &model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.data(model.index(row), EmailListModel::IdRole).toString() + u':'
                     + model.data(model.index(row), EmailListModel::SectionRole).toString());
    return shown;
}

// Counts what a model tells its views.
struct ModelSignals
{
    // Counting begins when the object is built, so it is made after the setup whose signals should
    // not count. Each block of a test makes its own, which starts again from zero.
    explicit ModelSignals(EmailListModel &model)
        : inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , moved(&model, &QAbstractItemModel::rowsMoved)
        , changed(&model, &QAbstractItemModel::dataChanged)
        , reset(&model, &QAbstractItemModel::modelReset)
    {
    }
    QString summary() const
    {
        // Puts the five counts in one string, so a comparison also proves that the signals not
        // expected stayed at zero, and a failure prints all of them.
        return QStringLiteral("inserted %1 removed %2 moved %3 changed %4 reset %5")
            .arg(inserted.count())
            .arg(removed.count())
            .arg(moved.count())
            .arg(changed.count())
            .arg(reset.count());
    }
    QSignalSpy inserted, removed, moved, changed, reset;
};

} // namespace

// Each test that needs a model builds its own, so no rows carry over from one test to the next.
// What they share is the clock, which stands at kNow in the Berlin zone.
class TestEmailListModel : public QObject
{
    Q_OBJECT

    FixedClock m_clock{kNow, kBerlin};

private Q_SLOTS:
    void sectionsAndOrder_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<QStringList>("expected");

        // Pinned mail comes first whatever its age, then the newest first, and a date that can't
        // be read goes last. "old" precedes "zoned" because 12:00Z on 1 December is later than
        // 23:30 at -05:00 on 30 November, which is 04:30Z on 1 December.
        QTest::newRow("inbox") << int(SelectedEmailMenu::inbox)
                               << QStringList{u"pinnedOld:PINNED"_s,       u"today2:TODAY"_s,    u"today1:TODAY"_s,
                                              u"yesterday:YESTERDAY"_s,    u"monday:MONDAY"_s,   u"thursday:THURSDAY"_s,
                                              u"old:LAST WEEK OR OLDER"_s, u"zoned:LAST WEEK OR OLDER"_s,
                                              u"undated:LAST WEEK OR OLDER"_s};
        // Pinned but not in the inbox: listed under its day.
        QTest::newRow("sent") << int(SelectedEmailMenu::sent) << QStringList{u"sentPinned:TODAY"_s};
        QTest::newRow("trash") << int(SelectedEmailMenu::trash) << QStringList{u"trashed:YESTERDAY"_s};
        // lastHeading is no folder of mail, so the model must show no rows for it instead of
        // falling back to another folder.
        QTest::newRow("no folder") << int(SelectedEmailMenu::lastHeading) << QStringList{};
    }

    void sectionsAndOrder()
    {
        QFETCH(int, folder);
        QFETCH(QStringList, expected);
        EmailListModel model(m_clock);
        // The tester listens to the model's signals and checks them against its rows. In QtTest
        // mode a contradiction, such as an insert announced at the wrong place, fails the running
        // test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The records come in neither date nor folder order, so the expected order can only come
        // from the model's own sorting. Those of other folders are loaded too and must stay hidden
        // until their folder is chosen.
        model.replace({
            mail(u"today1"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s}),
            mail(u"undated"_s, u"not a date"_s, {u"INBOX"_s}),
            mail(u"old"_s, u"2026-12-01T12:00:00.000Z"_s, {u"INBOX"_s, u"UNREAD"_s}),
            mail(u"monday"_s, u"2026-12-14T12:00:00+01:00"_s, {u"INBOX"_s}),
            mail(u"today2"_s, u"2026-12-16T08:30:00Z"_s, {u"INBOX"_s}),
            mail(u"pinnedOld"_s, u"2020-01-01T00:00:00Z"_s, {u"INBOX"_s, u"PINNED"_s}),
            mail(u"yesterday"_s, u"2026-12-15 18:00:00"_s, {u"INBOX"_s}), // no zone: local time
            mail(u"thursday"_s, u"2026-12-10T12:00:00"_s, {u"INBOX"_s}),
            mail(u"zoned"_s, u"2026-11-30T23:30:00-05:00"_s, {u"INBOX"_s}),
            mail(u"sentPinned"_s, u"2026-12-16T09:00:00Z"_s, {u"SENT"_s, u"PINNED"_s}),
            mail(u"trashed"_s, u"2026-12-15T12:00:00Z"_s, {u"TRASH"_s}),
        });
        model.setFolder(SelectedEmailMenu(folder));
        QCOMPARE(sectioned(model), expected);
    }

    // The list reads the usual server form without QDateTime; every form must give the section
    // and time of day that the day rules give for the parsed date.
    void datesAgreeWithTheDayRules_data()
    {
        QTest::addColumn<QString>("date");
        // Several dates sit on a day limit in Berlin: 22:59:59Z on 15 December is the last second
        // of that day, 23:00:00Z the first of the 16th. Others have offsets, a space for the T, no
        // zone or no seconds, a leap day, a time before 1970, or a day or hour that doesn't exist.
        // 2026-12-10T01:30:00+02:00 is 23:30Z on the 9th but 00:30 on the 10th in Berlin.
        for (const char *date : {"2026-12-16T09:15:00Z", "2026-12-16T09:15:00.250Z", "2026-12-15T23:59:59Z",
                                 "2026-12-15T22:59:59Z", "2026-12-15T23:00:00Z", "2026-12-14T23:30:00Z",
                                 "2026-12-09T22:59:59Z", "2026-12-09T23:00:00Z", "2026-12-09T23:00:01Z",
                                 "2026-12-10T01:30:00+02:00", "2026-12-11T20:00:00-09:30", "2026-12-12T12:00:00",
                                 "2026-12-12 12:00:00Z", "2024-02-29T12:00:00Z", "1969-12-31T23:00:00Z",
                                 "2026-02-30T12:00:00Z", "2026-12-12T24:00:00Z", "2026-12-12T12:00Z",
                                 "2026-12-12T12:00:00.5Z", "2026-12-12T12:00:00+0100", "", "garbage"})
            QTest::newRow(date) << QString::fromLatin1(date);
    }

    void datesAgreeWithTheDayRules()
    {
        QFETCH(QString, date);
        EmailListModel model(m_clock);
        model.replace({mail(u"m"_s, date, {u"INBOX"_s})});
        // A message whose date can't be read is still listed. Without this check the comparisons
        // below would read from an invalid index.
        QCOMPARE(model.rowCount(), 1);
        const DayGroups groups(m_clock);
        // The expected texts come from DayGroups and TimeFormatter with the same clock, not from
        // constants. With no parsed date the row belongs to the oldest section and shows no time.
        const std::optional<QDateTime> parsed = groups.parseReceivedDate(date);
        QCOMPARE(model.data(model.index(0), EmailListModel::SectionRole).toString(),
                 parsed ? groups.getGroupName(*parsed) : DayGroups::older);
        QCOMPARE(model.data(model.index(0), EmailListModel::TimeTextRole).toString(),
                 parsed ? TimeFormatter(m_clock).listText(*parsed) : QString());
    }

    // A row shows its sender, subject and preview in the order they are written; the record
    // keeps them as they came.
    void rowsShowNoDirectionControls()
    {
        EmailListModel model(m_clock);
        // U+202E makes the text after it display from right to left, so this subject would look
        // like "invoiceexe.pdf". The other fields carry an isolate pair, U+2067 and U+2069, and an
        // embedding pair, U+202A and U+202C.
        auto email = mail(u"m"_s, u"2026-12-16T08:00:00Z"_s, {u"INBOX"_s}, u"Re: invoice\u202efdp.exe"_s);
        email->senderName = u"\u2067Bank\u2069"_s;
        email->receivedFrom = u"evil\u202e@example.com"_s;
        email->emailPreview = u"see \u202aattached\u202c"_s;
        model.replace({email});
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, EmailListModel::SubjectRole).toString(), u"Re: invoicefdp.exe"_s);
        QCOMPARE(model.data(row, EmailListModel::SenderNameRole).toString(), u"Bank"_s);
        QCOMPARE(model.data(row, EmailListModel::ReceivedFromRole).toString(), u"evil@example.com"_s);
        QCOMPARE(model.data(row, EmailListModel::PreviewRole).toString(), u"see attached"_s);
        // The model holds the same record as this pointer, so the comparison shows that the
        // characters were left out while reading the role and not removed from the message.
        QCOMPARE(email->subject, u"Re: invoice\u202efdp.exe"_s);
    }

    // A single change tells the views about that row alone; only a load, a search and a folder
    // switch reset the model.
    void singleChangesEmitRowSignals()
    {
        EmailListModel model(m_clock);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // "a" is from today, "b" from yesterday and "c" from the oldest section. The blocks below
        // build on each other's result, so their order matters.
        model.replace({mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s}), mail(u"b"_s, u"2026-12-15T07:00:00Z"_s, {u"INBOX"_s}),
                       mail(u"c"_s, u"2026-12-01T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s})});
        QCOMPARE(rows(model), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

        {   // a new message: one insert, in its place
            ModelSignals spy(model);
            model.upsert(mail(u"new"_s, u"2026-12-16T08:00:00Z"_s, {u"INBOX"_s}));
            QCOMPARE(spy.summary(), QStringLiteral("inserted 1 removed 0 moved 0 changed 0 reset 0"));
            // Argument 1 of rowsInserted is the first new row. It is 0 because 08:00Z is newer
            // than the 07:00Z of "a".
            QCOMPARE(spy.inserted.first().at(1).toInt(), 0);
            QCOMPARE(rows(model), (QStringList{u"new"_s, u"a"_s, u"b"_s, u"c"_s}));
        }
        {   // delivered again: still one row for the id, with the newer record
            ModelSignals spy(model);
            model.upsert(mail(u"b"_s, u"2026-12-15T07:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Changed")));
            QCOMPARE(rows(model), (QStringList{u"new"_s, u"a"_s, u"b"_s, u"c"_s}));
            QCOMPARE(model.data(model.index(2), EmailListModel::SubjectRole).toString(), QStringLiteral("Changed"));
            QCOMPARE(model.mailboxSize(), 4);
            // Only the absence of a reset is required here. Whether the replaced record is told as
            // a changed row or in another way is left open.
            QCOMPARE(spy.reset.count(), 0);
        }
        {   // pinned: the row moves to the top and tells its new data
            ModelSignals spy(model);
            // find() gives the model's own record, so this edit happens behind the model's back.
            // Until refresh() is called with the id, neither the order nor the views follow it.
            model.find(u"c"_s)->tags.append(u"PINNED"_s);
            model.refresh(u"c"_s);
            // "c" goes from the last row to row 0, which is one move. The changed signal is needed
            // as well, because its section text is now PINNED and a move alone doesn't make a view
            // read the data again.
            QCOMPARE(spy.summary(), QStringLiteral("inserted 0 removed 0 moved 1 changed 1 reset 0"));
            QCOMPARE(sectioned(model).first(), QStringLiteral("c:PINNED"));
        }
        {   // read: the same row changes, nothing moves
            ModelSignals spy(model);
            model.find(u"c"_s)->tags.removeAll(u"UNREAD"_s);
            model.refresh(u"c"_s);
            QCOMPARE(spy.summary(), QStringLiteral("inserted 0 removed 0 moved 0 changed 1 reset 0"));
            // Argument 0 of dataChanged is the top left index. "c" stayed in row 0, where the pin
            // had put it.
            QCOMPARE(spy.changed.first().at(0).value<QModelIndex>().row(), 0);
        }
        {   // trashed: leaves the inbox
            ModelSignals spy(model);
            model.find(u"a"_s)->tags = QStringList{u"TRASH"_s};
            model.refresh(u"a"_s);
            // For the inbox view this is a removal, yet the record stays in the mailbox under its
            // new folder. The next block counts on that when it removes "a" again.
            QCOMPARE(spy.summary(), QStringLiteral("inserted 0 removed 1 moved 0 changed 0 reset 0"));
            QCOMPARE(rows(model), (QStringList{u"c"_s, u"new"_s, u"b"_s}));
        }
        {   // deleted: one removal; a message of another folder: nothing at all
            ModelSignals spy(model);
            // "new" is listed and costs one row. "a" is in the trash, so removing it changes no
            // shown row, but both leave the mailbox, which falls from 4 to 2.
            model.remove(u"new"_s);
            model.remove(u"a"_s);
            QCOMPARE(spy.summary(), QStringLiteral("inserted 0 removed 1 moved 0 changed 0 reset 0"));
            QCOMPARE(model.mailboxSize(), 2);
        }
        {   // a folder switch is one reset
            ModelSignals spy(model);
            // The rows of two folders have little in common, so the views are told to read
            // everything again. The trash is empty because "a" was removed above.
            model.setFolder(SelectedEmailMenu::trash);
            QCOMPARE(spy.summary(), QStringLiteral("inserted 0 removed 0 moved 0 changed 0 reset 1"));
            QCOMPARE(rows(model), QStringList{});
        }
    }

    // A batch lands as the same messages would one by one, with one insert per run of rows that
    // fall between the same two rows and each count told once.
    void aBatchInsertsRunsOfRows_data()
    {
        QTest::addColumn<QStringList>("shown"); // ids listed before the batch; dated by their letter
        QTest::addColumn<QStringList>("batch"); // "id:tags:date" with tags joined by '+'
        QTest::addColumn<int>("inserts"); // -1: not counted (a message delivered again takes the one-row path)

        // The burst arrives oldest first but is listed newest first, as n3, n2, n1. The three rows
        // still lie side by side, so a single insert has to cover them.
        const QStringList burst{u"n1:INBOX+UNREAD:2026-11-01T07:00:00Z"_s, u"n2:INBOX:2026-11-02T07:00:00Z"_s,
                                u"n3:INBOX:2026-11-03T07:00:00Z"_s};
        QTest::newRow("into an empty list") << QStringList{} << burst << 1;
        QTest::newRow("below a newer row") << QStringList{u"old"_s} << burst << 1;
        // The result is n3, n1, today, n2, n4, older, n5. The new rows form three runs: n3 and n1
        // above "today", n2 and n4 between the two old rows, n5 at the end. n6 belongs to another
        // folder and adds no row.
        QTest::newRow("into three gaps")
            << QStringList{u"today"_s, u"older"_s}
            << QStringList{u"n1:INBOX:2026-12-16T09:00:00Z"_s, u"n2:INBOX:2026-12-16T08:00:00Z"_s,
                           u"n3:INBOX+PINNED:2026-01-01T07:00:00Z"_s, u"n4:INBOX:2026-12-10T07:00:00Z"_s,
                           u"n5:INBOX:2025-01-01T07:00:00Z"_s, u"n6:SENT:2026-12-16T09:30:00Z"_s}
            << 3;
        // No row is inserted, yet the mailbox grows, so mailboxSizeChanged is still expected once
        // while countChanged must stay silent.
        QTest::newRow("another folder only") << QStringList{u"old"_s} << QStringList{u"n1:SENT:2026-12-16T09:00:00Z"_s} << 0;
        // Delivered twice in the batch, or again after being listed: one row per id, the later
        // record's.
        QTest::newRow("delivered again")
            << QStringList{u"old"_s}
            << QStringList{u"n1:INBOX:2026-12-16T09:00:00Z"_s, u"old:INBOX+UNREAD:2026-12-16T07:00:00Z"_s,
                           u"n1:INBOX+UNREAD:2026-12-16T09:00:00Z"_s, u"n2:INBOX:2026-12-16T08:00:00Z"_s}
            << -1;
    }

    void aBatchInsertsRunsOfRows()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, batch);
        QFETCH(int, inserts);
        // Each id in the "shown" column needs an entry here. value() gives an empty date for a
        // missing one, and that row would silently sort with the undated mail.
        const QHash<QString, QString> dates{{u"old"_s, u"2026-12-16T07:00:00Z"_s},
                                            {u"today"_s, u"2026-12-16T08:30:00Z"_s},
                                            {u"older"_s, u"2026-06-01T07:00:00Z"_s}};
        // Makes new records on each call. The two models would otherwise share the same Email
        // objects, and a change made through one could hide a difference in the other.
        const auto listed = [&] {
            QList<std::shared_ptr<Email>> emails;
            for (const QString &id : shown)
                emails.append(mail(id, dates.value(id), {u"INBOX"_s}));
            return emails;
        };
        const auto parsed = [&] {
            QList<std::shared_ptr<Email>> emails;
            for (const QString &line : batch) {
                // The date contains colons too, so only the first two pieces are taken from the
                // split, and section() returns everything from the third field on.
                // "n1:INBOX:2026-12-16T09:00:00Z" becomes "n1", "INBOX" and
                // "2026-12-16T09:00:00Z".
                const QStringList parts = line.split(u':').mid(0, 2) + QStringList{line.section(u':', 2)};
                emails.append(mail(parts.at(0), parts.at(2), parts.at(1).split(u'+')));
            }
            return emails;
        };

        // This model receives the same messages through upsert() and serves as the expected
        // result, so the batch is measured against the path for single changes.
        EmailListModel oneByOne(m_clock);
        oneByOne.replace(listed());
        for (const auto &email : parsed())
            oneByOne.upsert(email);

        EmailListModel model(m_clock);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace(listed());
        // The spies come after replace(), whose own reset and counts would otherwise be added to
        // those of the batch.
        ModelSignals spy(model);
        QSignalSpy counts(&model, &EmailListModel::countChanged);
        QSignalSpy sizes(&model, &EmailListModel::mailboxSizeChanged);
        QSignalSpy unread(&model, &EmailListModel::unreadCountsChanged);
        model.upsertMany(parsed());

        QCOMPARE(sectioned(model), sectioned(oneByOne));
        // Ids and sections can't tell which record of a repeated id was kept. The unread flag can:
        // the second "n1" of the batch is unread and the first is not.
        QCOMPARE(rows(model, EmailListModel::IsUnreadRole), rows(oneByOne, EmailListModel::IsUnreadRole));
        QCOMPARE(model.mailboxSize(), oneByOne.mailboxSize());
        QCOMPARE(model.unreadCounts(), oneByOne.unreadCounts());
        QCOMPARE(spy.reset.count(), 0);
        if (inserts >= 0) {
            QCOMPARE(spy.inserted.count(), inserts);
            // However many runs were inserted, the row count is told once, and not at all when
            // nothing became visible.
            QCOMPARE(counts.count(), inserts > 0 ? 1 : 0);
            QCOMPARE(sizes.count(), 1);
            // At most once, not exactly once, because a batch without unread mail has no reason to
            // change these counts.
            QVERIFY(unread.count() <= 1);
        }
        // Switches both models to a folder that was hidden during the batch, which shows that
        // messages such as n6 were stored even though no row appeared for them.
        model.setFolder(SelectedEmailMenu::sent);
        oneByOne.setFolder(SelectedEmailMenu::sent);
        QCOMPARE(rows(model), rows(oneByOne));
    }

    void unreadCountsFollowTags()
    {
        EmailListModel model(m_clock);
        QSignalSpy counts(&model, &EmailListModel::unreadCountsChanged);
        model.replace({mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s}),
                       mail(u"b"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s, u"SPAM"_s}),
                       mail(u"c"_s, u"2026-12-16T07:00:00Z"_s, {u"SENT"_s})});
        // The list of counts is indexed by the number of the menu entry, so the order of
        // SelectedEmailMenu is part of what unreadCounts() promises.
        const auto unread = [&model](SelectedEmailMenu menu) { return model.unreadCounts().at(int(menu)); };
        // "b" carries both INBOX and SPAM, so it counts in each of the two. The inbox therefore
        // has 2, from "a" and "b", while "c" is not unread and adds nothing.
        QCOMPARE(unread(SelectedEmailMenu::inbox), 2);
        QCOMPARE(unread(SelectedEmailMenu::spam), 1);
        QCOMPARE(unread(SelectedEmailMenu::sent), 0);
        // Replacing the tags must take "a" out of the inbox count and add it to the trash. The
        // model has to remember how it counted the record before, since the old tags are gone when
        // refresh() runs.
        model.find(u"a"_s)->tags = QStringList{u"TRASH"_s, u"UNREAD"_s};
        model.refresh(u"a"_s);
        QCOMPARE(unread(SelectedEmailMenu::inbox), 1);
        QCOMPARE(unread(SelectedEmailMenu::trash), 1);
        model.remove(u"b"_s);
        model.upsert(mail(u"d"_s, u"2026-12-16T07:00:00Z"_s, {u"SENT"_s, u"UNREAD"_s}));
        // The two ones are "a" in the trash and "d" in sent. Removing "b" cleared its share of
        // both the inbox and the spam count.
        QCOMPARE(model.unreadCounts(), (QList<int>{0, 1, 0, 1, 0, 0, 0}));
        // One signal each for replace(), refresh(), remove() and upsert(). The edit through find()
        // sends none.
        QCOMPARE(counts.count(), 4);
    }

    // A load taken in a slice at a time: the list keeps the mailbox it shows until the new one is
    // complete, then one reset; what changed meanwhile carries over into the new mailbox.
    void aLoadInSlicesCarriesChangesOver()
    {
        EmailListModel model(m_clock);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // This very object is in the mailbox shown and in the one being loaded, so a change of its
        // tags reaches both. The two records of "a" are separate objects.
        const auto shownB = mail(u"b"_s, u"2026-12-15T07:00:00Z"_s, {u"INBOX"_s});
        model.replace({mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s}), shownB});
        const auto storedC = mail(u"c"_s, u"2026-12-14T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s});
        ModelSignals spy(model);
        QFuture<void> loaded = model.replaceInSlices({
            mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Stored")),
            shownB,
            storedC,
            mail(u"d"_s, u"2026-12-13T07:00:00Z"_s, {u"INBOX"_s}),
            mail(u"e"_s, u"2026-12-12T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s}),
        });
        // Meanwhile: new mail, a deletion, a read message the list does not show yet, a trashed one.
        model.upsert(mail(u"new"_s, u"2026-12-16T09:00:00Z"_s, {u"INBOX"_s}));
        // "d" exists only in the load, not in the mailbox shown. The removal must still be
        // remembered, or the message would come back when the load completes.
        model.remove(u"d"_s);
        storedC->tags = QStringList{u"INBOX"_s};
        // The id is unknown to the mailbox shown, so no row can change yet. The load may have
        // counted "c" as unread already, and the final count must not include it.
        model.refresh(u"c"_s);
        shownB->tags = QStringList{u"TRASH"_s};
        model.refresh(u"b"_s);
        // Changes to the old mailbox show at once: "new" is listed and "b" has left for the trash.
        // Nothing of the load, such as "e", may appear yet.
        QCOMPARE(rows(model), (QStringList{u"new"_s, u"a"_s}));
        QCOMPARE(spy.reset.count(), 0);

        // QTRY_VERIFY runs the event loop while it waits, which lets the remaining slices be
        // worked through. A plain QVERIFY would not give them that chance.
        QTRY_VERIFY(loaded.isFinished());
        QCOMPARE(spy.reset.count(), 1);
        QCOMPARE(rows(model), (QStringList{u"new"_s, u"a"_s, u"c"_s, u"e"_s}));
        // "a" was not touched during the load, so the stored record wins over the one shown
        // before. "new" is in row 0, so "a" is in row 1.
        QCOMPARE(model.data(model.index(1), EmailListModel::SubjectRole).toString(), QStringLiteral("Stored"));
        // The five are "a", "b", "c" and "e" from the load and "new" from the meantime. Only "e"
        // is still unread, which gives the inbox count of 1 below.
        QCOMPARE(model.mailboxSize(), 5);
        QCOMPARE(model.unreadCounts(), (QList<int>{1, 0, 0, 0, 0, 0, 0}));
        model.setFolder(SelectedEmailMenu::trash);
        QCOMPARE(rows(model), QStringList{u"b"_s});
    }

    // A later load or a replace() supersedes a load being worked out: its future finishes, and
    // the later mailbox is the one shown.
    void aLoadInSlicesIsSuperseded_data()
    {
        QTest::addColumn<bool>("byAnotherLoad");
        QTest::newRow("another load") << true;
        QTest::newRow("replace") << false;
    }

    void aLoadInSlicesIsSuperseded()
    {
        QFETCH(bool, byAnotherLoad);
        EmailListModel model(m_clock);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QFuture<void> first = model.replaceInSlices({mail(u"old"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s})});
        const QList<std::shared_ptr<Email>> later{mail(u"later"_s, u"2026-12-16T08:00:00Z"_s, {u"INBOX"_s})};
        QFuture<void> second;
        if (byAnotherLoad)
            second = model.replaceInSlices(later);
        else
            model.replace(later);
        // Checked with no event loop in between, so the superseding call itself must finish the
        // first future. Code waiting for it would otherwise hang on a load that no longer matters.
        QVERIFY(first.isFinished());
        // After replace() there is no second load to wait for, so the condition holds at once and
        // the default future is not asked.
        QTRY_VERIFY(!byAnotherLoad || second.isFinished());
        // Checked after the second load is done, so a late result of the first one would show up
        // here as "old".
        QCOMPARE(rows(model), QStringList{u"later"_s});
    }

    // A search lists what it found; mail that arrived meanwhile stays listed, mail removed
    // meanwhile stays removed, and a result from before a load is refused.
    void searchResults()
    {
        EmailListModel model(m_clock);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace({mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Quarterly REPORT")),
                       mail(u"b"_s, u"2026-12-16T06:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Lunch")),
                       mail(u"c"_s, u"2026-12-16T05:00:00Z"_s, {u"SENT"_s}, QStringLiteral("report draft")),
                       mail(u"d"_s, u"2026-12-16T04:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Übersicht"))});
        // Returns the snapshot with the result, because the slots found have a meaning only for
        // the mailbox the snapshot was taken from. The model needs both to tell what has changed
        // since.
        const auto search = [&model](const QString &query) {
            const EmailListModel::SearchSnapshot snapshot = model.searchSnapshot();
            return std::make_pair(snapshot, SearchCorpus::search(snapshot.corpus, query));
        };
        auto [snapshot, found] = search(QStringLiteral("rEpOrT"));
        // The words are searched in every folder: "a" is in the inbox and "c" in sent. Letter case
        // makes no difference.
        QCOMPARE(model.recordsOf(snapshot, found).size(), 2);
        model.upsert(mail(u"e"_s, u"2026-12-16T09:00:00Z"_s, {u"INBOX"_s}, QStringLiteral("Arrived meanwhile")));
        model.remove(u"a"_s);
        // "a" matched but was removed, and "e" doesn't contain the word but arrived after the
        // snapshot, so the inbox shows only "e".
        QVERIFY(model.applySearch(snapshot, found));
        QCOMPARE(rows(model), (QStringList{u"e"_s}));
        // The result outlives a folder switch: sent shows its own match without a new search.
        model.setFolder(SelectedEmailMenu::sent);
        QCOMPARE(rows(model), (QStringList{u"c"_s}));
        model.setFolder(SelectedEmailMenu::inbox);

        std::tie(snapshot, found) = search(QStringLiteral("ÜBER"));
        // "e" disappears now, since the new snapshot contains it and its text doesn't match. The
        // capital Ü of the query has to find the word in "Übersicht", so folding must go beyond
        // ASCII.
        QVERIFY(model.applySearch(snapshot, found));
        QCOMPARE(rows(model), (QStringList{u"d"_s}));
        // The sender address counts; text spanning two fields does not.
        std::tie(snapshot, found) = search(QStringLiteral("b@example"));
        // Only the sender address of "b" holds this text. Its subject and preview don't.
        QCOMPARE(found.size(), std::size_t(1));
        // The subject of "b" is "Lunch" and its preview starts with "Preview". The query puts
        // U+001F between the two words, so it would find a match if the fields were searched as
        // one text joined by that character.
        std::tie(snapshot, found) = search(QStringLiteral("lunch\x1fpreview"));
        QCOMPARE(found.size(), std::size_t(0));

        // The snapshot is older than the replace() that follows, so its slots may stand for other
        // messages. applySearch() has to return false and leave the rows alone.
        std::tie(snapshot, found) = search(QString());
        model.replace({mail(u"z"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s})});
        QVERIFY(!model.applySearch(snapshot, found));
        QCOMPARE(rows(model), (QStringList{u"z"_s}));
    }

    // The search text is copied before it changes under a search that holds it.
    void aSnapshotDoesNotChange()
    {
        SearchCorpus corpus;
        corpus.add(0, *mail(u"a"_s, {}, {}, QStringLiteral("alpha")));
        // Holds the state with one message. The 999 additions below also contain "alpha", so any
        // of them leaking into the held state would raise its count above 1.
        const SearchCorpus::Snapshot held = corpus.snapshot();
        for (SearchCorpus::Slot slot = 1; slot < 1000; ++slot)
            corpus.add(slot, *mail(u"x"_s, {}, {}, QStringLiteral("alphabet")));
        QCOMPARE(SearchCorpus::search(held, QStringLiteral("alpha")).size(), std::size_t(1));
        QCOMPARE(SearchCorpus::search(corpus.snapshot(), QStringLiteral("alpha")).size(), std::size_t(1000));
    }

    // The conditions of a query that the list applies to what the words found: flags, dates and
    // the folder searched (in:), which holds until a folder is chosen in the menu.
    void searchConditions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no condition: the folder shown") << QString() << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("unread") << u"is:unread"_s << QStringList{u"a"_s};
        QTest::newRow("not unread") << u"-is:unread"_s << QStringList{u"b"_s, u"c"_s};
        QTest::newRow("pinned") << u"is:pinned"_s << QStringList{u"c"_s};
        QTest::newRow("with files") << u"has:attachment"_s << QStringList{u"b"_s};
        // "c" arrived at 00:30 on 15 December in Berlin, which is 23:30Z on the 14th. It counts as
        // after and not as before, so the days are cut in the zone of the clock and not in UTC.
        QTest::newRow("after: takes its day") << u"after:2026-12-15"_s << QStringList{u"a"_s, u"c"_s};
        QTest::newRow("before: the days before") << u"before:2026-12-15"_s << QStringList{u"b"_s};
        // At 10:00 on the 16th, "b" is 51 hours old and falls out, while "c" is 33.5 hours old and
        // stays.
        QTest::newRow("newer than two days") << u"newer_than:2d"_s << QStringList{u"a"_s, u"c"_s};
        QTest::newRow("another folder") << u"in:trash"_s << QStringList{u"t"_s};
        // "s" has no readable date but is listed, because this query sets no condition on dates.
        // The last row adds one, and there "s" is dropped.
        QTest::newRow("every folder") << u"in:anywhere -is:pinned"_s << QStringList{u"a"_s, u"s"_s, u"b"_s, u"t"_s};
        QTest::newRow("an unreadable date meets no date condition") << u"in:sent older_than:1d"_s << QStringList{};
    }

    void searchConditions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        EmailListModel model(m_clock);
        auto attached = mail(u"b"_s, u"2026-12-14T06:00:00Z"_s, {u"INBOX"_s});
        attached->attachments.append(Attachment(u"f.pdf"_s, u"application/pdf"_s, u"x"_s, 1));
        model.replace({mail(u"a"_s, u"2026-12-16T07:00:00Z"_s, {u"INBOX"_s, u"UNREAD"_s}), attached,
                       mail(u"c"_s, u"2026-12-15T00:30:00+01:00"_s, {u"INBOX"_s, u"PINNED"_s}),
                       mail(u"s"_s, u"not a date"_s, {u"SENT"_s}),
                       mail(u"t"_s, u"2026-12-10T07:00:00Z"_s, {u"TRASH"_s})});
        const EmailListModel::SearchSnapshot snapshot = model.searchSnapshot();
        // The query is given the current time, which relative conditions such as newer_than:2d
        // need. It comes from the same fixed clock as the model's.
        const SearchQuery conditions = SearchQuery::parse(query, m_clock.now());
        QVERIFY(conditions.isValid());
        // The corpus is searched for an empty text, which finds every message, so what remains is
        // decided by the conditions alone.
        QVERIFY(model.applySearch(snapshot, SearchCorpus::search(snapshot.corpus, QString()), conditions));
        // The local variable "rows" hides the helper of that name, so the helper needs the leading
        // colons here and below.
        QStringList shown = ::rows(model);
        // The pinned section comes first; compare the sets.
        shown.sort();
        rows.sort();
        QCOMPARE(shown, rows);
        // Choosing folders in the menu ends the scope that in: had set. After in:trash or
        // in:anywhere the inbox must no longer list "t", which is in the trash.
        model.setFolder(SelectedEmailMenu::sent);
        model.setFolder(SelectedEmailMenu::inbox);
        QVERIFY(!::rows(model).contains(u"t"_s));
    }

    // The corpus's search against the plain rule (a field, folded to lower case without accents,
    // contains the folded query) on texts of a small alphabet, so that hits fall at every offset of the vectorised
    // scan, at line ends and at chunk ends, and needles repeat and overlap.
    void searchAgreesWithThePlainRule()
    {
        SearchCorpus corpus;
        std::vector<std::shared_ptr<Email>> emails;
        // A fixed start value gives the same texts in every run, so a failure can be repeated.
        quint32 seed = 12345;
        const auto next = [&seed] {
            // Unsigned arithmetic wraps around at 32 bits, which this generator relies on. The
            // result is taken from the upper half because the low bits of such a sequence repeat
            // after few steps; it lies between 0 and 32767.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fff;
        };
        const QString alphabet = u"abAB \u00e9\u00c9z"_s;
        const auto text = [&] {
            QString made;
            // Lengths run from 0 to 39. For an empty subject mail() puts in "Subject " and the
            // slot number, which does no harm since the expected result is read from the finished
            // record.
            for (quint32 length = next() % 40; length > 0; --length)
                made.append(alphabet.at(qsizetype(next() % quint32(alphabet.size()))));
            return made;
        };
        // Slots are handed out from 0 without gaps, so a slot is also the index of its record in
        // "emails". The loop that builds the expected result depends on this.
        for (SearchCorpus::Slot slot = 0; slot < 3000; ++slot) {
            auto email = mail(QString::number(slot), {}, {}, text());
            email->emailPreview = text();
            email->receivedFrom = text();
            corpus.add(slot, *email);
            emails.push_back(email);
        }
        for (const QString &query : {u"a"_s, u"ab"_s, u"Ba"_s, u"aa"_s, u"aba"_s, u"b a"_s, u"\u00e9"_s, u"\u00c9Z"_s,
                                     u"abab"_s, u"zzz"_s, u"a b a b"_s, u"bbbbbbbbbbbbbbbbb"_s}) {
            std::vector<SearchCorpus::Slot> expected;
            const QString needle = SearchQuery::fold(query);
            for (SearchCorpus::Slot slot = 0; slot < emails.size(); ++slot) {
                const Email &email = *emails[slot];
                if (SearchQuery::fold(email.subject).contains(needle) || SearchQuery::fold(email.emailPreview).contains(needle)
                    || SearchQuery::fold(email.receivedFrom).contains(needle))
                    expected.push_back(slot);
            }
            // Compares the vectors in order, so the search must return slots ascending, and each
            // message once however many hits or matching fields it has.
            QCOMPARE(SearchCorpus::search(corpus.snapshot(), query), expected);
        }
    }

    // Every action on every combination of a folder and the state words, taken back: the server
    // (the development server's rules: a move replaces every tag by its folder's word, a pin adds
    // "PINNED", an unpin removes each) ends in the folder the message was in, pinned as it was,
    // wherever a call can take it there, and is asked nothing where none can.
    void undoStepsOverEveryTagCombination()
    {
        const QStringList folders{u"INBOX"_s, u"SENT"_s, u"DRAFT"_s, u"SPAM"_s, u"ARCHIVED"_s, u"TRASH"_s};
        // The folders that a move action leads to. No action moves a message to sent, draft or
        // spam, so a move away from these can't be taken back.
        const QStringList movable{u"INBOX"_s, u"ARCHIVED"_s, u"TRASH"_s};
        const QStringList states{u"PINNED"_s, u"UNREAD"_s, u"REPLY"_s};
        // Plays the server: takes the tags by value and returns what they are after one call. A
        // move keeps nothing but the folder word, so pins and other state words are lost with it.
        const auto apply = [](MailAction action, QStringList tags) {
            switch (action) {
            case MailAction::Pin:
                if (!tags.contains(u"PINNED"_s))
                    tags.append(u"PINNED"_s);
                return tags;
            case MailAction::Unpin:
                tags.removeAll(u"PINNED"_s);
                return tags;
            case MailAction::Archive:
                return QStringList{u"ARCHIVED"_s};
            case MailAction::Trash:
                return QStringList{u"TRASH"_s};
            case MailAction::MoveToInbox:
                return QStringList{u"INBOX"_s};
            case MailAction::Delete:
                break;
            }
            return QStringList();
        };
        // Returns nothing for sent, draft and spam. For a pin or unpin there, the comparison of
        // folders below is empty on both sides, and the comparison of all tags does the real
        // check.
        const auto folderOf = [&movable](const QStringList &tags) {
            QStringList words;
            for (const QString &tag : tags)
                if (movable.contains(tag))
                    words.append(tag);
            return words;
        };
        int combinations = 0;
        for (const QString &folder : folders) {
            // Each mask selects a subset of the three state words. 5 is binary 101, which picks
            // the first and the third and gives, for the inbox, INBOX, PINNED, REPLY.
            for (int mask = 0; mask < (1 << states.size()); ++mask) {
                QStringList before{folder};
                for (int bit = 0; bit < states.size(); ++bit)
                    if (mask & (1 << bit))
                        before.append(states.at(bit));
                for (const MailAction action : {MailAction::Pin, MailAction::Unpin, MailAction::Archive,
                                                MailAction::Trash, MailAction::MoveToInbox}) {
                    const QStringList now = apply(action, before);
                    // Refused by the service: pinned already, not pinned, in that folder already.
                    const bool move = action != MailAction::Pin && action != MailAction::Unpin;
                    // For a move, comparing the tags is not enough: INBOX with UNREAD would become
                    // plain INBOX, a difference, yet the message is in that folder already.
                    // constFirst() is reached only for moves, which return exactly one word.
                    if (now == before || (move && before.contains(now.constFirst())))
                        continue;
                    ++combinations;
                    QVERIFY(isUndoable(action));
                    // Takes the tags as they are now, then those to get back to. The steps are
                    // replayed in order on the tags the action left behind.
                    const QList<MailAction> steps = serverStepsToRestore(now, before);
                    QStringList server = now;
                    for (const MailAction step : steps)
                        server = apply(step, server);
                    const QString label = before.join(u'+') + u" then action " + QString::number(int(action));
                    // Two calls are the most ever needed. Archiving INBOX with PINNED is undone by
                    // a move to the inbox and then a pin; in the other order the move would erase
                    // the pin.
                    QVERIFY2(steps.size() <= 2, qPrintable(label));
                    const bool pinOrUnpin = action == MailAction::Pin || action == MailAction::Unpin;
                    if (movable.contains(folder) || pinOrUnpin) {
                        QVERIFY2(folderOf(server) == folderOf(before), qPrintable(label));
                        // After a move only the folder and the pin are compared. UNREAD and REPLY
                        // went with the move, and none of these actions can set them again.
                        QVERIFY2(server.contains(u"PINNED"_s) == before.contains(u"PINNED"_s), qPrintable(label));
                        if (pinOrUnpin) { // one call, nothing else lost (the order is the client's)
                            QStringList sortedServer = server;
                            QStringList sortedBefore = before;
                            // Pin appends its word at the end. SENT, PINNED, UNREAD comes back as
                            // SENT, UNREAD, PINNED after an unpin and a pin, so both lists are
                            // sorted before comparing.
                            sortedServer.sort();
                            sortedBefore.sort();
                            QVERIFY2(sortedServer == sortedBefore && steps.size() == 1, qPrintable(label));
                        }
                    } else {
                        // With no way back to the folder, a partial restore such as only a pin
                        // would change the message without undoing anything, so the list of steps
                        // must be empty.
                        QVERIFY2(steps.isEmpty(), qPrintable(label));
                    }
                }
            }
        }
        // Pin or unpin on each of the 48 messages, and each move on the 40 outside its folder.
        QCOMPARE(combinations, 48 + 3 * 40);
        QVERIFY(!isUndoable(MailAction::Delete));
    }
};

int runEmailListModelTests(int argc, char **argv)
{
    TestEmailListModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestEmailListModel.moc"
