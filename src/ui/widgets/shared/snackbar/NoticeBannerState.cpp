/*
 * Passes the shared notice queue's current notice to the banner view, along with the look
 * OstrelSnackbar gives for its kind. No notice is stored here: the getters ask the queue at the
 * time of the call, and the queue's two signals are forwarded so that bindings read them again.
 * Dismissing and triggering the action go straight back to the queue.
 */
#include "ui/widgets/shared/snackbar/NoticeBannerState.h"

#include "domain/api/OstrelSnackbar.h"

#include <QAccessible>

NoticeBannerState::NoticeBannerState(QObject *parent)
    : QObject(parent)
    , m_queue(NoticeQueue::instance())
{
    // One signal covers the notice's content and its look, the other only whether it is shown, so
    // a notice can be replaced while the banner stays up. Both connections end with this object,
    // while the queue lives on its own.
    connect(&m_queue, &NoticeQueue::currentChanged, this, &NoticeBannerState::noticeChanged);
    connect(&m_queue, &NoticeQueue::visibleChanged, this, &NoticeBannerState::shownChanged);
}

bool NoticeBannerState::isActive() const
{
    return m_queue.isActive();
}

bool NoticeBannerState::isShown() const
{
    return m_queue.isVisible();
}

QString NoticeBannerState::text() const
{
    return m_queue.current().text;
}

QString NoticeBannerState::actionLabel() const
{
    return m_queue.current().actionLabel;
}

int NoticeBannerState::kind() const
{
    return int(m_queue.current().kind);
}

QColor NoticeBannerState::backgroundColor() const
{
    // fromRgba keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
    return QColor::fromRgba(OstrelSnackbar::look(m_queue.current().kind).backgroundArgb);
}

QString NoticeBannerState::glyph() const
{
    const char16_t glyph = OstrelSnackbar::look(m_queue.current().kind).glyph;
    // A zero glyph means the kind has no icon; without this test the string would hold one null
    // character instead of being empty.
    return glyph ? QString(QChar(glyph)) : QString();
}

int NoticeBannerState::textSize() const
{
    return OstrelSnackbar::look(m_queue.current().kind).textSize;
}

bool NoticeBannerState::mediumWeight() const
{
    return OstrelSnackbar::look(m_queue.current().kind).mediumWeight;
}

bool NoticeBannerState::centered() const
{
    return OstrelSnackbar::look(m_queue.current().kind).centered;
}

int NoticeBannerState::cornerRadius() const
{
    return OstrelSnackbar::look(m_queue.current().kind).cornerRadius;
}

int NoticeBannerState::iconSpacing() const
{
    return OstrelSnackbar::look(m_queue.current().kind).iconSpacing;
}

// Declared CONSTANT, like the width, margins and padding below, so bindings do not follow a change
// in it while the program runs.
int NoticeBannerState::transitionMs() const
{
    return m_queue.transitionMs();
}

int NoticeBannerState::maxWidth() const
{
    return OstrelSnackbar::kMaxWidth;
}

int NoticeBannerState::marginLeft() const
{
    return OstrelSnackbar::kMarginLeft;
}

int NoticeBannerState::marginTop() const
{
    return OstrelSnackbar::kMarginTop;
}

int NoticeBannerState::marginRight() const
{
    return OstrelSnackbar::kMarginRight;
}

int NoticeBannerState::padding() const
{
    return OstrelSnackbar::kPadding;
}

void NoticeBannerState::dismiss()
{
    m_queue.dismiss();
}

void NoticeBannerState::triggerAction()
{
    m_queue.triggerAction();
}

void NoticeBannerState::announce(QObject *card) const
{
    // Nothing is built when no screen reader listens: updateAccessibility looks first.
    if (!card)
        return;
    // The event can live on the stack because updateAccessibility does not take ownership of it.
    QAccessibleEvent alert(card, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
