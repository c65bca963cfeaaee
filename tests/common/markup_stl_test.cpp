/*
 * Checks CMarkupSTL by comparing whole documents, navigation results and error texts with literal
 * values. WriteRecordLog builds a log with AddElem, IntoElem and OutOfElem, and ReadRecordLog
 * walks one back, so the two together give a round trip. An object carries its text and a current
 * position: AddElem inserts by that position and makes the new element current, and FindElem
 * searches on from it. Dump uses the position up as it walks, so DumpFresh parses the text into a
 * new object first, which also shows that an edited text still parses to the expected tree.
 */
#include "common/markup_stl.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace markup_stl_test {

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

struct Record {
    const char *type, *channel, *start, *end, *dataLen;
};

const Record kRecords[] = {
    {"1", "{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}", "1700000000", "1700000600", "52428800"},
    {"8", "{396329DA-4368-48FE-840E-ABEDE013BBE9}", "1700000700", "1700000760", "0"},
};

// As the local-record search writes it.
void WriteRecordLog(CMarkupSTL &xml, const std::vector<Record> &records)
{
    // SetDoc replaces whatever the object held, so one object can be written to repeatedly. Its
    // result is ignored because a declaration alone has no root element: SetDoc returns false, yet
    // keeps the text for AddElem to build on.
    xml.SetDoc(kDecl.data(), kDecl.size());
    xml.AddElem("root");
    xml.IntoElem();
    for (const Record &r : records) {
        // OutOfElem below makes the finished event current again, and AddElem inserts behind the
        // current element, which keeps the events in the order of the records. Without that step
        // the next event would land inside this one.
        xml.AddElem("event");
        xml.IntoElem();
        xml.AddElem("type", r.type);
        xml.AddElem("channel", r.channel);
        xml.AddElem("start", r.start);
        xml.AddElem("end", r.end);
        xml.AddElem("dataLen", r.dataLen);
        xml.OutOfElem();
    }
    xml.OutOfElem();
}

// As the stream sources read it back: one line per event.
std::vector<std::string> ReadRecordLog(CMarkupSTL &xml)
{
    std::vector<std::string> out;
    if (!xml.FindElem("root") || !xml.IntoElem())
        return out;
    // FindElem goes on from the current event, so OutOfElem at the end of the loop must bring that
    // event back before the next search.
    while (xml.FindElem("event")) {
        xml.IntoElem();
        std::string line;
        // The search runs forward, so the names must stand in the order the writer uses. A missing
        // element gives a question mark and an empty one nothing, so an event with only start
        // filled, with 0, reads as ||0|||.
        for (const char *name : {"type", "channel", "start", "end", "dataLen"}) {
            line += xml.FindElem(name) ? xml.GetData() : "?";
            line += '|';
        }
        out.push_back(line);
        xml.OutOfElem();
    }
    return out;
}

// The whole element tree as nested data, walked only by navigation.
std::string Dump(CMarkupSTL &xml)
{
    // The recursion lists the children between the brackets of their parent. GetData is empty for
    // an element that holds elements, so a parent of 1 and x gives [[1][x]]. IntoElem also
    // succeeds on an element without children, which keeps it paired with OutOfElem; that call
    // makes the parent current again, and the loop moves to its next sibling.
    std::string out;
    while (xml.FindElem()) {
        out += "[" + xml.GetData();
        xml.IntoElem();
        out += Dump(xml);
        xml.OutOfElem();
        out += "]";
    }
    return out;
}

std::string DumpFresh(const std::string &text)
{
    CMarkupSTL fresh;
    fresh.SetDoc(text.data(), text.size());
    return Dump(fresh);
}

struct Parsed {
    bool ok;
    std::string error;
};

Parsed Parse(const std::string &text)
{
    CMarkupSTL xml;
    bool ok = xml.SetDoc(text.data(), text.size());
    return {ok, xml.GetError()};
}

} // namespace

