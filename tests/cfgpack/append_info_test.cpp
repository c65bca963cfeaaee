// Channel append information: the helper's elements and the merge into a
// record's field. XML is compared after parsing, never as text.
#include "cfgpack/cfg_records.h"
#include "cfgpack/cfg_text.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack_fixture.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace append_info_test {

namespace {

// A canonical form of an XML fragment: elements with sorted attributes and
// trimmed texts, so printing details do not matter.
std::string Canonical(const tinyxml2::XMLNode *node)
{
    // Calls itself for nested elements, so one string covers the whole subtree. Sibling order is
    // kept as it stands, which lets the tests pin where a merge puts an element.
    std::string out;
    for (const tinyxml2::XMLNode *n = node->FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLElement *e = n->ToElement()) {
            std::vector<std::string> attrs;
            // Attributes are collected as name=value and sorted, because XML gives their order no
            // meaning: idx before res compares equal to res before idx.
            for (const tinyxml2::XMLAttribute *a = e->FirstAttribute(); a; a = a->Next())
                attrs.push_back(std::string(a->Name()) + "=" + a->Value());
            std::sort(attrs.begin(), attrs.end());
            // Appended piece by piece: g++ 12 warns falsely on "<" + string.
            out.append("<").append(e->Name());
            for (const std::string &a : attrs)
                out.append(" ").append(a);
            out.append(">").append(Canonical(e)).append("</").append(e->Name()).append(">");
        } else if (const tinyxml2::XMLText *t = n->ToText()) {
            // The parser has already decoded entities here, so "A&amp;amp;B" in the source adds
            // "A&amp;B". Both sides of a comparison go through this, so they still match. Nodes
            // that are neither element nor text, such as comments, add nothing.
            out += t->Value();
        }
    }
    return out;
}

// Parses a fragment and hands its root to the overload above. Text that does not parse fails the
// running test and is printed with the failure.
std::string Canonical(const std::string &fragment)
{
    tinyxml2::XMLDocument doc;
    // A fragment may be empty or hold several siblings, while a document needs one root, hence the
    // wrapper. It never shows in the result, because the other overload starts at the root's
    // children.
    std::string wrapped = "<Root>" + fragment + "</Root>";
    EXPECT_EQ(doc.Parse(wrapped.c_str()), tinyxml2::XML_SUCCESS) << fragment;
    // After a failed parse there may be no root element. The marker then stands in for it, so the
    // caller gets a string to compare and no null pointer is followed.
    return doc.RootElement() ? Canonical(doc.RootElement()) : std::string("<unparsed>");
}

// Stands in for the append field of a record: a fixed array of CFG_APPEND_LEN bytes that the merge
// rewrites in place.
struct Field {
    char bytes[CFG_APPEND_LEN] = {};
    explicit Field(const std::string &text = "") { CopyTextField(bytes, sizeof bytes, text.c_str()); }
    // The length is bounded by the array, so a field filled to its last byte without a terminator
    // is still read within its limits.
    std::string Text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

// Adds nothing of its own. It takes the assertion recorder and the check for leftover nodes from
// CfgTest and gives the tests their suite name.
class AppendInfoTest : public CfgTest {};

} // namespace

TEST_F(AppendInfoTest, ChlNoFuncAloneInAnEmptyRoot)
{
    ChannelAppendInfoHelp info;
    EXPECT_TRUE(info.SetChlNoFunc("{00000001-0000-0000-0000-000000000000}"));
    std::string xml;
    // The expected text has no enclosing element, so the string must hold the bare chlNoFunc
    // element, not the root it lives under.
    EXPECT_EQ(Canonical(*info.GetXmlString(&xml)),
              Canonical("<chlNoFunc>{00000001-0000-0000-0000-000000000000}</chlNoFunc>"));
}

