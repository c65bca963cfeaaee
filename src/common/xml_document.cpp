/*
 * Wraps a tinyxml2 document so that callers can load, search, build and print XML by element path.
 * Text from memory or a file is parsed into m_doc, lookups and insertions split their path with
 * SplitString, and output goes through a printer that indents with tabs. Copies and XML fragments
 * rest on a recursive clone made for the target document, because a tinyxml2 node can only be
 * linked within the document that created it.
 */
#include "common/xml_document.h"

#include "common/guid_text.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// tinyxml2 indents with spaces; our documents indent one TAB per level.
// Only the indentation goes through PrintSpace, never text content.
class TabPrinter : public tinyxml2::XMLPrinter {
protected:
    void PrintSpace(int depth) override
    {
        for (int i = 0; i < depth; ++i)
            Write("\t", 1);
    }
};

std::string Print(const XMLDocument &doc)
{
    TabPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero, which must not end up in the string.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

// A decimal number with leading white space and an optional sign, read up
// to the first other character. No digits, or a value above maxPositive or
// below -2^31, gives 0.
int64_t ReadDecimal(const char *text, int64_t maxPositive)
{
    const char *p = text;
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The negative limit is 2147483648 whatever maxPositive is, so "-2147483648" can be read.
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : maxPositive;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits, however long the text. An excessive number gives 0 and is not clamped:
        // "2147483648" read with INT32_MAX gives 0.
        if (value > limit)
            return 0;
    }
    return negative ? -value : value;
}

// As a stream extraction reads an int.
int ReadStreamInt(const char *text)
{
    return static_cast<int>(ReadDecimal(text, INT32_MAX));
}

// atoi as callers of unsigned attributes expect it: a negative number gives
// its two's-complement pattern, so values written from signed or unsigned
// 32-bit fields both read back exactly.
unsigned ReadUInt(const char *text)
{
    // The conversion wraps modulo 2^32, so "-1" gives 4294967295.
    return static_cast<unsigned>(ReadDecimal(text, UINT32_MAX));
}

// The copy is built whole before anyone links it, so copying a node into its
// own subtree terminates.
XMLNode *DeepClone(const XMLNode *source, XMLDocument *doc)
{
    // ShallowClone copies the node without its children and gives null for a whole document, so
    // callers must handle documents separately.
    XMLNode *copy = source->ShallowClone(doc);
    if (!copy)
        return nullptr;
    for (const XMLNode *child = source->FirstChild(); child; child = child->NextSibling()) {
        if (XMLNode *c = DeepClone(child, doc))
            copy->InsertEndChild(c);
    }
    return copy;
}

bool ReadWholeFile(const std::string &fileName, std::string &data)
{
    // The smart pointer closes the file on every return path.
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(fileName.c_str(), "rb"), std::fclose);
    if (!f)
        return false;
    // Directories, pipes and devices have no length to trust and may never end.
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char buf[65536];
    size_t got;
    // Appends to data without clearing it, and a read error may leave part of the file there.
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        data.append(buf, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    return !std::ferror(f.get());
}

} // namespace

CXmlDocument::CXmlDocument()
{
    EnsureDeclaration();
}

CXmlDocument::CXmlDocument(const std::string &text)
{
    ParseText(text.data(), text.size());
}

CXmlDocument::CXmlDocument(const char *text, std::ptrdiff_t length)
{
    // Returns before ParseText so that no declaration is added. A null text with any other length
    // is parsed as "" below and ends up with just the declaration.
    if (!text && length == 0)
        return;
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<std::ptrdiff_t>(std::strlen(text));
    ParseText(text ? text : "", static_cast<size_t>(length));
}

CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::ParseText(const char *text, size_t length)
{
    // The parse result is not looked at, so a caller who must know about malformed input should
    // use LoadFile.
    m_doc.Clear();
    m_doc.Parse(text, length);
    EnsureDeclaration();
}

void CXmlDocument::EnsureDeclaration()
{
    // Only the very first node counts: a comment ahead of everything else causes a declaration to
    // be inserted before it.
    XMLNode *first = m_doc.FirstChild();
    if (!first || !first->ToDeclaration())
        m_doc.InsertFirstChild(m_doc.NewDeclaration());
}

bool CXmlDocument::LoadFile(const std::string &fileName)
{
    m_fileName = fileName;
    // The old content goes before the file is read, so a failed load does not bring it back. An
    // empty file counts as a failure too.
    m_doc.Clear();
    std::string data;
    if (!ReadWholeFile(fileName, data) || data.empty())
        return false;
    if (m_doc.Parse(data.data(), data.size()) != tinyxml2::XML_SUCCESS)
        return false;
    EnsureDeclaration();
    return true;
}