// Writing and reading are checked apart: the expected text is typed out and parsed into a second
// object, so a mistake shared by writer and reader cannot cancel out.
TEST(MarkupRecordLog, BuiltByteExactAndReadBack)
{
    CMarkupSTL xml;
    WriteRecordLog(xml, {kRecords[0], kRecords[1]});
    const std::string expected = kDecl + "<root>\r\n"
                                         "<event>\r\n"
                                         "<type>1</type>\r\n"
                                         "<channel>{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}</channel>\r\n"
                                         "<start>1700000000</start>\r\n"
                                         "<end>1700000600</end>\r\n"
                                         "<dataLen>52428800</dataLen>\r\n"
                                         "</event>\r\n"
                                         "<event>\r\n"
                                         "<type>8</type>\r\n"
                                         "<channel>{396329DA-4368-48FE-840E-ABEDE013BBE9}</channel>\r\n"
                                         "<start>1700000700</start>\r\n"
                                         "<end>1700000760</end>\r\n"
                                         "<dataLen>0</dataLen>\r\n"
                                         "</event>\r\n"
                                         "</root>\r\n";
    EXPECT_EQ(xml.GetDoc(), expected);

    const std::vector<std::string> lines = {
        "1|{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}|1700000000|1700000600|52428800|",
        "8|{396329DA-4368-48FE-840E-ABEDE013BBE9}|1700000700|1700000760|0|",
    };
    CMarkupSTL parsed;
    EXPECT_TRUE(parsed.SetDoc(expected.data(), expected.size()));
    EXPECT_EQ(parsed.GetError(), "");
    EXPECT_EQ(ReadRecordLog(parsed), lines);
    EXPECT_FALSE(xml.OutOfElem()); // back at the document level
}

TEST(MarkupRecordLog, EmptyLogAndEmptyElements)
{
    CMarkupSTL xml;
    WriteRecordLog(xml, {});
    // Stepping into root and out again without adding anything leaves the empty-element form; only
    // a first child opens it up.
    EXPECT_EQ(xml.GetDoc(), kDecl + "<root/>\r\n");
    CMarkupSTL empty(xml.GetDoc().c_str());
    EXPECT_EQ(ReadRecordLog(empty), std::vector<std::string>{});

    WriteRecordLog(xml, {{"", "", "0", "", ""}});
    EXPECT_EQ(xml.GetDoc(), kDecl + "<root>\r\n<event>\r\n<type/>\r\n<channel/>\r\n<start>0</start>\r\n"
                                    "<end/>\r\n<dataLen/>\r\n</event>\r\n</root>\r\n");
    CMarkupSTL parsed(xml.GetDoc().c_str());
    EXPECT_EQ(ReadRecordLog(parsed), std::vector<std::string>{"||0|||"});
}

TEST(MarkupRecordLog, ManyRecordsCrossIndexSegments)
{
    // More than 65,536 elements, built and parsed.
    std::vector<Record> records(11000, kRecords[0]);
    // 11,000 events of six elements each plus root make 66,001 elements. The record count must
    // stay above 10,922, which would give only 65,533.
    CMarkupSTL xml;
    WriteRecordLog(xml, records);
    std::string expected = kDecl + "<root>\r\n";
    for (size_t i = 0; i < records.size(); ++i)
        expected += "<event>\r\n<type>1</type>\r\n<channel>{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}</channel>\r\n"
                    "<start>1700000000</start>\r\n<end>1700000600</end>\r\n<dataLen>52428800</dataLen>\r\n"
                    "</event>\r\n";
    EXPECT_EQ(xml.GetDoc(), expected + "</root>\r\n");
    CMarkupSTL parsed;
    EXPECT_TRUE(parsed.SetDoc(xml.GetDoc().data(), xml.GetDoc().size()));
    const std::vector<std::string> lines = ReadRecordLog(parsed);
    ASSERT_EQ(lines.size(), records.size());
    EXPECT_EQ(lines.back(), "1|{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}|1700000000|1700000600|52428800|");
}