TEST_F(AppendInfoTest, MergeCases)
{
    // Each row merges source into field and names the field's expected content. Elements missing
    // from the source stay, ones present in both take the source's content, and new ones go to the
    // end. In the stream row, number 2 drops the entries idx 3 and 4, yet the target's own number
    // stays 4.
    struct {
        const char *name;
        const char *field;
        const char *source;
        const char *expected;
    } cases[] = {
        {"chlNoFunc into an empty field", "", "<chlNoFunc>{A}</chlNoFunc>", "<chlNoFunc>{A}</chlNoFunc>"},
        {"chlNoFunc replaces, model stays", "<model>M1</model><chlNoFunc>{OLD}</chlNoFunc>",
         "<chlNoFunc>{NEW}</chlNoFunc>", "<model>M1</model><chlNoFunc>{NEW}</chlNoFunc>"},
        {"PnP added, the rest kept", "<model>M1</model><win idx=\"3\"/>", "<PNPModel PNP=\"true\"/>",
         "<model>M1</model><win idx=\"3\"/><PNPModel PNP=\"true\"/>"},
        {"a source without win leaves the target's", "<win idx=\"5\"/>", "<model>M2</model>",
         "<win idx=\"5\"/><model>M2</model>"},
        {"win idx replaces the target's", "<win idx=\"3\"/><model>M1</model>", "<win idx=\"7\"/>",
         "<win idx=\"7\"/><model>M1</model>"},
        {"win idx 0 is merged", "<model>M1</model>", "<win idx=\"0\"/>", "<model>M1</model><win idx=\"0\"/>"},
        {"win without idx counts as 0", "<win idx=\"4\"/>", "<win/>", "<win idx=\"0\"/>"},
        {"a negative win idx is not merged", "<win idx=\"4\"/>", "<win idx=\"-1\"/>", "<win idx=\"4\"/>"},
        {"stream number 2 trims idx 3 and 4",
         "<stream number=\"4\"><s idx=\"1\" res=\"1920x1080\" fps=\"25\"/><s idx=\"2\" res=\"704x576\" fps=\"25\"/>"
         "<s idx=\"3\" res=\"352x288\" fps=\"12\"/><s idx=\"4\" res=\"176x144\" fps=\"6\"/></stream>",
         "<stream number=\"2\"/>",
         "<stream number=\"4\"><s idx=\"1\" res=\"1920x1080\" fps=\"25\"/>"
         "<s idx=\"2\" res=\"704x576\" fps=\"25\"/></stream>"},
        {"a merged stream replaces its idx and moves to the end",
         "<stream number=\"2\"><s idx=\"1\" res=\"1920x1080\" fps=\"25\"/><s idx=\"2\" res=\"704x576\"/></stream>",
         "<stream><s idx=\"1\" res=\"1280x720\" fps=\"30\"/></stream>",
         "<stream number=\"2\"><s idx=\"2\" res=\"704x576\"/><s idx=\"1\" res=\"1280x720\" fps=\"30\"/></stream>"},
        {"caps content and supEnct", "<mainCaps supEnct=\"h264\"><res>1</res></mainCaps>",
         "<mainCaps supEnct=\"h265\"><res>2</res><res>3</res></mainCaps>",
         "<mainCaps supEnct=\"h265\"><res>2</res><res>3</res></mainCaps>"},
        {"caps without supEnct keep the target's", "<subCaps supEnct=\"h264\"/>", "<subCaps><x/></subCaps>",
         "<subCaps supEnct=\"h264\"><x/></subCaps>"},
        {"sub, main, av streams, ftpRec, rec", "<main enct=\"h264\"/>",
         "<sub res=\"704x576\" fps=\"12\" QoI=\"3\" enct=\"h265\"/><main enct=\"h265\"/>"
         "<an res=\"1920x1080\" fps=\"25\" QoI=\"1\" audio=\"ON\" type=\"main\"/>"
         "<ftpRec type=\"sub\" audio=\"OFF\"/><rec per=\"5\" post=\"30\"/>",
         "<main enct=\"h265\"/><sub res=\"704x576\" fps=\"12\" QoI=\"3\" enct=\"h265\"/>"
         "<an res=\"1920x1080\" fps=\"25\" QoI=\"1\" audio=\"ON\" type=\"main\"/>"
         "<ftpRec type=\"sub\" audio=\"OFF\"/><rec per=\"5\" post=\"30\"/>"},
        {"texts with markup characters survive", "", "<model>A&amp;B &lt;1&gt;</model>",
         "<model>A&amp;B &lt;1&gt;</model>"},
        {"a source that does not parse changes nothing", "<model>M1</model>", "<model>", "<model>M1</model>"},
        {"a field that does not parse is taken as empty", "<model>", "<devNoFunc>D</devNoFunc>",
         "<devNoFunc>D</devNoFunc>"},
    };
    for (const auto &c : cases) {
        Field field(c.field);
        // True is expected for all rows, also where the source or the field does not parse. A
        // false result is therefore no sign of bad XML; the test below gets it for a text that is
        // too long.
        EXPECT_TRUE(MergeAppendInfo(c.source, field.bytes)) << c.name;
        EXPECT_EQ(Canonical(field.Text()), Canonical(c.expected)) << c.name;
    }
}

