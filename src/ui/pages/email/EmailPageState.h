#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The mailbox page's state: the page's builds. The page is built when it starts, whenever the
// mail service raises `update` and whenever the window's width changes; each build decides the
// arrangement (`isWide`: wider than the laptop breakpoint) and whether the mailbox has mail (or
// may have: the store is still being opened), and
// on desktop asks for a resizable window (signing out fixes the window's size; the mailbox gives
// the freedom back). A change of the mail list alone does not build the page.
class EmailPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY screenWidthChanged)
    Q_PROPERTY(bool isWide READ isWide NOTIFY built)
    Q_PROPERTY(bool hasMail READ hasMail NOTIFY built)

public:
    explicit EmailPageState(QObject *parent = nullptr);

    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double width);
    bool isWide() const { return m_isWide; }
    bool hasMail() const { return m_hasMail; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void screenWidthChanged();
    void built();

private:
    void build();

    double m_screenWidth = 0;
    bool m_isWide = false;
    bool m_hasMail = false;
    bool m_isComplete = false;
};