TEST(MarkupAddElem, PlacementInEveryKindOfParent)
{
    CMarkupSTL xml;
    const std::string decl = kDecl;
    // False only reports the missing root; the text stays loaded, and AddElem then writes the root
    // behind it.
    EXPECT_FALSE(xml.SetDoc(decl.data(), decl.size()));
    EXPECT_EQ(xml.GetError(), "No root element");
    xml.AddElem("root");
    EXPECT_EQ(xml.GetDoc(), decl + "<root/>\r\n");
    xml.IntoElem();
    xml.AddElem("event");
    EXPECT_EQ(xml.GetDoc(), decl + "<root>\r\n<event/>\r\n</root>\r\n");

    const std::string pair = "<r a=\"1\"><p></p><q>x</q></r>";
    xml.SetDoc(pair.data(), pair.size());
    xml.FindElem("r");
    xml.IntoElem();
    xml.FindElem("p");
    xml.IntoElem();
    // The first child of an element without children gets a line end in front as well as behind; a
    // sibling added later brings only the one behind it.
    xml.AddElem("in", "1");
    EXPECT_EQ(xml.GetDoc(), "<r a=\"1\"><p>\r\n<in>1</in>\r\n</p><q>x</q></r>");
    xml.OutOfElem();
    // After p, in front of q; q and everything after it moved.
    xml.AddElem("mid", "2");
    EXPECT_EQ(xml.GetDoc(), "<r a=\"1\"><p>\r\n<in>1</in>\r\n</p><mid>2</mid>\r\n<q>x</q></r>");
    EXPECT_TRUE(xml.FindElem("q"));
    EXPECT_EQ(xml.GetData(), "x");
    // With no current element: last, in front of the parent's end tag.
    CMarkupSTL last;
    last.SetDoc(xml.GetDoc().data(), xml.GetDoc().size());
    last.FindElem();
    last.IntoElem();
    last.AddElem("tail");
    EXPECT_EQ(last.GetDoc(), "<r a=\"1\"><p>\r\n<in>1</in>\r\n</p><mid>2</mid>\r\n<q>x</q><tail/>\r\n</r>");
    EXPECT_EQ(DumpFresh(last.GetDoc()), "[[[1]][2][x][]]");

    // An empty-element parent with attributes and a blank before "/".
    const std::string empty = "<a><b k='v' /><c>3</c></a>";
    xml.SetDoc(empty.data(), empty.size());
    xml.FindElem();
    xml.IntoElem();
    xml.FindElem("b");
    xml.IntoElem();
    // The slash goes, the blank before it stays, and an end tag is written. The next element
    // follows d because adding d made it current.
    xml.AddElem("d", "4");
    xml.AddElem("e", "5");
    EXPECT_EQ(xml.GetDoc(), "<a><b k='v' >\r\n<d>4</d>\r\n<e>5</e>\r\n</b><c>3</c></a>");
    xml.OutOfElem();
    EXPECT_TRUE(xml.FindElem("c"));
    EXPECT_EQ(xml.GetData(), "3");
    EXPECT_EQ(DumpFresh(xml.GetDoc()), "[[[4][5]][3]]");

    // Everything after an insertion moves, descendants included.
    CMarkupSTL deep("<r><a><x>1</x></a><b><y>2</y></b></r>");
    deep.FindElem();
    deep.IntoElem();
    deep.FindElem("a");
    deep.IntoElem();
    deep.FindElem("x");
    deep.AddElem("n", "9");
    deep.OutOfElem();
    ASSERT_TRUE(deep.FindElem("b"));
    deep.IntoElem();
    ASSERT_TRUE(deep.FindElem("y"));
    EXPECT_EQ(deep.GetData(), "2");
    deep.AddElem("z", "3");
    EXPECT_EQ(deep.GetDoc(), "<r><a><x>1</x><n>9</n>\r\n</a><b><y>2</y><z>3</z>\r\n</b></r>");
    // The first call makes b current and the second r, so the new element lands behind r as a
    // second top-level element; AddElem does not refuse it.
    deep.OutOfElem();
    deep.OutOfElem();
    deep.AddElem("after");
    EXPECT_EQ(DumpFresh(deep.GetDoc()), "[[[1][9]][[2][3]]][]");
}

