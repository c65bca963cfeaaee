/*
 * Turns font requests into Qt fonts, and measures and draws UTF-8 text with the font, colours and
 * background mode held by a device context. Fonts are sized once, when created, so that a line
 * fits the requested cell. The text calls convert their bytes with TextArgument, measure with
 * QFontMetrics and draw each line through DrawTextRun. DrawTextA first strips mnemonic marks and
 * breaks the text into lines, and its measuring mode uses those same lines, so measured and drawn
 * layouts agree. A line's height is ascent plus descent throughout, without the font's leading.
 */
#include "platform/win/gdi_text.h"

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/device_context.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace plat::win {

namespace {

constexpr char kUiFace[] = "Microsoft YaHei";
constexpr char kUiFaceHere[] = "Noto Sans CJK SC";

int LineHeight(const QFont &font)
{
    const QFontMetrics m(font);
    return m.ascent() + m.descent();
}

// The largest pixel size whose line fits the cell; found once per face.
int PixelSizeForCell(QFont font, int cell)
{
    // The lock guards only the map. It is free while sizes are tried, so two threads may work out
    // the same key at once; both store the same answer.
    static plat::Mutex lock;
    static auto *known = new std::map<std::tuple<QString, int, bool, int>, int>;
    // Everything set on the font that can change the fit belongs in this key; a style missing here
    // would get the size found for another.
    const auto key = std::make_tuple(font.family(), int(font.weight()), font.italic(), cell);
    {
        plat::MutexLock guard(lock);
        auto it = known->find(key);
        if (it != known->end())
            return it->second;
    }
    // Tries sizes downwards from the cell, so the first that fits is the largest; since ascent and
    // descent usually exceed the pixel size, the answer tends to lie below the cell. If none fits,
    // 1 remains, as a pixel size must be positive.
    int size = 1;
    for (int px = cell; px > 1; --px) {
        font.setPixelSize(px);
        if (LineHeight(font) <= cell) {
            size = px;
            break;
        }
    }
    plat::MutexLock guard(lock);
    (*known)[key] = size;
    return size;
}

// Drops the '&' marks of mnemonics ("&&" is one '&').
QString WithoutPrefixes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the mark and then copies the next character whatever it is, which is how "&&"
        // yields one '&'. "Save && E&xit" becomes "Save & Exit"; a lone '&' at the very end is
        // dropped.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        out += text[i];
    }
    return out;
}

// One line ready to draw, with its advance width in pixels, kept so that aligning and filling the
// background need no second measurement.
struct TextLine {
    QString text;
    int width;
};

// Splits at line feeds, dropping a carriage return before each, and measures every line. With wrap
// on, QTextLayout divides each paragraph further to fit the width; otherwise the width is ignored.
std::vector<TextLine> BreakLines(const QString &text, const QFont &font, int width, bool wrap)
{
    std::vector<TextLine> lines;
    const QFontMetrics m(font);
    for (const QString &paragraph : text.split(u'\n')) {
        QString para = paragraph;
        if (para.endsWith(u'\r'))
            para.chop(1);
        if (!wrap) {
            lines.push_back(TextLine{para, m.horizontalAdvance(para)});
            continue;
        }
        QTextLayout layout(para, font);
        QTextOption option;
        // Breaks inside a word when the word alone is wider than the line, so long words do not
        // run out of the box.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // An empty or reversed rectangle gives a width of zero or less; at least one pixel is
            // passed on to the layout.
            line.setLineWidth(std::max(width, 1));
            const QString part = para.mid(line.textStart(), line.textLength());
            lines.push_back(TextLine{part, m.horizontalAdvance(part)});
        }
        layout.endLayout();
        if (para.isEmpty() && lines.empty())
            lines.push_back(TextLine{QString(), 0});
    }
    return lines;
}

// The y given is the top of the line, while QPainter places text by its baseline, so the ascent is
// added. In OPAQUE mode the background is filled first, over the line's advance width and full
// height.
void DrawTextRun(QPainter &p, const DeviceContext &dc, const QFont &font, int x, int y, const TextLine &line,
                 int ascent, int height)
{
    if (dc.bkMode == OPAQUE)
        p.fillRect(QRect(x, y, line.width, height), ColourOf(dc.bkColour));
    p.setFont(font);
    p.setPen(ColourOf(dc.textColour));
    p.drawText(QPoint(x, y + ascent), line.text);
}

} // namespace

