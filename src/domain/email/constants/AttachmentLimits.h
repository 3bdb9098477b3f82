#pragma once

#include <QtGlobal>

// The files to attach to one message: at most 4, each and all together at most 20 MB, where
// 1 MB is 1,000,000 bytes, as users count file sizes. Checked when a file is added and again
// when the message is sent, and no file is read past them.
namespace attachment_limits {

inline constexpr qint64 maxBytes = 20'000'000;
inline constexpr int maxFiles = 4;

} // namespace attachment_limits
