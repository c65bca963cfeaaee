/*
 * Reads and writes the append information of a channel, an XML fragment without a root that is
 * kept in a fixed-size record field. Each object hangs the fragment's nodes under a root element
 * of its own in-memory document; getters and setters look elements up from there, and GetXmlString
 * returns the content without that root. Most setters create a missing element, while getters
 * answer false or a marker value. MergeAppendInfo loads the new text and the field into two such
 * objects, carries over the known elements that the new text has, and stores the result if it
 * fits.
 */
#include "cfgpack/channel_append_info.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/cfg_text.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stays inside the document: output is taken from within the root, so this name does not reach the
// record field.
constexpr const char *kRoot = "Root";

// Copies at most 1023 characters into a getter buffer.
void CopyOut(char *buf, const std::string &text)
{
    // The buffer's size is not passed in, so each getter's caller must supply APPEND_GETTER_LEN
    // bytes. A 1500-character text arrives as its first 1023 plus the terminator.
    size_t n = std::min(text.size(), size_t(APPEND_GETTER_LEN - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Appends the top-level nodes of an XML fragment to dest; a fragment that
// does not parse appends nothing.
void AppendParsed(tinyxml2::XMLElement *dest, const char *xml)
{
    if (!xml || !*xml)
        return;
    // Parsed in a document of its own, so bad XML is noticed before dest is touched.
    tinyxml2::XMLDocument parsed;
    if (parsed.Parse(xml) != tinyxml2::XML_SUCCESS)
        return;
    for (const tinyxml2::XMLNode *node = parsed.FirstChild(); node; node = node->NextSibling()) {
        // A declaration may stand just at the start of a document. Copied under an element it
        // would end up in the middle of the text.
        if (node->ToDeclaration())
            continue;
        // tinyxml2 nodes belong to the document that made them, and parsed is gone on return. The
        // clone is therefore made in dest's document.
        dest->InsertEndChild(node->DeepClone(dest->GetDocument()));
    }
}

// A missing or non-numeric idx counts as 0. Real streams are looked up from 1, so such an element
// is not matched by the merge, and TrimStreams leaves it in place.
unsigned StreamIdx(const tinyxml2::XMLElement *stream)
{
    const char *idx = stream->Attribute("idx");
    return idx ? unsigned(std::atoi(idx)) : 0;
}

} // namespace

ChannelAppendInfoHelp::ChannelAppendInfoHelp()
{
    m_root = m_doc.AddElement(kRoot, "");
    // Makes sure the root starts without children, even a text node for the empty string passed
    // above.
    m_root->DeleteChildren();
}

// The delegated constructor builds the root first. Null, empty or unparsable text then leaves that
// root empty, so a caller cannot tell these cases apart.
ChannelAppendInfoHelp::ChannelAppendInfoHelp(const char *text) : ChannelAppendInfoHelp()
{
    AppendParsed(m_root, text);
}

ChannelAppendInfoHelp::~ChannelAppendInfoHelp() = default;

std::string *ChannelAppendInfoHelp::GetXmlString(std::string *out)
{
    m_doc.GetInnerXml(m_root, *out);
    return out;
}

// Null when nothing matches. The name may also be a path, as FirstStream does with "stream/s".
tinyxml2::XMLElement *ChannelAppendInfoHelp::Find(const char *name)
{
    return m_doc.FindNodeFrom(m_root, name);
}

// The name becomes the tag of a new element when none is found, so pass a plain element name here
// and not a path.
tinyxml2::XMLElement *ChannelAppendInfoHelp::FindOrAppend(const char *name)
{
    tinyxml2::XMLElement *element = Find(name);
    if (!element) {
        element = m_root->GetDocument()->NewElement(name);
        m_root->InsertEndChild(element);
    }
    return element;
}

bool ChannelAppendInfoHelp::SetTextElement(const char *name, const char *text)
{
    tinyxml2::XMLElement *element = FindOrAppend(name);
    // Old content goes first, so the new text replaces it instead of being added to it. A null
    // text leaves the element present but empty.
    element->DeleteChildren();
    m_doc.SetText(element, text ? text : "");
    return true;
}

bool ChannelAppendInfoHelp::SetModel(const char *text)
{
    return SetTextElement("model", text);
}

bool ChannelAppendInfoHelp::SetChlNoFunc(const char *text)
{
    return SetTextElement("chlNoFunc", text);
}

bool ChannelAppendInfoHelp::SetDevNoFunc(const char *text)
{
    return SetTextElement("devNoFunc", text);
}

// Replaces the children and keeps the element's attributes. XML that does not parse leaves the
// element empty and still returns true, so the caller must pass whole fragments.
bool ChannelAppendInfoHelp::SetElementXml(const char *name, const char *xml)
{
    tinyxml2::XMLElement *element = FindOrAppend(name);
    element->DeleteChildren();
    AppendParsed(element, xml);
    return true;
}

bool ChannelAppendInfoHelp::GetElementXml(char *buf, const char *name)
{
    tinyxml2::XMLElement *element = Find(name);
    if (!element)
        return false;
    std::string xml;
    m_doc.GetInnerXml(element, xml);
    CopyOut(buf, xml);
    return true;
}

bool ChannelAppendInfoHelp::SetWinIdx(int idx)
{
    m_doc.SetAttributeInt(FindOrAppend("win"), "idx", idx);
    return true;
}

// Tells two cases apart: -1 when there is no win element, and 0 when there is one without a usable
// idx.
int ChannelAppendInfoHelp::GetWinIdx()
{
    tinyxml2::XMLElement *win = Find("win");
    if (!win)
        return -1;
    int idx = 0;
    m_doc.GetAttributeInt(win, "idx", idx);
    return idx;
}

// Does not create the element, unlike the other setters. Write the element's content first, as the
// merge does, or the value is refused.
bool ChannelAppendInfoHelp::SetSupEnct(const char *name, const char *text)
{
    tinyxml2::XMLElement *element = Find(name);
    if (!element)
        return false;
    m_doc.SetAttribute(element, "supEnct", text ? text : "");
    return true;
}

// True says that the element exists, not that it carries the attribute. buf is left untouched on
// false.
bool ChannelAppendInfoHelp::GetSupEnct(const char *name, char *buf)
{
    tinyxml2::XMLElement *element = Find(name);
    if (!element)
        return false;
    std::string value;
    m_doc.GetAttribute(element, "supEnct", value);
    CopyOut(buf, value);
    return true;
}

bool ChannelAppendInfoHelp::SetMainSupEnct(const char *text) { return SetSupEnct("mainCaps", text); }
bool ChannelAppendInfoHelp::SetSubSupEnct(const char *text) { return SetSupEnct("subCaps", text); }
bool ChannelAppendInfoHelp::SetAux1SupEnct(const char *text) { return SetSupEnct("aux1Caps", text); }
bool ChannelAppendInfoHelp::GetMainSupEnct(char *buf) { return GetSupEnct("mainCaps", buf); }
bool ChannelAppendInfoHelp::GetSubSupEnct(char *buf) { return GetSupEnct("subCaps", buf); }
bool ChannelAppendInfoHelp::GetAux1SupEnct(char *buf) { return GetSupEnct("aux1Caps", buf); }

// Shared by the sub stream and the audio/video streams. The element is returned so that the caller
// can add its own attributes without a second lookup.
tinyxml2::XMLElement *ChannelAppendInfoHelp::SetStreamAttrs(uint32_t res, const char *name, int fps, int qoi)
{
    tinyxml2::XMLElement *element = FindOrAppend(name);
    m_doc.SetAttribute(element, "res", ResToText(res));
    m_doc.SetAttributeInt(element, "fps", fps);
    m_doc.SetAttributeInt(element, "QoI", qoi);
    return element;
}

// Null means that the element is missing, and then none of the outputs has been written.
tinyxml2::XMLElement *ChannelAppendInfoHelp::GetStreamAttrs(uint32_t *res, const char *name, int *fps, int *qoi)
{
    tinyxml2::XMLElement *element = Find(name);
    if (!element)
        return nullptr;
    std::string text;
    m_doc.GetAttribute(element, "res", text);
    *res = TextToRes(text.c_str());
    m_doc.GetAttributeInt(element, "fps", *fps);
    m_doc.GetAttributeInt(element, "QoI", *qoi);
    return element;
}

bool ChannelAppendInfoHelp::SetSub(uint32_t res, int fps, int qoi, const char *enct)
{
    m_doc.SetAttribute(SetStreamAttrs(res, "sub", fps, qoi), "enct", enct ? enct : "");
    return true;
}

bool ChannelAppendInfoHelp::GetSub(uint32_t *res, int *fps, int *qoi, char *enct)
{
    tinyxml2::XMLElement *sub = GetStreamAttrs(res, "sub", fps, qoi);
    if (!sub)
        return false;
    std::string value;
    m_doc.GetAttribute(sub, "enct", value);
    CopyOut(enct, value);
    return true;
}

bool ChannelAppendInfoHelp::SetMainEnct(const char *text)
{
    m_doc.SetAttribute(FindOrAppend("main"), "enct", text ? text : "");
    return true;
}

bool ChannelAppendInfoHelp::GetMainEnct(char *buf)
{
    tinyxml2::XMLElement *main = Find("main");
    if (!main)
        return false;
    std::string value;
    m_doc.GetAttribute(main, "enct", value);
    CopyOut(buf, value);
    return true;
}

bool ChannelAppendInfoHelp::SetAVStream(uint32_t res, const char *name, int fps, int qoi, bool audio, bool isMain)
{
    tinyxml2::XMLElement *element = SetStreamAttrs(res, name, fps, qoi);
    m_doc.SetAttribute(element, "audio", audio ? "ON" : "OFF");
    m_doc.SetAttribute(element, "type", isMain ? "main" : "sub");
    return true;
}

// The strings are compared exactly, so "on" counts as off. An unexpected value is reported, but
// the call still succeeds with audio or isMain false.
bool ChannelAppendInfoHelp::GetAVStream(uint32_t *res, const char *name, int *fps, int *qoi, bool *audio,
                                        bool *isMain)
{
    tinyxml2::XMLElement *element = GetStreamAttrs(res, name, fps, qoi);
    if (!element)
        return false;
    std::string value;
    m_doc.GetAttribute(element, "audio", value);
    *audio = value == "ON";
    if (value != "ON" && value != "OFF")
        CShareManager::ReportAssert("ChannelAppendInfoHelp", "ASSERT", ReportId(647));
    // Emptied so that the audio value cannot be taken for the type.
    value.clear();
    m_doc.GetAttribute(element, "type", value);
    *isMain = value == "main";
    if (value != "main" && value != "sub")
        CShareManager::ReportAssert("ChannelAppendInfoHelp", "ASSERT", ReportId(658));
    return true;
}

bool ChannelAppendInfoHelp::SetRec(int per, int post)
{
    tinyxml2::XMLElement *rec = FindOrAppend("rec");
    m_doc.SetAttributeInt(rec, "per", per);
    m_doc.SetAttributeInt(rec, "post", post);
    return true;
}

bool ChannelAppendInfoHelp::GetRec(int *per, int *post)
{
    tinyxml2::XMLElement *rec = Find("rec");
    if (!rec)
        return false;
    m_doc.GetAttributeInt(rec, "per", *per);
    m_doc.GetAttributeInt(rec, "post", *post);
    return true;
}

bool ChannelAppendInfoHelp::SetFtpRec(bool isMain, bool audio)
{
    tinyxml2::XMLElement *ftp = FindOrAppend("ftpRec");
    m_doc.SetAttribute(ftp, "type", isMain ? "main" : "sub");
    m_doc.SetAttribute(ftp, "audio", audio ? "ON" : "OFF");
    return true;
}

bool ChannelAppendInfoHelp::GetFtpRec(bool *isMain, bool *audio)
{
    tinyxml2::XMLElement *ftp = Find("ftpRec");
    if (!ftp)
        return false;
    std::string value;
    m_doc.GetAttribute(ftp, "type", value);
    *isMain = value == "main";
    if (value != "main" && value != "sub")
        CShareManager::ReportAssert("ChannelAppendInfoHelp", "ASSERT", ReportId(530));
    value.clear();
    // Here anything but "OFF" counts as on, whereas GetAVStream accepts just "ON". The two differ
    // for a missing or unknown value, which both report.
    m_doc.GetAttribute(ftp, "audio", value);
    *audio = value != "OFF";
    if (value != "ON" && value != "OFF")
        CShareManager::ReportAssert("ChannelAppendInfoHelp", "ASSERT", ReportId(542));
    return true;
}

bool ChannelAppendInfoHelp::SetPNP(bool pnp)
{
    m_doc.SetAttribute(FindOrAppend("PNPModel"), "PNP", pnp ? "true" : "false");
    return true;
}

// Any value other than "true" reads as false without a report. The return value tells whether the
// element is there at all.
bool ChannelAppendInfoHelp::GetPNP(bool *pnp)
{
    tinyxml2::XMLElement *model = Find("PNPModel");
    if (!model)
        return false;
    std::string value;
    m_doc.GetAttribute(model, "PNP", value);
    *pnp = value == "true";
    return true;
}

// False covers a missing stream element as well as a missing number attribute. The merge depends
// on this to leave the target's streams alone when no count is given.
bool ChannelAppendInfoHelp::GetStreamNumber(int *number)
{
    *number = 0;
    tinyxml2::XMLElement *stream = Find("stream");
    return stream && m_doc.GetAttributeInt(stream, "number", *number);
}

tinyxml2::XMLElement *ChannelAppendInfoHelp::FirstStream()
{
    return Find("stream/s");
}

// Searches by the idx attribute and not by position, because SetStream puts a replaced stream at
// the end.
tinyxml2::XMLElement *ChannelAppendInfoHelp::FindStream(unsigned idx)
{
    for (tinyxml2::XMLElement *s = FirstStream(); s; s = s->NextSiblingElement()) {
        if (StreamIdx(s) == idx)
            return s;
    }
    return nullptr;
}

bool ChannelAppendInfoHelp::TrimStreams(unsigned number)
{
    for (tinyxml2::XMLElement *s = FirstStream(); s;) {
        // Fetched before the deletion, since DeleteChild destroys s and its links. With number 2
        // and streams 1 to 4, streams 3 and 4 go; with 0, all those with an idx of 1 or more go.
        tinyxml2::XMLElement *next = s->NextSiblingElement();
        if (StreamIdx(s) > number)
            s->Parent()->DeleteChild(s);
        s = next;
    }
    return true;
}

bool ChannelAppendInfoHelp::GetStream(int index, char *buf)
{
    // Callers count from 0 while idx counts from 1, so index 0 reads the stream with idx="1".
    tinyxml2::XMLElement *stream = FindStream(unsigned(index + 1));
    if (!stream)
        return false;
    std::string xml;
    m_doc.GetOuterXml(stream, xml);
    CopyOut(buf, xml);
    return true;
}

// The xml must bring the whole s element with its own idx, as index just selects the old one to
// remove. An unparsable text therefore removes the old stream and adds nothing.
bool ChannelAppendInfoHelp::SetStream(int index, const char *xml)
{
    tinyxml2::XMLElement *streams = FindOrAppend("stream");
    if (tinyxml2::XMLElement *old = FindStream(unsigned(index + 1)))
        old->Parent()->DeleteChild(old);
    AppendParsed(streams, xml);
    return true;
}

void ChannelAppendInfoHelp::ResToText(uint32_t res, char *text, size_t size)
{
    // Width is in the low 16 bits and height in the high 16: 0x04380780 gives 0x0780 = 1920 and
    // 0x0438 = 1080, hence "1920x1080".
    std::snprintf(text, size, "%dx%d", int(res & 0xFFFF), int(res >> 16));
}

std::string ChannelAppendInfoHelp::ResToText(uint32_t res)
{
    // Ample room: both halves are at most 65535, so the longest text has 11 characters.
    char text[32];
    ResToText(res, text, sizeof text);
    return text;
}

// The reverse of ResToText. Null or unreadable text gives 0, and "1920" alone gives a width with
// height 0.
uint32_t ChannelAppendInfoHelp::TextToRes(const char *text)
{
    int width = 0;
    int height = 0;
    if (text)
        std::sscanf(text, "%dx%d", &width, &height);
    // The mask keeps a width above 65535 from spilling into the height; 65537 is stored as 1.
    return (uint32_t(height) << 16) | (uint32_t(width) & 0xFFFF);
}

// field must be a full array of CFG_APPEND_LEN bytes. What newText lacks stays as it is in the
// field, so a caller can send just the elements it wants to change.
bool MergeAppendInfo(const char *newText, char *field)
{
    ChannelAppendInfoHelp source(newText);
    // The field may fill its array without a terminator, so its length is bounded before a
    // terminated copy is made for the parser.
    ChannelAppendInfoHelp target(std::string(field, strnlen(field, CFG_APPEND_LEN)).c_str());
    CXmlDocument &doc = source.m_doc;
    std::string text;

    // Texts and element contents are moved whole, never through a cut
    // getter buffer: a cut fragment would not parse and empty the target's.
    auto copyText = [&](const char *name) {
        if (tinyxml2::XMLElement *element = source.Find(name)) {
            text.clear();
            doc.GetText(element, text);
            target.SetTextElement(name, text.c_str());
        }
    };
    auto copyCaps = [&](const char *name) {
        tinyxml2::XMLElement *element = source.Find(name);
        if (!element)
            return;
        doc.GetInnerXml(element, text);
        // Must precede SetSupEnct, which needs the element to exist. Inner XML does not include
        // the element's own attributes, so supEnct is carried over separately, and just when the
        // source has it.
        target.SetElementXml(name, text.c_str());
        if (doc.GetAttribute(element, "supEnct", text))
            target.SetSupEnct(name, text.c_str());
    };

    // The names are listed one by one: an element of newText that is not handled in this function
    // is not carried over.
    copyText("devNoFunc");
    copyText("chlNoFunc");
    copyCaps("mainCaps");
    copyCaps("subCaps");
    copyCaps("aux1Caps");

    // Surplus streams go before the new ones are stored. If the source says 2 and the target holds
    // 1 to 3, stream 3 is dropped, and streams 1 and 2 are replaced where the source supplies
    // them.
    int number = 0;
    if (source.GetStreamNumber(&number))
        target.TrimStreams(unsigned(number));
    for (unsigned idx = 1; idx <= 4; ++idx) {
        if (tinyxml2::XMLElement *stream = source.FindStream(idx)) {
            doc.GetOuterXml(stream, text);
            // SetStream counts from 0, so idx 1 is passed as 0 and finds the same idx again
            // inside.
            target.SetStream(int(idx - 1), text.c_str());
        }
    }

    copyText("model");

    uint32_t res = 0;
    int fps = 0;
    int qoi = 0;
    // Used for attribute values alone. Cutting one shortens the value but cannot break the markup
    // around it, so the fixed buffer is acceptable here.
    char enct[APPEND_GETTER_LEN];
    if (source.GetSub(&res, &fps, &qoi, enct))
        target.SetSub(res, fps, qoi, enct);
    if (source.GetMainEnct(enct))
        target.SetMainEnct(enct);
    for (const char *name : {"an", "ae", "mn", "me"}) {
        bool audio = false;
        bool isMain = false;
        if (source.GetAVStream(&res, name, &fps, &qoi, &audio, &isMain))
            target.SetAVStream(res, name, fps, qoi, audio, isMain);
    }
    // Minus one means that the source has no win element, and the target then keeps its own.
    int win = source.GetWinIdx();
    if (win >= 0)
        target.SetWinIdx(win);
    bool isMain = false;
    bool audio = false;
    if (source.GetFtpRec(&isMain, &audio))
        target.SetFtpRec(isMain, audio);
    int per = 0;
    int post = 0;
    if (source.GetRec(&per, &post))
        target.SetRec(per, post);
    // DeleteIPChannel sends a text holding nothing but this element, so for it this is the one
    // step that changes the target.
    bool pnp = false;
    if (source.GetPNP(&pnp))
        target.SetPNP(pnp);

    // So far all changes went into target. The size is checked on the finished text, so a refused
    // merge leaves field exactly as it was.
    target.GetXmlString(&text);
    if (text.size() > APPEND_TEXT_MAX) {
        // A cut text would no longer parse and every reader would see an
        // empty root: keep what the field holds.
        CShareManager::ReportAssert("ChannelMathod", "ASSERT", ReportId(705));
        return false;
    }
    // Zeroes the whole field first, so a shorter result leaves no remains of the old text behind
    // its end.
    CopyTextField(field, CFG_APPEND_LEN, text.c_str());
    return true;
}