TEST(MarkupAddElem, DataEscapedAndReadBack)
{
    // The trailing reference is plain data here, so its ampersand is escaped once more and a
    // single decoding gives the input back. Quotes stay as they are.
    const std::string data = "a<b & c>d \"q\" 'x' &amp;";
    CMarkupSTL xml("<r/>");
    xml.FindElem();
    xml.IntoElem();
    xml.AddElem("t", data.c_str());
    EXPECT_EQ(xml.GetDoc(), "<r>\r\n<t>a&lt;b &amp; c&gt;d \"q\" 'x' &amp;amp;</t>\r\n</r>");
    EXPECT_EQ(xml.GetData(), data);
    EXPECT_EQ(CMarkupSTL::EscapeText(data), "a&lt;b &amp; c&gt;d \"q\" 'x' &amp;amp;");
}

TEST(MarkupNavigation, FindElemIntoAndOut)
{
    const char *doc = "<r><event>1</event><events>2</events><e x='1'>3</e><e/><event>4</event></r>";
    CMarkupSTL xml(doc);
    EXPECT_FALSE(xml.IntoElem()); // no current element yet
    EXPECT_FALSE(xml.OutOfElem());
    ASSERT_TRUE(xml.FindElem("r"));
    EXPECT_FALSE(xml.FindElem("r")); // the root has no sibling
    ASSERT_TRUE(xml.IntoElem());
    std::string seen;
    // The search that ends the loop leaves the last event current, which the way out and back in
    // below relies on.
    while (xml.FindElem("event"))
        seen += xml.GetData();
    EXPECT_EQ(seen, "14"); // not "events"
    // Out and back in returns to the element left, not to the first child.
    EXPECT_TRUE(xml.OutOfElem());
    EXPECT_TRUE(xml.IntoElem());
    EXPECT_EQ(xml.GetData(), "4");
    EXPECT_FALSE(xml.FindElem());

    xml.SetDoc(doc, std::strlen(doc));
    xml.FindElem();
    xml.IntoElem();
    seen.clear();
    // An empty name matches any element, as does null. The empty e adds only its comma, hence the
    // two commas after 3.
    while (xml.FindElem(""))
        seen += xml.GetData() + ",";
    EXPECT_EQ(seen, "1,2,3,,4,");
    // After the last the current element stays.
    EXPECT_FALSE(xml.FindElem(nullptr));
    EXPECT_EQ(xml.GetData(), "4");
    EXPECT_TRUE(xml.OutOfElem());
    EXPECT_TRUE(xml.IntoElem()); // the remembered child becomes current again
    EXPECT_EQ(xml.GetData(), "4");
    // Names compare case-sensitively; a name going on with "/" or "[" matches.
    xml.SetDoc(doc, std::strlen(doc));
    xml.FindElem();
    xml.IntoElem();
    EXPECT_FALSE(xml.FindElem("EVENT"));
    // The part in brackets is not an index: the name compare ends there, and the first e, with
    // data 3, is found rather than the second, empty one.
    EXPECT_TRUE(xml.FindElem("e[2]"));
    EXPECT_EQ(xml.GetData(), "3");
}

TEST(MarkupGetData, ContentKinds)
{
    // In mixed content CDATA is taken as written, text is decoded, and comments and processing
    // instructions are left out; the two blanks before "more" stood on either side of the comment.
    // Text of blanks alone beside a section is dropped, so k comes back bare. A closing bracket
    // inside a doctype or a quoted value must not end the tag.
    struct Case {
        const char *doc;
        const char *data;
    } cases[] = {
        {"<a>plain &amp; simple</a>", "plain & simple"},
        {"<a/>", ""},
        {"<a></a>", ""},
        {"<a>x<b/>y</a>", ""}, // holds an element
        {"<a><![CDATA[<b>&amp;]]> tail &amp; <!--x--> more<?p?></a>", "<b>&amp; tail &  more"},
        {"<a>  <![CDATA[k]]>  </a>", "k"},
        {"<a><![C]]></a>", ""}, // a damaged section gives nothing
        {"<!DOCTYPE a [<!ELEMENT a ANY><!-- c -->]><a>x</a>", "x"},
        {"<a b='>'>q</a>", "q"},
    };
    for (const Case &c : cases) {
        CMarkupSTL xml(c.doc);
        ASSERT_TRUE(xml.FindElem("a")) << c.doc;
        EXPECT_EQ(xml.GetData(), c.data) << c.doc;
    }
    EXPECT_EQ(CMarkupSTL().GetData(), "");
}

