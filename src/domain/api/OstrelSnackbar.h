#pragma once

#include "platform/notify/NoticeQueue.h"

#include <QString>

// How a notice of each kind looks on screen.
struct NoticeLook
{
    quint32 backgroundArgb;
    char16_t glyph;       // icon of the "OstrelIcons" font, 0 for none
    int textSize;
    bool mediumWeight;
    bool centered;
    int cornerRadius;
    int iconSpacing;
};

// Notices raised from anywhere, services included; they go to the one notice queue, which shows
// them one after another at the top of the window.
class OstrelSnackbar
{
public:
    static constexpr int kMaxWidth = 300;
    static constexpr int kMarginLeft = 15;
    static constexpr int kMarginTop = 15;
    static constexpr int kMarginRight = 15;
    static constexpr int kMarginBottom = 0;
    static constexpr int kPadding = 16;

    static void showErrorSnackbar(const QString &message);
    static void showSuccessSnackbar(const QString &message);
    static void showInfoSnackbar();

    static NoticeLook look(Notice::Kind kind);
};