// A null or empty name, or kUiFace in any letter case, gives kUiFaceHere; other names are passed
// on for Qt to match.
QString FaceFor(const char *requested)
{
    if (!requested || !*requested || QString::fromUtf8(requested).compare(kUiFace, Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(kUiFaceHere);
    return QString::fromUtf8(requested);
}

// Builds the object without registering it; the caller passes it to AddObject. A negative height
// is the em size in pixels, a positive one the cell that the whole line must fit, and zero means a
// cell of 16.
GdiPtr MakeFontObject(int height, int weight, bool italic, bool underline, bool strikeOut, const char *face)
{
    QFont font(FaceFor(face));
    // FW_DONTCARE is zero and would otherwise be clamped to 100, a very thin face, so it is turned
    // into the normal weight first.
    font.setWeight(QFont::Weight(std::clamp(weight == FW_DONTCARE ? FW_NORMAL : weight, 100, 900)));
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    if (height < 0)
        font.setPixelSize(-height);
    else
        font.setPixelSize(PixelSizeForCell(font, height == 0 ? 16 : height));
    auto o = std::make_shared<GdiObject>();
    o->kind = GdiKind::Font;
    o->height = height;
    o->weight = weight;
    o->font = font;
    return o;
}

// The length counts bytes, not characters, and a negative one means the text ends at its null. A
// character cut in half by the length is not decoded properly.
QString TextArgument(const char *text, int length)
{
    if (!text)
        return QString();
    const qsizetype n = length < 0 ? qsizetype(std::strlen(text)) : qsizetype(length);
    return QString::fromUtf8(text, n);
}

} // namespace plat::win

using namespace plat::win;

// The unnamed parameters, such as width, escapement and character set, have no effect on the font.
HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD, DWORD,
                  DWORD, DWORD, DWORD, LPCSTR faceName)
{
    GdiPtr o = MakeFontObject(height, weight, italic != 0, underline != 0, strikeOut != 0, faceName);
    return static_cast<HFONT>(AddObject(o));
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE *size)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc || !size || !text)
        return FALSE;
    const QFontMetrics m(dc->font->font);
    *size = SIZE{m.horizontalAdvance(TextArgument(text, length)), m.ascent() + m.descent()};
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc || !text)
        return FALSE;
    const QFont font = dc->font->font;
    const QFontMetrics m(font);
    const TextLine line{TextArgument(text, length), 0};
    const int height = m.ascent() + m.descent();
    const TextLine measured{line.text, m.horizontalAdvance(line.text)};
    // The area is wider than the advance by one line height, leaving room for glyphs that lean or
    // reach past it.
    DrawOnContext(dc, QRect(x, y, measured.width + height, height), [&](QPainter &p) {
        DrawTextRun(p, *dc, font, x, y, measured, m.ascent(), height);
    });
    return TRUE;
}

// Prepares the text, breaks it into lines, finds the top of the first, and then either reports the
// size or draws. The result is the height of the text in pixels, or 0 for a bad argument.
int DrawTextA(HDC hdc, LPCSTR text, int length, RECT *rect, UINT format)
{
    DcPtr dc = FindContext(hdc, __func__);
    if (!dc || !text || !rect)
        return 0;
    QString s = TextArgument(text, length);
    if (!(format & DT_NOPREFIX))
        s = WithoutPrefixes(s);
    const QFont font = dc->font->font;
    const QFontMetrics m(font);
    const int lineHeight = m.ascent() + m.descent();
    const QRect box(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    const bool single = format & DT_SINGLELINE;
    // Line breaks are turned into spaces first, so BreakLines yields exactly one line.
    // DT_SINGLELINE also switches off DT_WORDBREAK below.
    if (single)
        s.replace(u'\n', u' ').remove(u'\r');
    const std::vector<TextLine> lines = BreakLines(s, font, box.width(), !single && (format & DT_WORDBREAK));
    const int total = lineHeight * int(lines.size());

    int top = box.top();
    // Vertical alignment applies to single lines only. In a box with top 10 and height 30, a 16
    // pixel line starts at 17 when centred and at 24 at the bottom; the + 1 there is needed
    // because QRect's bottom is its last row.
    if (single && (format & DT_VCENTER))
        top = box.top() + (box.height() - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        top = box.bottom() + 1 - lineHeight;

    // Writes the size back into the caller's rectangle and draws nothing. The left and top stay,
    // and the right edge follows the widest line, so it may move either way.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine &l : lines)
            widest = std::max(widest, l.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    const QRect bounds = (format & DT_NOCLIP) ? box.united(QRect(box.left(), top, box.width() * 4, total)) : box;
    DrawOnContext(dc, bounds, [&](QPainter &p) {
        // Intersects with the clip already set on the painter instead of replacing it, so the
        // context's own limits still hold.
        if (!(format & DT_NOCLIP))
            p.setClipRect(box, Qt::IntersectClip);
        int y = top;
        for (const TextLine &l : lines) {
            // A line wider than the box gets a negative remainder when centred and starts left of
            // the box, losing about the same on both sides when clipped.
            int x = box.left();
            if (format & DT_CENTER)
                x = box.left() + (box.width() - l.width) / 2;
            else if (format & DT_RIGHT)
                x = box.right() + 1 - l.width;
            DrawTextRun(p, *dc, font, x, y, l, m.ascent(), lineHeight);
            y += lineHeight;
        }
    });
    return single ? lineHeight : total;
}