TEST(MarkupGetData, NumericReferences)
{
    // Each reference becomes the UTF-8 bytes of its character: 7FF hex is the last to fit two
    // bytes, 800 the first to need three. 4E2D splits into the bits 0100, 111000 and 101101,
    // giving E4 B8 AD. Leading zeros count as digits, so seven digits are read and eight are left
    // as written. FFFFFFF has seven and so becomes U+FFFD, while the long row of nines stays text.
    struct Case {
        const char *text;
        const char *data;
    } cases[] = {
        {"&#65;", "A"},
        {"&#x4E2D;", "\xE4\xB8\xAD"},
        {"&#x7FF;&#x800;", "\xDF\xBF\xE0\xA0\x80"},
        {"&#0000065;", "A"},          // seven digits
        {"&#00000065;", "&#00000065;"}, // eight: no reference
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#0;", "&#0;"},
        {"&#x0;", "&#x0;"},
        {"&#65", "&#65"},
        {"&#65x;", "&#65x;"},
        {"&#X41;", "&#X41;"}, // only a lower-case x
        {"&lt", "&lt"},
        {"&nbsp;", "&nbsp;"},
        {"&#x80;", "\xC2\x80"},
        // Beyond 16 bits the character is written whole, not cut to 16 bits;
        // surrogates and values past Unicode become U+FFFD.
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#xFFFFFFF;", "\xEF\xBF\xBD"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMarkupSTL::UnescapeText(c.text), c.data) << c.text;
}

// What both this class and HTML decode alike: checked against Python's own
// decoder, run at test time.
TEST(MarkupGetData, AgreesWithPythonHtmlUnescape)
{
    KIVO_REQUIRE_COMMANDS("python3");
    // D7FF and E000 border the surrogates and must come out as characters; D800, DFFF and 1114112,
    // which is 110000 hex and one past the last code point, become U+FFFD. References that HTML
    // reads differently, such as lt without its semicolon, cannot go in this list;
    // NumericReferences covers them.
    const std::vector<std::string> inputs = {
        "&lt;&amp;&gt;&apos;&quot;", "&#65;", "&#x41;&#x42;", "&#x4E2D;", "&#x4e2d;", "&#20013;",
        "&#0000065;", "&#160;", "&#xA9;", "&#x7FF;", "&#x800;", "&#xD7FF;", "&#xE000;", "&#xFFFD;",
        "&#9;&#10;&#13;", "x&#65;y", "&#x1F600;", "&#xD800;", "&#xDFFF;", "&#1114112;",
        // malformed: left as written
        "a&b", "&;", "&#;", "&#x;", "&bogus;", "& lt;", "&amp;lt;", "&#xZZ;", "&&lt;", "&", "&#", "&#x",
        "&apo;", "&quo;",
    };
    // Inputs and answers travel as hex, one per line, so no byte is lost.
    kivotest::TempDir dir;
    {
        // The block closes the file, so all lines are written out before the script reads them.
        std::ofstream in(dir.File("in.txt"));
        for (const std::string &s : inputs) {
            for (unsigned char c : s) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                in << hex;
            }
            in << '\n';
        }
    }
    std::ofstream(dir.File("unescape.py")) << "import html,sys\n"
                                              "for l in open(sys.argv[1]):\n"
                                              "    print(html.unescape(bytes.fromhex(l.strip()).decode()).encode().hex())\n";
    int status = -1;
    std::istringstream out(
        kivotest::RunCommand("python3 " + dir.File("unescape.py") + " " + dir.File("in.txt"), &status));
    ASSERT_EQ(status, 0);
    std::vector<std::string> expected;
    for (std::string line; std::getline(out, line);) {
        std::string bytes;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        expected.push_back(bytes);
    }
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Through GetData, both as one text and as text nodes beside a CDATA section.
        for (const std::string &doc : {"<a>" + inputs[i] + "</a>", "<a>" + inputs[i] + "<![CDATA[]]></a>"}) {
            // The empty section adds no text but makes the content mixed, so GetData must decode
            // text nodes just as it does a single text.
            CMarkupSTL xml(doc.c_str());
            ASSERT_TRUE(xml.FindElem());
            EXPECT_EQ(xml.GetData(), expected[i]) << doc;
        }
    }
}

