#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class EmailService;
class QQuickWindow;

// Times the start for the "--measure-start" switch, from a clock started first thing in main
// (the few milliseconds the process spends before main are not counted), and prints to stdout:
//   "first frame: N ms"   the window's first frame on screen;
//   "store opened: N ms"  the stored mail is in the list (the store's opening has completed);
//   "longest stall: N ms (ended at M ms)"
//                         the longest gap between two ticks of a 5 ms timer on this thread,
//                         from the first frame until half a second after the list was filled.
// Then it calls `finished`. A gap of a tick or two is the timer's own granularity, not a stall.
class StartMeasure : public QObject
{
public:
    StartMeasure(QElapsedTimer sinceStart, std::function<void()> finished);

    void watchWindow(QQuickWindow &window);

private:
    void watchMailbox(EmailService &emails);
    void onFirstFrame(qint64 swappedAt);
    void onStoreOpened();
    void onTick();
    void finish();

    QElapsedTimer m_sinceStart;
    std::function<void()> m_finished;
    QTimer m_ticks;
    qint64 m_lastTick = -1;
    qint64 m_longestStall = 0;
    qint64 m_longestStallEnd = 0;
    bool m_watchingMailbox = false;
    bool m_framed = false;
    bool m_storeOpened = false;
    bool m_done = false;
};