bool CXmlDocument::SaveFile(const std::string &fileName)
{
    // A name given here is used for this save only; m_fileName stays as LoadFile set it.
    const std::string &name = fileName.empty() ? m_fileName : fileName;
    if (name.empty())
        return false;
    // Printed before the file is opened, since mode "w" empties an existing file at once.
    const std::string text = Print(m_doc);
    FILE *f = std::fopen(name.c_str(), "w");
    if (!f)
        return false;
    // A short write or a failing close (disk full) must not pass as saved.
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands on the left of && so that it runs even after a short write; the other way
    // round the file would stay open.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

const std::string &CXmlDocument::ToString()
{
    // Printed anew on every call, so changes to the document show up, and the text behind an
    // earlier reference is replaced.
    m_text = Print(m_doc);
    return m_text;
}

XMLElement *CXmlDocument::FindNode(const std::string &path)
{
    return FindNodeFrom(nullptr, path);
}

// Follows the first child element of each name, without trying later siblings when a deeper piece
// is missing. From root "response", the path "response/content/item" stays at the root for the
// first piece, then goes down twice; "content/item" reaches the same element. Because a matching
// name stays put, "a/a" started at an element a returns that element, not a child a.
XMLElement *CXmlDocument::FindNodeFrom(XMLElement *start, const std::string &path)
{
    XMLElement *current = start ? start : m_doc.RootElement();
    if (!current)
        return nullptr;
    if (path == current->Name())
        return current;
    std::vector<std::string> pieces;
    SplitString(path, "/", pieces);
    // A piece equal to the current name stays put, so paths may begin with
    // the start element's own name or leave it out.
    for (const std::string &piece : pieces) {
        // The previous piece found no child, so the result is null and Name() must not be called.
        if (!current)
            break;
        if (piece != current->Name())
            current = current->FirstChildElement(piece.c_str());
    }
    return current;
}

// Builds the chain on its own and links it to parent last: path "a/b" with text "5" adds
// <a><b>5</b></a>. The parent must belong to this document, because the new nodes are created by
// m_doc.
XMLElement *CXmlDocument::InsertElementPath(XMLNode *parent, const std::string &path, const std::string &text)
{
    if (!parent)
        return nullptr;
    std::vector<std::string> pieces;
    SplitString(path, "/", pieces);
    XMLElement *first = nullptr;
    XMLElement *last = nullptr;
    for (const std::string &piece : pieces) {
        XMLElement *e = m_doc.NewElement(piece.c_str());
        if (last)
            last->InsertEndChild(e);
        else
            first = e;
        last = e;
    }
    // An empty text child still makes the element print with both tags.
    last->InsertEndChild(m_doc.NewText(text.c_str()));
    parent->InsertEndChild(first);
    return last;
}

XMLElement *CXmlDocument::AddElement(const std::string &path, const std::string &text)
{
    XMLElement *root = m_doc.RootElement();
    // Without a root the chain goes into the document itself, behind the declaration. The cast
    // gives both branches of the conditional a common pointer type.
    return InsertElementPath(root ? static_cast<XMLNode *>(root) : &m_doc, path, text);
}

XMLElement *CXmlDocument::AddChildElement(XMLNode *parent, const std::string &path, const std::string &text)
{
    return parent ? InsertElementPath(parent, path, text) : nullptr;
}

XMLElement *CXmlDocument::AddChildElementInt(XMLNode *parent, const std::string &path, int value)
{
    return AddChildElement(parent, path, std::to_string(value));
}

XMLElement *CXmlDocument::AddChildElementGuid(XMLNode *parent, const std::string &path, const GUID &guid)
{
    return AddChildElement(parent, path, GuidToString(guid));
}

bool CXmlDocument::SetText(XMLElement *element, const std::string &text)
{
    return element && SetText(element, text.c_str());
}

bool CXmlDocument::SetText(XMLElement *element, const char *text)
{
    if (!text || !element)
        return false;
    // A first child that is not text (an element or a comment) keeps its name
    // and content; the text goes in front of it.
    if (tinyxml2::XMLText *t = element->FirstChild() ? element->FirstChild()->ToText() : nullptr) {
        // Clearing the CDATA mark makes the new text print with normal escaping, even where the
        // old text was a CDATA section.
        t->SetValue(text);
        t->SetCData(false);
    } else {
        element->InsertFirstChild(m_doc.NewText(text));
    }
    return true;
}

// Reads only the first child: for "ab<x/>cd" the result is "ab". The return value is true even
// when no text was found, so callers that need to notice this must preset out. The node must not
// be null.
bool CXmlDocument::GetText(const XMLNode *node, std::string &out)
{
    const XMLNode *first = node->FirstChild();
    if (first && first->ToText())
        out = first->Value();
    return true;
}

bool CXmlDocument::GetTextAtPath(XMLElement *start, const std::string &path, std::string &out)
{
    // Cleared first because GetText may leave out alone; an element without text then gives an
    // empty string and true, while a missing element gives false.
    out.clear();
    XMLElement *e = FindNodeFrom(start, path);
    if (!e)
        return false;
    return GetText(e, out);
}

// True means only that there was a node; a missing or unreadable number also gives 0. Reading
// stops at the first character that is no digit, so "42 px" gives 42.
bool CXmlDocument::GetTextInt(int &out, const XMLNode *node)
{
    out = 0;
    if (!node)
        return false;
    std::string text;
    GetText(node, text);
    out = ReadStreamInt(text.c_str());
    return true;
}

bool CXmlDocument::GetTextGuid(const XMLNode *node, GUID &out)
{
    std::string text;
    GetText(node, text);
    // An empty text is kept from StringToGuid so that a default the caller put in out survives.
    if (!text.empty())
        out = StringToGuid(text.c_str());
    return true;
}

bool CXmlDocument::SetAttribute(XMLElement *element, const char *name, const std::string &value)
{
    // The element is used unchecked, so it must not be null; the integer and GUID setters pass
    // through here as well.
    element->SetAttribute(name, value.c_str());
    return true;
}

bool CXmlDocument::SetAttributeInt(XMLElement *element, const char *name, int value)
{
    return SetAttribute(element, name, std::to_string(value));
}

bool CXmlDocument::SetAttributeGuid(XMLElement *element, const char *name, const GUID &guid)
{
    return SetAttribute(element, name, GuidToString(guid));
}

bool CXmlDocument::GetAttribute(const XMLElement *element, const char *name, std::string &out)
{
    const char *value = element->Attribute(name);
    if (!value)
        return false;
    out = value;
    return true;
}

bool CXmlDocument::GetAttributeInt(const XMLElement *element, const char *name, int &out)
{
    // Unlike the other attribute getters, this one accepts a null element and sets out to 0 when
    // the attribute is missing; the others leave out as it was.
    out = 0;
    const char *value = element ? element->Attribute(name) : nullptr;
    if (!value)
        return false;
    out = ReadStreamInt(value);
    return true;
}

bool CXmlDocument::GetAttributeUInt(const XMLElement *element, const char *name, unsigned &out)
{
    const char *value = element->Attribute(name);
    if (!value)
        return false;
    out = ReadUInt(value);
    return true;
}

bool CXmlDocument::GetAttributeGuid(const XMLElement *element, const char *name, GUID &out)
{
    const char *value = element->Attribute(name);
    if (!value)
        return false;
    // An attribute that is present but empty still returns true, with out unchanged.
    if (*value)
        out = StringToGuid(value);
    return true;
}

bool CXmlDocument::CopyChildren(XMLNode *destination, const XMLNode *source)
{
    if (!destination || !source)
        return false;
    // Clones are created in the destination's document, which may differ from the source's, so
    // that they can be linked there.
    XMLDocument *doc = destination->GetDocument();
    std::vector<XMLNode *> copies;
    for (const XMLNode *child = source->FirstChild(); child; child = child->NextSibling()) {
        if (XMLNode *c = DeepClone(child, doc))
            copies.push_back(c);
    }
    // Linked only after the walk over source has ended. If destination is source itself, appending
    // during the walk would keep adding children to visit; this way two children become four and
    // the loop stops.
    for (XMLNode *c : copies)
        destination->InsertEndChild(c);
    return true;
}

bool CXmlDocument::GetOuterXml(const XMLNode *node, std::string &out)
{
    out.clear();
    if (!node)
        return false;
    // DeepClone gives null for a document, so its outer form is printed from its children.
    if (node->ToDocument())
        return GetInnerXml(node, out);
    // A scratch document lets the fragment print from indentation level 0 and leaves the node's
    // own document untouched. No declaration is added to it.
    XMLDocument temp;
    if (XMLNode *copy = DeepClone(node, &temp))
        temp.InsertEndChild(copy);
    out = Print(temp);
    return true;
}

bool CXmlDocument::GetInnerXml(const XMLNode *node, std::string &out)
{
    out.clear();
    if (!node)
        return false;
    // The children become top-level nodes of the scratch document, so the tags of node itself are
    // not printed.
    XMLDocument temp;
    CopyChildren(&temp, node);
    out = Print(temp);
    return true;
}

bool CXmlDocument::GetInnerXmlAtPath(const std::string &path, std::string &out)
{
    // A path that leads nowhere gives null, which GetInnerXml answers with an empty out and false.
    return GetInnerXml(FindNode(path), out);
}

// Appends to out without clearing it. A leading delimiter yields an empty first piece but a
// trailing one yields nothing: "/a//b/" split at "/" gives "", "a" and "b". An empty text gives
// one empty piece, and empty delimiters give the whole text as one piece.
void CXmlDocument::SplitString(const std::string &text, const std::string &delimiters, std::vector<std::string> &out)
{
    size_t pos = 0;
    for (;;) {
        size_t cut = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, pos);
        if (cut == std::string::npos || pos >= text.size()) {
            out.push_back(text.substr(pos));
            return;
        }
        out.push_back(text.substr(pos, cut - pos));
        // Skips the whole run of delimiters; if nothing follows it, the split ends without a last
        // empty piece.
        pos = text.find_first_not_of(delimiters, cut);
        if (pos == std::string::npos)
            return;
    }
}