TEST(MarkupParse, ErrorMessages)
{
    // Offsets count from 0 and point at the opening bracket, except that the mismatch message
    // gives the place of the end tag's slash: r, a and b take nine bytes, so the end tag of r
    // begins at 9 and is reported at 10. An unfinished declaration inside a doctype reports its
    // own start, 17, while a doctype that only lacks its own end reports 4. With no root element,
    // that message is the one given.
    struct Case {
        const char *doc;
        bool ok;
        const char *error;
    } cases[] = {
        {"<a><b>x</b></a>", true, ""},
        {"<?xml version=\"1.0\"?>\r\n<!-- c --><a/>\r\n", true, ""},
        {"", false, "Empty document"},
        {"  text only ", false, "No root element"},
        {"<a/><b/>", false, "Root element has sibling"},
        {"<a></b></a>", false, "No start tag for end tag 'b' at offset 3"},
        {"<a></x></y></a>", false, "No start tag for end tag 'x' at offset 3"}, // only the first is kept
        {"<r><a><b></r>", false, "End tag 'r' at offset 10 does not match start tag 'b' at offset 6"},
        {"<r><a>", false, "Root element has sibling"}, // both not ended: a follows r
        {"<r><a></a>", false, "Root element has sibling"}, // a follows r
        {"<a>text", false, "Element 'a' at offset 0 not ended"},
        {"<a>< b</a>", false, "Incorrect tag name character at offset 3"},
        {"<a><1/></a>", false, "Incorrect tag name character at offset 3"},
        {"<a><!x></a>", false, "Incorrect ! tag at offset 3"},
        {"<a><!-x></a>", false, "Incorrect comment tag at offset 3"},
        {"<a><![x></a>", false, "Incorrect tag at offset 3"},
        {"<a><!-- never</a>", false, "Comment at offset 3 unterminated"},
        {"<a><![CDATA[ x</a>", false, "CDATA Section at offset 3 unterminated"},
        {"<a><?pi</a>", false, "Processing instruction at offset 3 unterminated"},
        {"<a><b x='></a>", false, "Element tag at offset 3 unterminated"},
        {"<a></a", false, "Element end tag at offset 3 unterminated"},
        {"<a/><", false, "tag at offset 4 unterminated"},
        {"<a/><!", false, "tag at offset 4 unterminated"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>", false, "No root element"},
        {"<a/><!DOCTYPE a [<!ELEMENT a ANY>", false, "Doctype at offset 4 unterminated"},
        {"<!DOCTYPE a [<!DOCTYPE b>]><a/>", false, "Incorrect ! tag at offset 13"},
        {"<a/><!DOCTYPE a [<!ATTLIST a", false, "Doctype at offset 17 unterminated"},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.doc);
        EXPECT_EQ(p.ok, c.ok) << c.doc;
        EXPECT_EQ(p.error, c.error) << c.doc;
    }

    // Called directly, ParseDoc adds its message to the earlier ones.
    CMarkupSTL xml;
    EXPECT_EQ(xml.GetError(), "Empty document");
    EXPECT_FALSE(xml.ParseDoc());
    EXPECT_EQ(xml.GetError(), "Empty document, Empty document");
    EXPECT_TRUE(xml.SetDoc("<a/>", 4));
    EXPECT_EQ(xml.GetError(), "");
    // A null pointer counts as an empty document, whatever the length says.
    EXPECT_TRUE(xml.SetDoc(nullptr, 9) == false && xml.GetDoc().empty());
}

