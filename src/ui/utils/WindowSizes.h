#pragma once

#include "platform/window/WindowManager.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <optional>

// What the window is asked to be at each moment of a run, in one table (WindowSizes.cpp):
//
//   moment                          size       background   then
//   start, after the services       1400x900   transparent  shown, focused
//   start, mailbox (signed in)      1400x900   transparent  shown, focused
//   start, login screen             400x600    transparent  shown, focused
//   sign-in completed               1450x800   black        shown, focused, resizable
//   logout from the rail            400x600    black        shown, focused, fixed size
//   session refused by the server   400x600    transparent  shown, focused, resizable
//
// The mailbox moments use the size and place the mailbox window had when it was last left, once
// there is one (`WindowMemory`). Whatever is asked, the window manager fits it to the screen.
namespace window_sizes {

enum class Moment { Start, StartOnMailbox, StartOnLogin, SignedIn, SignedOut, SessionExpired };

struct Request
{
    QSize size;
    quint32 backgroundArgb = 0x00000000;
    // Unset: the window's resizability stays as it is.
    std::optional<bool> resizable;
    // The mailbox is shown: a remembered mailbox geometry applies.
    bool mailbox = false;
};

const Request &requestFor(Moment moment);

// The options for `moment`, with the mailbox window's remembered geometry where it applies.
WindowOptions optionsFor(Moment moment, const std::optional<QRect> &rememberedMailbox);

// Sizes the window for `moment` (remembered geometry from `memory`, if any), shows and focuses it,
// then sets its resizability where the table says. Callers start it without waiting.
QCoro::Task<> applyMoment(WindowManager &windowManager, Moment moment);

} // namespace window_sizes

// The mailbox window's size and place between runs, kept in the data folder ("window.ini"), as
// desktop programs remember their main window.
namespace window_memory {

std::optional<QRect> mailboxGeometry();
void rememberMailboxGeometry(const QRect &geometry);

} // namespace window_memory
