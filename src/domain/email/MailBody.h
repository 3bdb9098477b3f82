#pragma once

#include "platform/boxstore/BoxStoredText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A message body (`textData`, `textHtml`), kept as the UTF-8 bytes it arrives and is stored in.
//
// Bodies are most of a mailbox's bytes but only one message's are read at a time, so they stay
// UTF-8 (half the memory of a QString for most mail, nothing to convert on the way between the
// server and the store) and become a QString when a screen asks for one. The bytes are always
// strict UTF-8, so toString() gives back the text exactly, a leading byte-order mark included.
//
// A body read from the local store stays in the store's file until it is first asked for
// (utf8(), toString()), and is kept from then on: the mailbox's bodies cost no memory after the
// store opens. A body the store has just written goes back to its file the same way
// (leaveInStore), so an import or a new message costs no more than the mailbox reopened. That first read can fail (the file was damaged or the store closed since): it
// throws BoxError, and the callers at the edges report it like any other store error.
class MailBody
{
public:
    MailBody() = default;
    // A lone surrogate is written as QString::toUtf8 writes it.
    MailBody(const QString &text); // NOLINT(google-explicit-constructor): bodies are assigned from texts

    // Null when the bytes are not strict UTF-8.
    static std::optional<MailBody> fromUtf8(QByteArray utf8);
    // For bytes a reader has already checked to be strict UTF-8.
    static MailBody fromCheckedUtf8(QByteArray utf8);
    // A body that stays in the store's file until it is asked for.
    static MailBody inStore(BoxStoredText stored);
    // Once the store has written this body where stored says: the bytes are let go and read back
    // from there when next asked for, as those of a body read from the store. Const, as the first
    // read is: the text stays the same, only where it is held changes. A copy of the bytes taken
    // earlier (utf8() by value, a screen's, the search index's) stays as it was.
    void leaveInStore(BoxStoredText stored) const;

    // Read from the store first when the body is still there. Throws BoxError.
    const QByteArray &utf8() const;
    QString toString() const;
    // The text for a screen: a body that cannot be read from the store gives an empty text, a
    // log line and the error notice, once per read.
    QString textForScreen() const;
    // The same for a screen that reads the bytes (a large body is prepared from them off the
    // UI thread).
    QByteArray utf8ForScreen() const;
    bool isEmpty() const { return m_stored.isNull() ? m_utf8.isEmpty() : m_stored.size() == 0; }
    // Whether the body has not been read from the store yet.
    bool isInStore() const { return !m_stored.isNull(); }
    // Where a body not read yet lies in the store, for a reader on another thread that must not
    // fill the shared record in; null once read.
    const BoxStoredText &stored() const { return m_stored; }

    // Compares the texts (reading bodies from the store).
    friend bool operator==(const MailBody &a, const MailBody &b) { return a.utf8() == b.utf8(); }
    friend bool operator!=(const MailBody &a, const MailBody &b) { return !(a == b); }

private:
    explicit MailBody(QByteArray utf8) : m_utf8(std::move(utf8)) {}

    // Filled from m_stored at the first read: a record is shared, and its body is read on demand
    // by whoever holds it (the screens run on one thread).
    mutable QByteArray m_utf8;
    mutable BoxStoredText m_stored;
};