// A failed parse still leaves elements that can be walked; these cases fix which parent each one
// gets.
TEST(MarkupParse, NavigationOverIllFormedDocuments)
{
    // Two top-level elements: both are found.
    CMarkupSTL two("<a>1</a><b>2</b>");
    std::string seen;
    while (two.FindElem())
        seen += two.GetData();
    EXPECT_EQ(seen, "12");

    // An element left open keeps only its start tag; its children follow it.
    CMarkupSTL open("<r><a><b>x</b><c>y</c></r>");
    EXPECT_EQ(Dump(open), "[[][x][y]]");
    // A stray end tag is skipped.
    EXPECT_EQ(DumpFresh("<r><a>1</a></x><b>2</b></r>"), "[[1][2]]");
    // Closed innermost first, all into the outermost's parent.
    EXPECT_EQ(DumpFresh("<r><a><b><c>z</c><d>"), "[][][][z][]");
}

TEST(MarkupParse, BadInputFailsCleanly)
{
    CMarkupSTL built;
    WriteRecordLog(built, {kRecords[0], kRecords[1]});
    const std::string full = built.GetDoc();
    // Up to the last ">"; the final line end alone is no damage.
    for (size_t cut = 0; cut < full.size() - 2; ++cut) {
        CMarkupSTL xml;
        EXPECT_FALSE(xml.SetDoc(full.data(), cut)) << cut;
        EXPECT_FALSE(xml.GetError().empty()) << cut;
        Dump(xml); // every element reachable reads without harm
        ReadRecordLog(xml);
        // Edits on a damaged index stay inside the text.
        xml.AddElem("x", "1");
    }

    // Deep damage stays linear: a hundred thousand unclosed and stray tags.
    std::string deep;
    // Looking through all open tags for each stray end tag would take 100,000 times 100,000, or
    // ten billion, steps.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</b>";
    Parsed p = Parse(deep);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "Root element has sibling");
    deep.insert(0, "<r>");
    deep += "</r>";
    // Inside r the elements share one root, so the first stray end tag is reported instead: 3
    // bytes for r plus 100,000 times 3 give 300003.
    EXPECT_EQ(Parse(deep).error, "No start tag for end tag 'b' at offset 300003");
    std::string nested = "<r>";
    // Each a opens inside the one before and stays open, while each b is closed at once. The last
    // a starts at 3 + 99,999 times 7 = 699996; the end tag of r starts at 700003, with its slash
    // at 700004.
    for (int i = 0; i < 100000; ++i)
        nested += "<a><b/>";
    nested += "</r>";
    CMarkupSTL flat(nested.c_str());
    EXPECT_EQ(flat.GetError(), "End tag 'r' at offset 700004 does not match start tag 'a' at offset 699996");
    // Every a and b now stands directly in r.
    ASSERT_TRUE(flat.FindElem("r"));
    flat.IntoElem();
    int children = 0;
    while (flat.FindElem())
        ++children;
    EXPECT_EQ(children, 200000);

    // Tags too long for the index are refused, not recorded with cut lengths.
    const std::string longName(2000, 'n');
    p = Parse("<r><" + longName + ">v</" + longName + "></r>");
    EXPECT_FALSE(p.ok);
    // The end tag starts behind 3 bytes for r, 2,002 for the long start tag and 1 for v, at 2006,
    // which is 6 plus the length of the name.
    EXPECT_EQ(p.error, "Element end tag at offset " + std::to_string(6 + longName.size()) + " too long");
    CMarkupSTL xml("<r/>");
    xml.FindElem();
    xml.IntoElem();
    // AddElem refuses such a name before it has changed anything, so r keeps its empty-element
    // form.
    xml.AddElem(longName.c_str(), "v");
    EXPECT_EQ(xml.GetDoc(), "<r/>");
}

} // namespace markup_stl_test
