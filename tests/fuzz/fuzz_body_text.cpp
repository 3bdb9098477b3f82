// Reads the fuzzer's bytes as a message body (as UTF-8, the way bodies are kept) and checks what
// must hold for any body: the cleaned text is no longer than the body, its blocks and the white
// space they were cut at give it back whole, no block is over the size or (for a body of valid
// UTF-8) cuts a character, and each block's spans give back its text, every link span starting
// with a scheme or "www." and ending on no sentence punctuation.
#include "domain/email/EmailBodyText.h"

#include <QByteArray>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace email_body_text;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool validUtf8 = QString::fromUtf8(body).toUtf8() == body;
    const PreparedBody prepared = prepareBody(body);
    check(prepared.utf8.size() <= body.size(), "the cleaned text is longer than the body");

    QByteArray joined;
    for (qsizetype i = 0; i < prepared.blocks.size(); ++i) {
        const Block &block = prepared.blocks.at(i);
        check(block.start <= block.end && block.end - block.start <= kBlockBytes, "a block is over the size");
        joined += prepared.utf8.mid(block.start, block.end - block.start);
        const qsizetype next = i + 1 < prepared.blocks.size() ? prepared.blocks.at(i + 1).start : prepared.utf8.size();
        check(next >= block.end, "blocks overlap");
        const QByteArray cut = prepared.utf8.mid(block.end, next - block.end);
        check(cut.isEmpty() || cut == " " || cut == "\n" || cut == "\n\n", "a cut at something other than white space");
        check(block.gapAfter == (cut == "\n\n"), "a gap without a blank line");
        joined += cut;
        if (validUtf8)
            check(block.end == prepared.utf8.size() || (uchar(prepared.utf8.at(block.end)) & 0xC0) != 0x80, "a block cuts a character");

        const QString text = prepared.blockText(i);
        QString spansText;
        for (const Span &span : buildRichTextWithLinks(text)) {
            spansText += span.text;
            if (!span.isLink)
                continue;
            const QString lower = span.text.toLower();
            check(lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"www."), "a link without a scheme");
            check(!QStringLiteral(".,;:!?").contains(span.text.back()), "a link ending on punctuation");
        }
        check(spansText == text, "the spans do not give back the block");
        blockRichText(text, QStringLiteral("#2196f3"));
    }
    check(joined == prepared.utf8, "the blocks do not give back the cleaned text");
    return 0;
}
