/*
 * Keeps the drag state that the zone displays and passes dropped addresses on to the attach
 * function.
 */
#include "DropZoneState.h"

#include "ComposeFiles.h"
#include "domain/email/EmailService.h"
#include "platform/registry/ServiceRegistry.h"

DropZoneState::DropZoneState(QObject *parent)
    : DropZoneState(ServiceRegistry::instance().find<EmailService>(), parent)
{
}

DropZoneState::DropZoneState(EmailService &emails, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
{
}

void DropZoneState::setDragging(bool dragging)
{
    // Repeated enter or leave events stay silent.
    if (m_isDragging == dragging)
        return;
    m_isDragging = dragging;
    Q_EMIT isDraggingChanged();
}

void DropZoneState::dragEntered()
{
    setDragging(true);
}

void DropZoneState::dragLeft()
{
    setDragging(false);
}

void DropZoneState::drop(const QList<QUrl> &urls)
{
    // The drop itself ends the drag, so the highlight does not depend on a leave event following.
    setDragging(false);
    compose_files::attach(m_emails, urls);
}
