// Reads the fuzzer's bytes as a configuration file, then checks what must hold for any file:
// every key kept is a valid name, no value spans lines, and the settings written back as
// KEY="value" lines read back exactly.
#include "platform/config/EnvFile.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isValidKey(const QString &key)
{
    if (key.isEmpty() || (key.front() >= u'0' && key.front() <= u'9'))
        return false;
    for (QChar c : key) {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !(c >= u'0' && c <= u'9') && c != u'_')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A warning for every line that is not a setting would drown the fuzzer's own output.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.config.warning=false"));
        return true;
    }();
    Q_UNUSED(quiet);

    const EnvFile file
        = EnvFile::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), QStringLiteral("fuzz"));
    QByteArray written;
    for (auto it = file.values().cbegin(); it != file.values().cend(); ++it) {
        check(isValidKey(it.key()), "a key that is not a name was kept");
        check(!it.value().contains(u'\n'), "a value spans lines");
        check(file.value(it.key()) == it.value(), "a kept key cannot be looked up");
        written += it.key().toUtf8() + "=\"" + it.value().toUtf8() + "\"\n";
    }
    const EnvFile again = EnvFile::parse(written, QStringLiteral("fuzz-written"));
    check(again.values() == file.values(), "the settings written back read differently");
    return 0;
}