TEST_F(AppendInfoTest, MergeThatWouldNotFitKeepsTheOldText)
{
    const std::string old = "<model>M1</model><chlNoFunc>{A}</chlNoFunc>";
    Field field(old);
    std::string caps = "<mainCaps>";
    // Counting from 1000 keeps the numbers at four digits, so an entry takes 15 characters: 120 of
    // them plus the 21 of the mainCaps tags make 1821.
    for (int i = 0; i < 120; ++i)
        caps += "<res>" + std::to_string(1000 + i) + "</res>";
    caps += "</mainCaps>";
    // Guards the premise: should the limit grow beyond this text, the test stops here instead of
    // failing at the merge for an unclear reason.
    ASSERT_GT(caps.size(), APPEND_TEXT_MAX);

    EXPECT_FALSE(MergeAppendInfo(caps.c_str(), field.bytes));
    // Saw compares the file string exactly, so this spelling has to match what the code reports.
    EXPECT_TRUE(asserts.Saw("ChannelMathod", 705));
    EXPECT_EQ(field.Text(), old);
    // Readers still find what was there.
    ChannelAppendInfoHelp reader(field.Text().c_str());
    char buf[APPEND_GETTER_LEN];
    // The getter yields the content of the element without its tags.
    ASSERT_TRUE(reader.GetElementXml(buf, "model"));
    EXPECT_STREQ(buf, "M1");
}

TEST_F(AppendInfoTest, ResolutionText)
{
    // The height sits in the upper 16 bits and the width in the lower: 1080 * 65536 + 1920 =
    // 70780800, the number the next line expects back.
    EXPECT_EQ(ChannelAppendInfoHelp::ResToText(1080u * 65536 + 1920), "1920x1080");
    EXPECT_EQ(ChannelAppendInfoHelp::TextToRes("1920x1080"), 70780800u);
    EXPECT_EQ(ChannelAppendInfoHelp::TextToRes("1280"), 1280u); // no height: 0
    EXPECT_EQ(ChannelAppendInfoHelp::TextToRes(""), 0u);
}

