/*
 * Puts error, success and fixed "coming soon" messages on the shared NoticeQueue, and maps each
 * notice kind to its colours, icon and text measurements.
 */
#include "domain/api/OstrelSnackbar.h"

#include "domain/api/NoticeTexts.h"

void OstrelSnackbar::showErrorSnackbar(const QString &message)
{
    NoticeQueue::instance().enqueue({Notice::Kind::Error, message});
}

void OstrelSnackbar::showSuccessSnackbar(const QString &message)
{
    NoticeQueue::instance().enqueue({Notice::Kind::Success, message});
}

void OstrelSnackbar::showInfoSnackbar()
{
    NoticeQueue::instance().enqueue({Notice::Kind::Info, notice_texts::comingSoon});
}

NoticeLook OstrelSnackbar::look(Notice::Kind kind)
{
    switch (kind) {
    case Notice::Kind::Error:
        return {0xFFF44336, 0, 14, true, false, 5, 0};
    case Notice::Kind::Success:
        return {0xFF4CAF50, 0xEB28, 15, false, true, 0, 10};
    case Notice::Kind::Info:
        // Info leaves the switch for the final return, which also answers a value outside the
        // enumeration.
        break;
    }
    return {0xFF2196F3, 0xE9B5, 15, false, true, 0, 10};
}
