#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocument>

// The one rich-text body document of the whole program: the compose form, the quick reply and
// the list share it. Created once at start and kept in the registry; it is never recreated,
// only cleared. Only plain text leaves it: the styles an editor view applies stay inside.
//
// Views. A QML text editor keeps a document of its own and cannot show another one, so each
// editor view attaches its own document here (`attachView`). The controller's document is the
// source of truth; an attached document starts as a copy of it, and from then on every change
// to any of them (typing, a style, an insert or a clear here) is copied into all the others
// straight away. So the read-out, the insert and the clear act on what the user sees, two
// views open at once show the same text, and a view that goes away takes nothing with it: the
// next one to attach shows the body again.
class TextEditorController : public QObject
{
    Q_OBJECT

public:
    explicit TextEditorController(QObject *parent = nullptr);
    ~TextEditorController() override;

    // Every line of the body, each ending in "\n"; an empty body reads "\n". No styles.
    Q_INVOKABLE QString plainText() const;
    // `text` at the very start of the body, unstyled, in front of whatever is there.
    Q_INVOKABLE void insertPlainTextAtStart(const QString &text);
    // Empties the body, styles and all; every cursor goes to position 0.
    Q_INVOKABLE void clear();

    // The body itself, for reading (tests, a view that wants its formats).
    const QTextDocument &document() const { return m_document; }

    // A view's own document joins: it is overwritten with the body and kept equal to it until
    // it is detached or destroyed. Attaching one twice changes nothing.
    void attachView(QTextDocument *view);
    void detachView(QTextDocument *view);
    int attachedViewCount() const { return int(m_views.size()); }
    // True while a change of one document is being copied into the others (a view that reacts
    // to its own document's changes can tell its user's edits from the copies).
    bool isMirroring() const { return m_mirroring; }

Q_SIGNALS:
    // The body changed: typed into a view, styled, inserted into or cleared.
    void contentsChanged();

private:
    void mirrorChange(QTextDocument *source, int position, int charsRemoved, int charsAdded);
    QList<QTextDocument *> documents();

    QTextDocument m_document;
    QList<QPointer<QTextDocument>> m_views;
    // Set while a change is being copied, so that the copies are not copied back.
    bool m_mirroring = false;
};