TEST_F(AppendInfoTest, GettersOfMissingAndOddElements)
{
    ChannelAppendInfoHelp empty;
    // A missing win element reads as -1, while one without idx reads as 0 further down. The two
    // cases must stay distinct, since the merge takes over idx 0 but not a negative one.
    EXPECT_EQ(empty.GetWinIdx(), -1);
    bool pnp = true;
    EXPECT_FALSE(empty.GetPNP(&pnp));
    char buf[APPEND_GETTER_LEN];
    // The setter needs an existing mainCaps element. The same call succeeds on caps below, which
    // starts with an empty one.
    EXPECT_FALSE(empty.SetMainSupEnct("h264")); // nothing created
    EXPECT_FALSE(empty.GetMainSupEnct(buf));
    ChannelAppendInfoHelp caps("<mainCaps/>");
    EXPECT_TRUE(caps.SetMainSupEnct("h265"));
    ASSERT_TRUE(caps.GetMainSupEnct(buf));
    EXPECT_STREQ(buf, "h265");
    // Starting at 7 shows that the getter writes 0 even when it returns false.
    int number = 7;
    EXPECT_FALSE(empty.GetStreamNumber(&number));
    EXPECT_EQ(number, 0);

    // Values outside the known words are reported, yet the getters still return true with a
    // fallback. An unknown audio word falls back to on for ftpRec but to off for an AV stream,
    // where even lowercase "on" is unknown. An unknown type falls back to not main in both.
    ChannelAppendInfoHelp odd("<win/><ftpRec type=\"aux\" audio=\"MAYBE\"/><an audio=\"on\" type=\"main\"/>"
                              "<ae audio=\"OFF\" type=\"aux\"/>");
    EXPECT_EQ(odd.GetWinIdx(), 0);
    // Both start as the opposite of what is expected, so the checks fail if the getter leaves them
    // untouched.
    bool isMain = true, audio = false;
    EXPECT_TRUE(odd.GetFtpRec(&isMain, &audio));
    EXPECT_FALSE(isMain);
    EXPECT_TRUE(audio);
    EXPECT_TRUE(asserts.Saw("ChannelAppendInfoHelp", 530));
    EXPECT_TRUE(asserts.Saw("ChannelAppendInfoHelp", 542));
    uint32_t res;
    int fps, qoi;
    EXPECT_TRUE(odd.GetAVStream(&res, "an", &fps, &qoi, &audio, &isMain));
    EXPECT_FALSE(audio);
    EXPECT_TRUE(isMain);
    EXPECT_TRUE(asserts.Saw("ChannelAppendInfoHelp", 647));
    // Has to come before the "ae" call, which does cause this report; the recorder keeps
    // everything it has seen.
    EXPECT_FALSE(asserts.Saw("ChannelAppendInfoHelp", 658)) << "main is a type";
    EXPECT_TRUE(odd.GetAVStream(&res, "ae", &fps, &qoi, &audio, &isMain));
    EXPECT_FALSE(isMain);
    EXPECT_TRUE(asserts.Saw("ChannelAppendInfoHelp", 658));

    ChannelAppendInfoHelp av;
    // A round trip through an element the setter has to create, unlike SetMainSupEnct above.
    EXPECT_TRUE(av.SetAVStream(70780800, "mn", 25, 2, true, false));
    // Cleared so that values left by the earlier calls cannot pass for the ones just stored.
    fps = qoi = 0;
    EXPECT_TRUE(av.GetAVStream(&res, "mn", &fps, &qoi, &audio, &isMain));
    EXPECT_EQ(res, 70780800u);
    EXPECT_EQ(fps, 25);
    EXPECT_EQ(qoi, 2);
    EXPECT_TRUE(audio);
    EXPECT_FALSE(isMain);
}

TEST_F(AppendInfoTest, StreamsByIdx)
{
    ChannelAppendInfoHelp info;
    // The first argument counts from 0 while idx counts from 1, so position 1 holds idx 2. Storing
    // position 1 before position 0 shows that the order of the calls does not matter.
    EXPECT_TRUE(info.SetStream(1, "<s idx=\"2\" res=\"704x576\" fps=\"25\"/>"));
    EXPECT_TRUE(info.SetStream(0, "<s idx=\"1\" res=\"1920x1080\" fps=\"25\"/>"));
    // Same idx as the first call: the entry is replaced, and the later resolution is the one read
    // back.
    EXPECT_TRUE(info.SetStream(1, "<s idx=\"2\" res=\"640x480\" fps=\"15\"/>"));
    char buf[APPEND_GETTER_LEN];
    ASSERT_TRUE(info.GetStream(1, buf));
    EXPECT_EQ(Canonical(buf), Canonical("<s idx=\"2\" res=\"640x480\" fps=\"15\"/>"));
    EXPECT_FALSE(info.GetStream(2, buf));
    // The argument is the number of streams to keep: with 1, position 0 stays and position 1 goes.
    EXPECT_TRUE(info.TrimStreams(1));
    EXPECT_FALSE(info.GetStream(1, buf));
    EXPECT_TRUE(info.GetStream(0, buf));
}

} // namespace append_info_test
