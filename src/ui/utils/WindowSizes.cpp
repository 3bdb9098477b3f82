/*
 * Maps a moment of the run to a window size, background and resizability, and applies them through
 * the window manager. applyMoment reads the stored mailbox rectangle, optionsFor lets it replace
 * the table's size and adds a position, and the resizability follows once the sizing has
 * completed. The rectangle is kept in an INI file in the data directory, checked on reading as
 * well as on writing.
 */
#include "ui/utils/WindowSizes.h"

#include "platform/system/DataLocation.h"

#include <QFile>
#include <QSettings>

namespace window_sizes {

namespace {

constexpr quint32 kTransparent = 0x00000000;
constexpr quint32 kBlack = 0xFF000000;

} // namespace

const Request &requestFor(Moment moment)
{
    // The table is static, so the returned reference stays valid after the call. Each Moment needs
    // a row here, because the end of the function is declared unreachable.
    struct Row
    {
        Moment moment;
        Request request;
    };
    //   moment                   size              background    resizable     mailbox shown
    static const Row table[] = {
        {Moment::Start,          {QSize(1400, 900), kTransparent, std::nullopt, false}},
        {Moment::StartOnMailbox, {QSize(1400, 900), kTransparent, std::nullopt, true}},
        {Moment::StartOnLogin,   {QSize(400, 600),  kTransparent, std::nullopt, false}},
        {Moment::SignedIn,       {QSize(1450, 800), kBlack,       true,         true}},
        {Moment::SignedOut,      {QSize(400, 600),  kBlack,       false,        false}},
        {Moment::SessionExpired, {QSize(400, 600),  kTransparent, true,         false}},
    };
    for (const Row &row : table) {
        if (row.moment == moment)
            return row.request;
    }
    Q_UNREACHABLE();
}

WindowOptions optionsFor(Moment moment, const std::optional<QRect> &rememberedMailbox)
{
    const Request &request = requestFor(moment);
    WindowOptions options;
    options.size = request.size;
    options.backgroundArgb = request.backgroundArgb;
    // For SignedIn, a remembered 1200x700 at (50, 40) replaces 1450x800 and sets the position; the
    // black background stays. Without one, the position is left as WindowOptions has it.
    if (request.mailbox && rememberedMailbox && rememberedMailbox->isValid()) {
        options.size = rememberedMailbox->size();
        options.position = rememberedMailbox->topLeft();
    }
    return options;
}

QCoro::Task<> applyMoment(WindowManager &windowManager, Moment moment)
{
    const Request &request = requestFor(moment);
    co_await setWindowSize(windowManager, optionsFor(moment, window_memory::mailboxGeometry()));
    // This tests whether a value is set, not the value itself: SignedOut holds false and still
    // makes the call.
    if (request.resizable)
        co_await windowManager.setResizable(*request.resizable);
}

} // namespace window_sizes

namespace window_memory {

namespace {

const QString kKey = QStringLiteral("mailbox/geometry");

QString settingsPath()
{
    return dataDirectory() + QStringLiteral("/window.ini");
}

} // namespace

std::optional<QRect> mailboxGeometry()
{
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    // A missing key yields a null rectangle, which the validity test below turns into no memory.
    const QRect geometry = settings.value(kKey).toRect();
    // Anything unreadable or absurd is no memory at all; the screen check comes later.
    if (!geometry.isValid() || geometry.width() < 100 || geometry.height() < 100)
        return std::nullopt;
    return geometry;
}

void rememberMailboxGeometry(const QRect &geometry)
{
    if (!geometry.isValid())
        return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    if (settings.value(kKey).toRect() == geometry)
        return;
    settings.setValue(kKey, geometry);
    // Written out now, so that the file exists when its permissions are narrowed to the owner.
    settings.sync();
    QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace window_memory
