#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Every text the program tells its user through a notice. The wording is the product's own,
// spelling included: do not "correct" it here or anywhere else.
namespace notice_texts {

inline const QString sessionExpired = QStringLiteral("Your session has expired. Please log in again.");
inline const QString sendingFailed = QStringLiteral("Error when sending email.");
inline const QString emailSent = QStringLiteral("Email sent successfully.");
inline const QString emailReplied = QStringLiteral("Email replied successfully.");
inline const QString emailDeleted = QStringLiteral("Email deleted successfully.");
inline const QString emailNotFound = QStringLiteral("Email not found.");
inline const QString alreadyArchived = QStringLiteral("Email already archived.");
inline const QString alreadyInTrash = QStringLiteral("Email already in trash.");
inline const QString alreadyPinned = QStringLiteral("Email already pinned.");
inline const QString notPinned = QStringLiteral("Email is not pinned.");
inline const QString imageAlreadyUploaded = QStringLiteral("Image already uploaded.");
inline const QString filesTooLarge = QStringLiteral("Files are too large. Files can't be larger than 20 MB.");
inline const QString tooManyFiles = QStringLiteral("Too many files. You can't upload more than 4 files.");
inline const QString totalSizeExceeded = QStringLiteral("Total file size exceeded.");
inline const QString somethingWentWrong = QStringLiteral("Something went wrong.");
inline const QString unableToLogin = QStringLiteral("Unable to login. Try again.");
inline const QString loginTimeout = QStringLiteral("Login timeout. Try again.");
inline const QString onlyGmailOnLogin = QStringLiteral("Only GMAIL is available at the moment.");
inline const QString onlyGmailOnImport = QStringLiteral("Only Gmail is available at the moment");
inline const QString fileDownloaded = QStringLiteral("File downloaded successfully.");
inline const QString filesZipped = QStringLiteral("Files downloaded and zipped successfully.");
inline const QString fileDownloadFailed = QStringLiteral("An error has ocurred when downloading the file.");
inline const QString attachmentsDownloadFailed = QStringLiteral("An error has ocurred when downloading the attachments.");
// Ours, where the product leaves a dead end without a word.
inline const QString importNeedsSession = QStringLiteral("Sign in again to add an account.");
inline const QString browserNotOpened = QStringLiteral("The browser could not be opened.");
inline const QString comingSoon = QStringLiteral("Coming soon!");
// The system keychain that holds the session token failed (locked, refused, no answer).
inline const QString keychainUnreadable = QStringLiteral("The system keychain could not be read. Please log in again.");
inline const QString sessionNotSaved = QStringLiteral("Your session could not be saved in the system keychain.");
inline const QString sessionNotRemoved = QStringLiteral("Your session could not be removed from the system keychain.");
// A sign-in whose session the keychain did not take: the user gave up the wait, refused in the
// keychain's window, or the keychain never answered (the bound is KeychainSecretStore's).
inline const QString keychainWaitCancelled = QStringLiteral("Sign-in cancelled: your session was not saved in the system keychain.");
inline const QString keychainRefused = QStringLiteral("The system keychain refused to save your session. Please log in again.");
inline const QString keychainNoAnswer = QStringLiteral("The system keychain did not answer within 5 minutes: your session was not saved. Please log in again.");
// Files offered for attaching that are not plain files on this computer.
inline const QString foldersNotAttached = QStringLiteral("Folders can't be attached.");
inline const QString onlyLocalFiles = QStringLiteral("Only files on this computer can be attached.");
inline const QString fileNotAttachable = QStringLiteral("This file can't be attached: it is missing, unreadable or not a regular file.");
// A saved draft opened again whose files could not all be downloaded.
inline const QString draftFilesMissing = QStringLiteral("Some files of this draft could not be downloaded.");
// A quick reply with neither text nor files.
inline const QString replyIsEmpty = QStringLiteral("Write a reply or attach a file before sending.");
// The notices that offer to take a list action back.
inline const QString emailPinned = QStringLiteral("Email pinned.");
inline const QString emailUnpinned = QStringLiteral("Email unpinned.");
inline const QString emailArchived = QStringLiteral("Email archived.");
inline const QString emailTrashed = QStringLiteral("Email moved to trash.");
inline const QString emailMovedToInbox = QStringLiteral("Email moved to inbox.");
// The local mail store is held by another program (the program itself runs once per data folder).
// Where the mail is and that it is untouched: without that, the empty mailbox beside the notice
// reads as mail lost.
inline QString storeInUse(const QString &folder)
{
    return QStringLiteral("Your saved mail in %1 is in use by another program and was left as it is. Close that "
                          "program and start Ostrel again.")
        .arg(folder);
}
// A call that the connection ended, not the server (CallFailure.h chooses among them).
inline const QString serverSilent = QStringLiteral("The server stopped answering. Please try again later.");
inline const QString replyTooLarge = QStringLiteral("The server sent more than Ostrel can take in for this.");
inline const QString serverUnreachable = QStringLiteral("The server cannot be reached. Check your connection.");
inline QString certificateRefused(const QString &cause)
{
    return QStringLiteral("The server's certificate was refused: %1").arg(cause);
}
// The local mail store could not be opened, was found damaged, or refused a write.
inline QString storeNotOpened(const QString &folder, const QString &why)
{
    return QStringLiteral("Your saved mail in %1 could not be opened, so nothing is shown or saved until Ostrel "
                          "starts again. It was left as it is. (%2)")
        .arg(folder, why);
}
inline QString storeRecovered(qint64 records, bool exact, const QStringList &savedTo, bool anythingKept = true)
{
    const QString count = QStringLiteral("%1%2 %3")
                              .arg(exact ? QString() : QStringLiteral("at least "))
                              .arg(records)
                              .arg(records == 1 ? QStringLiteral("saved message or change")
                                                : QStringLiteral("saved messages or changes"));
    // No copy when the store is read-only: the damaged part then stays in its file, untouched.
    const QString kept = savedTo.isEmpty() ? QStringLiteral("The damaged part was left in the file as it is.")
                                           : QStringLiteral("A copy of the damaged part is in %1.")
                                                 .arg(savedTo.join(QStringLiteral(", ")));
    // A box that was damaged all through (or is another program's file) keeps nothing.
    const QString rest = anythingKept ? QStringLiteral("Everything else was kept.")
                                      : QStringLiteral("Nothing readable was left.");
    return QStringLiteral("Part of your saved mail was damaged: %1 could not be read and %2 left out. %3 %4")
        .arg(count, records == 1 ? QStringLiteral("was") : QStringLiteral("were"), rest, kept);
}
// The local mail store can be read but not written (permissions, a read-only disk).
inline QString storeReadOnly(const QString &folder, const QString &why)
{
    return QStringLiteral("Your saved mail in %1 can be read but not changed, so new mail and changes are shown "
                          "only until Ostrel closes. (%2)")
        .arg(folder, why);
}
// An import ended with some of its messages not stored (a full disk, a store that cannot be
// written): how many the next start will still have.
inline QString importPartlySaved(int saved, int imported, const QString &why)
{
    const QLocale numbers(QLocale::English, QLocale::UnitedStates);
    const QString brought = QStringLiteral("The import brought %1 %2")
                                .arg(numbers.toString(imported),
                                     imported == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
    if (saved == 0) {
        return QStringLiteral("%1, but none could be saved on this computer: %2 shown only until Ostrel closes. (%3)")
            .arg(brought, imported == 1 ? QStringLiteral("it is") : QStringLiteral("they are"), why);
    }
    const int unsaved = imported - saved;
    return QStringLiteral("%1; %2 %3 saved on this computer, and the other %4 %5 shown only until Ostrel closes. (%6)")
        .arg(brought, numbers.toString(saved), saved == 1 ? QStringLiteral("was") : QStringLiteral("were"),
             numbers.toString(unsaved), unsaved == 1 ? QStringLiteral("is") : QStringLiteral("are"), why);
}

inline QString storeNotWritten(const QString &why)
{
    return QStringLiteral("Your mail could not be saved on this computer: %1. New mail and changes are shown until "
                          "Ostrel closes.")
        .arg(why);
}

} // namespace notice_texts
