/*
 * Keeps an XML text in one string with an index of its elements beside it, so that elements can be
 * found, read and added in place. ParseDoc runs BuildIndex, which cuts the text into nodes with
 * ScanNode and records offset, lengths and links for the elements. FindElem, IntoElem and
 * OutOfElem move a position over that index, and GetData and AddElem work at that position.
 * AddElem edits the text and then corrects the recorded offsets, so text and index must change
 * together. Damaged markup is still indexed, with flags and an error text.
 */
#include "common/markup_stl.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Records per segment. All segments but the last are full, so the place of a record follows from
// its index alone.
constexpr size_t kSegment = 65536;
// The index stores offsets and lengths in 32 bits.
constexpr size_t kMaxDocument = UINT32_MAX;

enum ElemFlag : uint16_t {
    kFirstSibling = 0x01,
    kNotEnded = 0x02,
    kIllContent = 0x04,  // the element holds ill-formed content
    kDocIllFormed = 0x08, // on record 0 only
};

enum class NodeKind { Whitespace, Text, Element, EndTag, Instruction, Comment, CData, DocType, Declaration, Error };

// Offsets count from the start of the text given to ScanNode, which in GetData is the content of
// one element. The name range is set for start and end tags alone. A node that was read ends after
// its start, so the scanning loops always advance.
struct Node {
    NodeKind kind = NodeKind::Error;
    size_t start = 0;
    size_t end = 0; // one past the node
    size_t nameStart = 0;
    size_t nameEnd = 0;
    bool empty = false; // an empty-element tag
    std::string error;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameStart(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and refused.
    return (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || static_cast<unsigned char>(c) >= 'a';
}

// candidate agrees with name over its whole length, and name ends there or
// goes on with a character that cannot belong to a tag name.
bool NameMatches(std::string_view candidate, std::string_view name)
{
    // The text that may be longer is name: candidate "item" matches "item[2]" but not "items".
    // BuildIndex passes the end tag's name as candidate, FindElem the name of the element it looks
    // at.
    if (name.size() < candidate.size() || name.compare(0, candidate.size(), candidate) != 0)
        return false;
    return name.size() == candidate.size() || std::string_view(" =/[]").find(name[candidate.size()]) != std::string_view::npos;
}

// Every start tag an end tag can match shares the end tag's name up to the
// first character that may follow a name.
std::string_view MatchKey(std::string_view name)
{
    // Blanks and slashes need no mention because the scanner already ends names at them.
    return name.substr(0, name.find_first_of("=[]"));
}

void Unterminated(Node &n, const char *what, size_t textEnd)
{
    // The node takes the rest of the text, so nothing behind an unclosed construct is scanned as
    // markup.
    n.kind = NodeKind::Error;
    n.error = std::string(what) + " at offset " + std::to_string(n.start) + " unterminated";
    n.end = textEnd;
}

// Scanning goes on right after the "<".
void Incorrect(Node &n, const char *what)
{
    n.kind = NodeKind::Error;
    n.error = std::string("Incorrect ") + what + " at offset " + std::to_string(n.start);
    n.end = n.start + 1;
}

bool ScanNode(std::string_view t, size_t offset, Node &n, bool inDocType = false);

// The node ends right after seq, searched from "from" on.
void EndAt(Node &n, std::string_view t, size_t from, std::string_view seq, NodeKind kind, const char *what,
           bool inDocType)
{
    // Callers start the search behind the opening mark, so the dashes that open a comment cannot
    // also close it.
    size_t at = t.find(seq, from);
    if (at == std::string_view::npos)
        return Unterminated(n, inDocType ? "Doctype" : what, t.size());
    n.kind = kind;
    n.end = at + seq.size();
}

void ScanDocType(std::string_view t, Node &n)
{
    // Starts behind the three characters already checked. A ">" inside an inner declaration is
    // passed over with it, so the end found is that of the doctype itself.
    for (size_t p = n.start + 3; p < t.size(); ++p) {
        if (t[p] == '>') {
            n.kind = NodeKind::DocType;
            n.end = p + 1;
            return;
        }
        if (t[p] != '<')
            continue;
        // Declarations, comments and instructions inside are skipped whole.
        Node inner;
        ScanNode(t, p, inner, true);
        if (inner.kind == NodeKind::Error) {
            n.kind = NodeKind::Error;
            n.error = inner.error;
            // Scanning resumes where the inner node gave up, not at the end of the doctype.
            n.end = inner.end;
            return;
        }
        // The loop's ++p then lands on the first character after the inner node.
        p = inner.end - 1;
    }
    Unterminated(n, "Doctype", t.size());
}

void ScanBang(std::string_view t, Node &n, bool inDocType)
{
    const size_t at = n.start;
    const char *unknown = inDocType ? "Doctype" : "tag";
    // Each character is checked to exist before it is read. A text that stops here counts as
    // unterminated, not as incorrect.
    if (at + 2 >= t.size())
        return Unterminated(n, unknown, t.size());
    switch (t[at + 2]) {
    case '-':
        if (at + 3 >= t.size())
            return Unterminated(n, unknown, t.size());
        if (t[at + 3] != '-')
            return Incorrect(n, "comment tag");
        return EndAt(n, t, at + 4, "-->", NodeKind::Comment, "Comment", inDocType);
    case '[':
        // Inside a doctype, CDATA sections and further doctypes leave the switch and end in the
        // error below.
        if (inDocType)
            break;
        if (at + 3 >= t.size())
            return Unterminated(n, unknown, t.size());
        // Just the "C" is checked; GetData copes with a section whose opening is incomplete.
        if (t[at + 3] != 'C')
            return Incorrect(n, "tag");
        return EndAt(n, t, at + 4, "]]>", NodeKind::CData, "CDATA Section", inDocType);
    case 'D':
        if (inDocType)
            break;
        return ScanDocType(t, n);
    case 'E':
    case 'A':
    case 'N':
        return EndAt(n, t, at + 3, ">", NodeKind::Declaration, "tag", inDocType);
    default:
        break;
    }
    Incorrect(n, "! tag");
}

void ScanStartTag(std::string_view t, Node &n)
{
    n.nameStart = n.start + 1;
    n.nameEnd = std::min(t.find_first_of(" \t\r\n/>", n.nameStart), t.size());
    // A ">" inside a quoted value does not end the tag. The opening quote is remembered, so the
    // other kind may stand inside the value.
    char quote = 0;
    size_t p = n.nameEnd;
    for (; p < t.size(); ++p) {
        char c = t[p];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (p >= t.size())
        return Unterminated(n, "Element tag", t.size());
    n.kind = NodeKind::Element;
    n.end = p + 1;
    const size_t slash = p - 1;
    // A final slash marks an empty element when it follows the name, a blank or a quote. After an
    // unquoted value, as in a=x/, it belongs to the value and the element still needs an end tag.
    if (t[slash] == '/') {
        char before = t[slash - 1];
        n.empty = slash == n.nameEnd || IsBlank(before) || before == '"' || before == '\'';
    }
}

// Reads one node at offset; false at the end of the text.
bool ScanNode(std::string_view t, size_t offset, Node &n, bool inDocType)
{
    n = Node{};
    n.start = offset;
    if (offset >= t.size())
        return false;
    if (t[offset] != '<') {
        size_t p = offset;
        while (p < t.size() && IsBlank(t[p]))
            ++p;
        // Blanks are a node of their own when they fill the whole stretch up to the next "<" or
        // the end. Blanks in front of text stay part of the text.
        if (p > offset && (p == t.size() || t[p] == '<')) {
            n.kind = NodeKind::Whitespace;
            n.end = p;
        } else {
            n.kind = NodeKind::Text;
            n.end = std::min(t.find('<', offset), t.size());
        }
        return true;
    }
    if (offset + 1 >= t.size()) {
        Unterminated(n, inDocType ? "Doctype" : "tag", t.size());
        return true;
    }
    const char c = t[offset + 1];
    if (c == '/') {
        n.nameStart = offset + 2;
        n.nameEnd = std::min(t.find_first_of(" \t\r\n/>", n.nameStart), t.size());
        EndAt(n, t, n.nameStart, ">", NodeKind::EndTag, "Element end tag", inDocType);
    } else if (c == '?') {
        EndAt(n, t, offset + 2, "?>", NodeKind::Instruction, "Processing instruction", inDocType);
    } else if (c == '!') {
        ScanBang(t, n, inDocType);
    } else if (IsNameStart(c)) {
        ScanStartTag(t, n);
        // Replaces the message about the start tag with one about the doctype, as EndAt does for
        // the nodes it ends.
        if (inDocType && n.kind == NodeKind::Error)
            Unterminated(n, "Doctype", t.size());
    } else {
        Incorrect(n, "tag name character");
    }
    return true;
}

// Tags whose lengths do not fit the index are refused rather than recorded
// with wrong lengths, which would misplace every later edit.
void CheckTagLength(Node &n)
{
    // The node keeps its end, so scanning goes on behind it. A refused start tag never reaches the
    // stack of open tags, so its end tag has no partner of its own.
    const size_t len = n.end - n.start;
    if (n.kind == NodeKind::Element && len > CMarkupSTL::kMaxStartTag) {
        n.kind = NodeKind::Error;
        n.error = "Element tag at offset " + std::to_string(n.start) + " too long";
    } else if (n.kind == NodeKind::EndTag && len > CMarkupSTL::kMaxEndTag) {
        n.kind = NodeKind::Error;
        n.error = "Element end tag at offset " + std::to_string(n.start) + " too long";
    }
}

void AppendUtf8(std::string &out, uint32_t code)
{
    // Surrogates and values beyond Unicode have no UTF-8 form.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+4E2D becomes E4 B8 AD.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "&#65;" or "&#x4E2D;" at t[at]: the number, and where reading goes on.
// At most seven digits; no digits or the number 0 is no reference.
bool ReadNumericReference(std::string_view t, size_t at, uint32_t &code, size_t &next)
{
    if (at + 1 >= t.size() || t[at + 1] != '#')
        return false;
    const bool hex = at + 2 < t.size() && t[at + 2] == 'x';
    const size_t digits = at + 2 + (hex ? 1 : 0);
    size_t p = digits;
    uint32_t value = 0;
    // Reads up to eight digits, so that an eighth shows the number to be too long. Eight hex
    // digits still fit into 32 bits, so value cannot overflow.
    for (int d; p < t.size() && p - digits <= 7 && (d = DigitValue(t[p], hex)) >= 0; ++p)
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // For "&#65;" at offset 0 the digits start at 2, value becomes 6 and then 65, p stops at the
    // semicolon at 4 and next is 5.
    if (p == digits || p - digits > 7 || p >= t.size() || t[p] != ';' || value == 0)
        return false;
    code = value;
    next = p + 1;
    return true;
}

} // namespace

CMarkupSTL::CMarkupSTL()
{
    ParseDoc();
}

CMarkupSTL::CMarkupSTL(const char *text)
{
    SetDoc(text, text ? std::strlen(text) : 0);
}

CMarkupSTL::~CMarkupSTL()
{
    FreeElemPosArray();
}

void CMarkupSTL::FreeElemPosArray()
{
    m_segments.clear();
    m_segments.shrink_to_fit();
    // Must return to 0 together with the segments, because GrowElemPosArray works out the size of
    // the last segment from it.
    m_nAllocated = 0;
}

bool CMarkupSTL::SetDoc(const char *text, size_t length)
{
    if (text)
        m_strDoc.assign(text, length);
    else
        m_strDoc.clear();
    // Cleared here because ParseDoc appends to the error text.
    m_strError.clear();
    return ParseDoc();
}

bool CMarkupSTL::ParseDoc()
{
    FreeElemPosArray();
    // Index 0 stands for the document and, in the links, for no element, so elements begin at 1.
    m_iPosFree = 1;
    // A first guess of one element per 64 characters: 6400 characters give 108 records. NewElemPos
    // grows the index when that is too few.
    GrowElemPosArray(std::min(m_strDoc.size(), kMaxDocument) / 64 + 8);
    Elem(0) = ElemPos{};
    m_iPosParent = 0;
    m_iPos = 0;
    m_iPosChild = 0;
    m_nNodeType = 0;

    std::string error;
    if (m_strDoc.empty())
        error = "Empty document";
    else if (m_strDoc.size() > kMaxDocument)
        error = "Document too large";
    else
        BuildIndex(error);
    if (!error.empty()) {
        if (!m_strError.empty())
            m_strError += ", ";
        m_strError += error;
    }
    const uint32_t root = Elem(0).iElemChild;
    // True needs exactly one root element and no damage found on the way.
    return root && !Elem(root).iElemNext && !(Elem(0).nFlags & kDocIllFormed);
}

void CMarkupSTL::GrowElemPosArray(size_t wanted)
{
    // Once a segment exists, one call grows the index by at most kSegment records.
    if (!m_segments.empty())
        wanted = std::min(wanted, (m_segments.size() + 1) * kSegment);
    wanted = std::max(wanted, m_nAllocated + 1);
    while (m_nAllocated < wanted) {
        const size_t segments = m_segments.size();
        // With no segment yet the last one counts as full, which leads to the branch that adds
        // one.
        const size_t lastSize = segments ? m_nAllocated - (segments - 1) * kSegment : kSegment;
        // A part-filled last segment is replaced by a larger copy and the old one is freed. A
        // reference obtained from Elem must therefore not be used after a call of NewElemPos.
        if (lastSize < kSegment) {
            const size_t size = std::min(kSegment, wanted - (segments - 1) * kSegment);
            auto segment = std::make_unique<ElemPos[]>(size);
            std::copy(m_segments.back().get(), m_segments.back().get() + lastSize, segment.get());
            m_segments.back() = std::move(segment);
            m_nAllocated = (segments - 1) * kSegment + size;
        } else {
            const size_t size = std::min(kSegment, wanted - segments * kSegment);
            if (m_segments.size() == m_segments.capacity())
                m_segments.reserve(2 * (segments + 1) + 4);
            m_segments.push_back(std::make_unique<ElemPos[]>(size));
            m_nAllocated += size;
        }
    }
}

uint32_t CMarkupSTL::NewElemPos()
{
    // Asks for half as many again: with 100 records in use, 150.
    if (m_iPosFree >= m_nAllocated)
        GrowElemPosArray(m_iPosFree + m_iPosFree / 2);
    const uint32_t i = m_iPosFree++;
    Elem(i) = ElemPos{};
    return i;
}

std::string_view CMarkupSTL::TagName(uint32_t i) const
{
    std::string_view doc = m_strDoc;
    // The name is read from the text through nStart and not stored. The view points into m_strDoc
    // and is no longer valid once the text changes.
    size_t p = Elem(i).nStart + 1;
    while (p < doc.size() && doc[p] == ' ')
        ++p;
    const size_t end = std::min(doc.find_first_of(" \t\r\n<>=\\/?!", p), doc.size());
    return doc.substr(p, end - p);
}

void CMarkupSTL::LinkLastChild(uint32_t parent, uint32_t child)
{
    // The first child's iElemPrev points to the last sibling, so the end of the list is found
    // without a walk, while the last one's iElemNext is 0. With children a, b and c, a points back
    // to c, b to a and c to b.
    ElemPos &c = Elem(child);
    ElemPos &p = Elem(parent);
    c.iElemParent = parent;
    c.iElemNext = 0;
    if (!p.iElemChild) {
        p.iElemChild = child;
        c.iElemPrev = child;
        c.nFlags |= kFirstSibling;
    } else {
        ElemPos &first = Elem(p.iElemChild);
        c.iElemPrev = first.iElemPrev;
        Elem(first.iElemPrev).iElemNext = child;
        first.iElemPrev = child;
    }
}

void CMarkupSTL::KeepError(std::string &kept, const std::string &message) const
{
    if (kept.empty())
        kept = message;
}

void CMarkupSTL::BuildIndex(std::string &error)
{
    // The views in open and openKeys point into m_strDoc, so the text must stay unchanged while
    // this runs.
    const std::string_view doc = m_strDoc;
    std::vector<OpenTag> open;
    open.reserve(6);
    // Open tags per key, so a stray end tag costs no walk of a deep stack.
    std::unordered_map<std::string_view, size_t> openKeys;
    uint32_t parent = 0;
    Node node;
    for (size_t offset = 0; ScanNode(doc, offset, node); offset = node.end) {
        CheckTagLength(node);
        const uint32_t length = static_cast<uint32_t>(node.end - node.start);
        if (node.kind == NodeKind::Element) {
            const uint32_t i = NewElemPos();
            // Taken after NewElemPos, which may have replaced the segment.
            ElemPos &e = Elem(i);
            e.nStart = static_cast<uint32_t>(node.start);
            e.nLength = length;
            // Until its end tag is found an element consists of its start tag alone; the end tag
            // branch completes both lengths.
            e.SetTagLengths(length, 0);
            e.nLevel = static_cast<uint16_t>(open.size());
            LinkLastChild(parent, i);
            if (!node.empty) {
                open.push_back({i, doc.substr(node.nameStart, node.nameEnd - node.nameStart)});
                ++openKeys[MatchKey(open.back().name)];
                parent = i;
            }
        } else if (node.kind == NodeKind::EndTag) {
            const std::string_view name = doc.substr(node.nameStart, node.nameEnd - node.nameStart);
            auto key = openKeys.find(MatchKey(name));
            // With no open tag under this key the end tag is stray and j is 0. Otherwise the walk
            // goes from the innermost open tag outwards and stops with j one above the match.
            size_t j = key == openKeys.end() || key->second == 0 ? 0 : open.size();
            while (j > 0 && !NameMatches(name, open[j - 1].name))
                --j;
            if (j == 0) {
                KeepError(error, "No start tag for end tag '" + std::string(name) + "' at offset " +
                                     std::to_string(node.start));
                // A stray end tag closes nothing: the current parent stays open and is marked as
                // holding bad content.
                Elem(0).nFlags |= kDocIllFormed;
                Elem(parent).nFlags |= kIllContent;
                continue;
            }
            // If a holds b and the end tag of a comes while b is open, the walk stops at j = 1 and
            // j becomes 0. Then b is closed as not ended, and a gets its full length.
            --j;
            // Counts drop for the match and all tags inside it while their names are still on the
            // stack, which CloseNotEnded shortens.
            for (size_t k = j; k < open.size(); ++k)
                --openKeys[MatchKey(open[k].name)];
            if (j + 1 < open.size())
                CloseNotEnded(open, j + 1, name, node.start, error);
            ElemPos &e = Elem(open[j].index);
            e.nLength = static_cast<uint32_t>(node.end) - e.nStart;
            e.SetTagLengths(e.StartTagLen(), length);
            open.pop_back();
            parent = open.empty() ? 0 : open.back().index;
        } else if (node.kind == NodeKind::Error) {
            KeepError(error, node.error);
            Elem(0).nFlags |= kDocIllFormed;
            Elem(parent).nFlags |= kIllContent;
        }
    }
    // Tags still open at the end of the text are closed in the same way; npos selects the message
    // without an end tag.
    if (!open.empty())
        CloseNotEnded(open, 0, {}, std::string::npos, error);
    Elem(0).nLength = static_cast<uint32_t>(doc.size());
    const uint32_t root = Elem(0).iElemChild;
    // These two messages replace an earlier one instead of joining it.
    if (!root)
        error = "No root element";
    else if (Elem(root).iElemNext)
        error = "Root element has sibling";
}

// Closes open[from..] (innermost first) as not ended: each keeps only its
// start tag and its children follow it in its parent. The moved elements
// are re-parented in one pass at the end, so deep damage stays linear.
void CMarkupSTL::CloseNotEnded(std::vector<OpenTag> &open, size_t from, std::string_view endName, size_t endStart,
                               std::string &error)
{
    // The innermost element that stays open, or the document when none does.
    const uint32_t dest = from ? open[from - 1].index : 0;
    // Going from the inside out, each element already has in its child list what the elements
    // inside it handed up.
    for (size_t k = open.size(); k-- > from;) {
        const uint32_t i = open[k].index;
        const uint32_t up = k > from ? open[k - 1].index : dest;
        ElemPos &e = Elem(i);
        const std::string name(open[k].name);
        if (endStart == std::string::npos)
            KeepError(error, "Element '" + name + "' at offset " + std::to_string(e.nStart) + " not ended");
        else
            KeepError(error, "End tag '" + std::string(endName) + "' at offset " + std::to_string(endStart + 1) +
                                 " does not match start tag '" + name + "' at offset " + std::to_string(e.nStart));
        e.nLength = e.StartTagLen();
        e.SetTagLengths(e.StartTagLen(), 0);
        e.nFlags |= kNotEnded;
        // Cut down to its start tag, the element has no content left, so the mark moves to the one
        // that now holds that content.
        if (e.nFlags & kIllContent) {
            e.nFlags &= ~kIllContent;
            Elem(up).nFlags |= kIllContent;
        }
        // Moves the children in between the element and its next sibling. The last child must be
        // read before the first one's iElemPrev is overwritten, since that link is where it is
        // kept. With no next sibling, the last child becomes the end of the parent's list, which
        // the parent's first child records.
        if (const uint32_t first = e.iElemChild) {
            const uint32_t last = Elem(first).iElemPrev;
            const uint32_t next = e.iElemNext;
            e.iElemNext = first;
            e.iElemChild = 0;
            Elem(first).iElemPrev = i;
            Elem(first).nFlags &= ~kFirstSibling;
            Elem(last).iElemNext = next;
            if (next)
                Elem(next).iElemPrev = last;
            else
                Elem(Elem(up).iElemChild).iElemPrev = last;
        }
    }
    Elem(0).nFlags |= kDocIllFormed;
    // The released elements now stand in one sibling list behind the outermost closed one, so a
    // single walk sets their parent and level.
    const uint16_t level = Elem(open[from].index).nLevel;
    for (uint32_t n = open[from].index; n; n = Elem(n).iElemNext) {
        Elem(n).iElemParent = dest;
        Elem(n).nLevel = level;
    }
    open.resize(from);
}

bool CMarkupSTL::FindElem(const char *name)
{
    if (m_segments.empty())
        return false;
    // Goes on after the current element, or begins at the parent's first child when there is none,
    // so repeated calls visit the matches in order.
    uint32_t i = m_iPos ? Elem(m_iPos).iElemNext : Elem(m_iPosParent).iElemChild;
    for (; i; i = Elem(i).iElemNext) {
        if (!name || !*name || NameMatches(TagName(i), name)) {
            m_iPos = i;
            m_iPosParent = Elem(i).iElemParent;
            m_iPosChild = 0;
            m_nNodeType = 1;
            return true;
        }
    }
    // The position has not moved, so another name can be tried from the same place.
    return false;
}

bool CMarkupSTL::IntoElem()
{
    if (!m_iPos || m_nNodeType != 1)
        return false;
    m_iPosParent = m_iPos;
    // Takes up the child position that OutOfElem saved. After FindElem it is 0, so the next search
    // begins at the first child.
    m_iPos = m_iPosChild;
    m_iPosChild = 0;
    m_nNodeType = m_iPos ? 1 : 0;
    return true;
}

bool CMarkupSTL::OutOfElem()
{
    if (!m_iPosParent)
        return false;
    m_iPosChild = m_iPos;
    m_iPos = m_iPosParent;
    m_iPosParent = Elem(m_iPos).iElemParent;
    m_nNodeType = 1;
    return true;
}

std::string CMarkupSTL::GetData() const
{
    if (!m_iPos || m_nNodeType != 1)
        return {};
    const ElemPos &e = Elem(m_iPos);
    // An element with child elements gives no text, nor does one with nothing between its tags.
    if (e.iElemChild || e.nLength <= e.StartTagLen() + e.EndTagLen())
        return {};
    const size_t begin = size_t{e.nStart} + e.StartTagLen();
    const size_t end = std::min(size_t{e.nStart} + e.nLength - e.EndTagLen(), m_strDoc.size());
    if (begin >= end)
        return {};
    const std::string_view content = std::string_view(m_strDoc).substr(begin, end - begin);
    // Without a "<" there is no CDATA section or comment to separate, so the content is one piece
    // of text.
    if (content.find('<') == std::string_view::npos)
        return UnescapeText(content);
    std::string data;
    Node node;
    for (size_t offset = 0; ScanNode(content, offset, node); offset = node.end) {
        if (node.kind == NodeKind::Text) {
            // References are resolved in text but not in CDATA. Comments, instructions and
            // stretches of nothing but blanks add nothing here.
            data += UnescapeText(content.substr(node.start, node.end - node.start));
        } else if (node.kind == NodeKind::CData) {
            // Between "<![CDATA[" and "]]>"; a damaged section gives nothing.
            const size_t from = node.start + 9;
            const size_t to = node.end - 3;
            if (from < to)
                data += content.substr(from, to - from);
        }
    }
    return data;
}

std::string CMarkupSTL::EscapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Quotes stay as they are, because AddElem puts this text between tags and not into an
        // attribute value.
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string CMarkupSTL::UnescapeText(std::string_view text)
{
    static const struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        // The input is read once and the output is not looked at again, so "&amp;lt;" gives "&lt;"
        // and not "<".
        for (const auto &entity : kNamed) {
            if (rest.substr(0, entity.name.size()) == entity.name) {
                out += entity.c;
                i += 1 + entity.name.size();
                done = true;
                break;
            }
        }
        if (done)
            continue;
        uint32_t code;
        size_t next;
        if (ReadNumericReference(text, i, code, next)) {
            AppendUtf8(out, code);
            i = next;
            continue;
        }
        // An "&" that begins no known reference is kept as it stands.
        out += text[i++];
    }
    return out;
}

void CMarkupSTL::ShiftSubtree(uint32_t top, int64_t delta)
{
    // A stack on the heap replaces recursion, so deeply nested elements cannot exhaust the call
    // stack.
    std::vector<uint32_t> pending{top};
    while (!pending.empty()) {
        const uint32_t n = pending.back();
        pending.pop_back();
        ElemPos &e = Elem(n);
        e.nStart = static_cast<uint32_t>(e.nStart + delta);
        // The siblings of top are left to ShiftFollowing, which visits them itself; following them
        // here would shift them twice.
        if (e.iElemNext && n != top)
            pending.push_back(e.iElemNext);
        if (e.iElemChild)
            pending.push_back(e.iElemChild);
    }
}

// Text was inserted after element "after": the elements that follow it move,
// and every element around it (the document too) grows.
void CMarkupSTL::ShiftFollowing(uint32_t after, int64_t delta)
{
    // Runs before the new element is linked, because that one already has its final offset and
    // must not move. The climb ends once record 0 has grown.
    for (uint32_t x = after; x;) {
        for (uint32_t s = Elem(x).iElemNext; s; s = Elem(s).iElemNext)
            ShiftSubtree(s, delta);
        x = Elem(x).iElemParent;
        Elem(x).nLength = static_cast<uint32_t>(Elem(x).nLength + delta);
    }
}

CMarkupSTL &CMarkupSTL::AddElem(const char *name, const char *data)
{
    if (!name || !*name || m_segments.empty())
        return *this;
    // The element goes behind the current one, or becomes the parent's last child when there is no
    // current one. When a size limit is exceeded the call returns before text, index or position
    // have changed.
    const std::string tag(name);
    const bool hasData = data && *data;
    const std::string element = hasData ? "<" + tag + ">" + EscapeText(data) + "</" + tag + ">" : "<" + tag + "/>";
    // Name "n" with data "5" makes 8 characters: 3 for the start tag, 1 of data and 4 for the end
    // tag.
    const uint32_t startTag = static_cast<uint32_t>(hasData ? tag.size() + 2 : element.size());
    const uint32_t endTag = static_cast<uint32_t>(hasData ? tag.size() + 3 : 0);
    if (element.size() > kMaxStartTag || endTag > kMaxEndTag)
        return *this;

    const uint32_t parent = m_iPosParent;
    size_t pos;
    size_t removed = 0;
    std::string insert;
    size_t newStart;
    // How the parent's own tags change when it was an empty-element tag.
    uint32_t parentStartTag = 0, parentEndTag = 0;
    if (m_iPos) {
        const ElemPos &cur = Elem(m_iPos);
        pos = size_t{cur.nStart} + cur.nLength;
        // Steps over the blanks, usually a line break, when markup or the end of the text follows.
        // Blanks in front of text belong to that text, so then the new element goes directly
        // behind the current one.
        size_t p = pos;
        while (p < m_strDoc.size() && IsBlank(m_strDoc[p]))
            ++p;
        if (p == m_strDoc.size() || m_strDoc[p] == '<')
            pos = p;
        insert = element + "\r\n";
        newStart = pos;
    } else if (!parent) {
        pos = m_strDoc.size();
        insert = element + "\r\n";
        newStart = pos;
    } else {
        const ElemPos &p = Elem(parent);
        const size_t slash = size_t{p.nStart} + p.nLength - 2;
        // An empty-element tag has no room for a child, so it is first turned into a start and an
        // end tag.
        if (p.nLength == p.StartTagLen() && !(p.nFlags & kNotEnded) && p.nLength >= 3 && m_strDoc[slash] == '/') {
            const std::string parentName(TagName(parent));
            parentStartTag = p.StartTagLen() - 1;
            parentEndTag = static_cast<uint32_t>(parentName.size() + 3);
            if (parentEndTag > kMaxEndTag)
                return *this;
            // Just the slash is replaced; the old closing bracket now closes the new end tag. For
            // an empty tag of a with 4 characters and an equal one of b, 12 characters go in and 1
            // comes out. The parent is then 15 long, with a start tag of 3 and an end tag of 4.
            pos = slash;
            removed = 1;
            insert = ">\r\n" + element + "\r\n</" + parentName;
            // Skips the bracket and the line break at the head of the inserted text.
            newStart = pos + 3;
        } else if (p.nLength == p.StartTagLen() + p.EndTagLen()) {
            pos = size_t{p.nStart} + p.StartTagLen();
            insert = "\r\n" + element + "\r\n";
            newStart = pos + 2;
        } else {
            // Behind all present content and right before the end tag, which agrees with
            // LinkLastChild below.
            pos = size_t{p.nStart} + p.nLength - p.EndTagLen();
            insert = element + "\r\n";
            newStart = pos;
        }
    }
    const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(removed);
    const size_t newLength = m_strDoc.size() + static_cast<size_t>(delta);
    if (newLength > kMaxDocument)
        return *this;
    // Leaves spare room of half the length, so a run of additions does not copy the whole text
    // each time.
    if (newLength > m_strDoc.capacity())
        m_strDoc.reserve(newLength + newLength / 2 + 128);
    m_strDoc.replace(pos, removed, insert);

    // Must come before any reference into the index is taken, since it may replace the last
    // segment.
    const uint32_t i = NewElemPos();
    if (m_iPos) {
        ShiftFollowing(m_iPos, delta);
    } else if (parent) {
        if (removed)
            Elem(parent).SetTagLengths(parentStartTag, parentEndTag);
        // ShiftFollowing grows what lies around the element it is given, not that element, so the
        // parent's own growth is added here.
        Elem(parent).nLength = static_cast<uint32_t>(Elem(parent).nLength + delta);
        ShiftFollowing(parent, delta);
    } else {
        Elem(0).nLength = static_cast<uint32_t>(m_strDoc.size());
    }

    ElemPos &e = Elem(i);
    e.nStart = static_cast<uint32_t>(newStart);
    e.nLength = static_cast<uint32_t>(element.size());
    e.SetTagLengths(startTag, endTag);
    e.nLevel = parent ? static_cast<uint16_t>(Elem(parent).nLevel + 1) : 0;
    // Linked after the shifting, so that the new element was not moved with the others. When
    // nothing follows it, it is the new last sibling, and the first sibling's iElemPrev has to say
    // so.
    if (m_iPos) {
        ElemPos &cur = Elem(m_iPos);
        e.iElemParent = parent;
        e.iElemPrev = m_iPos;
        e.iElemNext = cur.iElemNext;
        if (cur.iElemNext)
            Elem(cur.iElemNext).iElemPrev = i;
        else
            Elem(Elem(parent).iElemChild).iElemPrev = i;
        cur.iElemNext = i;
    } else {
        LinkLastChild(parent, i);
    }
    // The new element becomes the current one: the next AddElem goes behind it, and after IntoElem
    // it takes the additions as children.
    m_iPos = i;
    m_iPosChild = 0;
    m_nNodeType = 1;
    return *this;
}
