/*
 * Pins down CXmlDocument by the exact text it prints and by what its lookups and readers return.
 * Tests parse a literal or build a tree in memory, act on it, then compare ToString or an
 * out-parameter with a hand-written value. PrintCases is a shared table: one test compares its
 * texts byte for byte, another hands the same documents to xmllint. Tests that touch the disk work
 * in a TempDir and use ReadFile and WriteFile, which bypass CXmlDocument, as an independent view
 * of it. Out-parameters are often preloaded with a marker, so that "left alone" and "cleared" can
 * be told apart.
 */
#include "common/xml_document.h"

#include "common/guid_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace xml_document_test {

namespace fs = std::filesystem;
using tinyxml2::XMLElement;

namespace {

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The line end comes before a following node, so a lone declaration has none.
const char kDeclOnly[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The same value as kGuidText below, and the folder list case spells the text out again, so the
// three must change together.
const GUID kGuid = {0x10042B15, 0xD1BA, 0x4232, {0x9D, 0xC1, 0xA6, 0x6F, 0xD2, 0x8A, 0x8D, 0xCC}};
const char kGuidText[] = "{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}";

using kivotest::TempDir;

std::string ReadFile(const std::string &path)
{
    // Binary mode keeps line ends as they are on disk, which the byte-exact comparisons need. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A storage-engine style answer: root, one content, two items.
const char kAnswer[] = "<response><content>"
                       "<item><name>a&amp;b &lt;c&gt;</name><id>7</id></item>"
                       "<item><name>second</name></item>"
                       "</content></response>";

// Documents as the program prints them, each with its exact text.
struct PrintCase {
    const char *name;
    // Runs only when called, so each test gets a freshly built document and a case can refer to a
    // folder that the test owns.
    std::function<std::string()> print;
    // Compared only by ByteExactWithTabIndentation; the xmllint test ignores it, so its extra case
    // leaves it empty.
    std::string expected;
};

std::vector<PrintCase> PrintCases()
{
    return {
        {"parsed answer",
         [] { return CXmlDocument(std::string(kAnswer)).ToString(); },
         std::string(kDecl) + "<response>\n"
                              "\t<content>\n"
                              "\t\t<item>\n"
                              "\t\t\t<name>a&amp;b &lt;c&gt;</name>\n"
                              "\t\t\t<id>7</id>\n"
                              "\t\t</item>\n"
                              "\t\t<item>\n"
                              "\t\t\t<name>second</name>\n"
                              "\t\t</item>\n"
                              "\t</content>\n"
                              "</response>\n"},
        {"text kept exactly, attributes in order",
         [] {
             // White space inside text must come back unchanged. Attributes keep their source
             // order, z before a, but the single quotes come out as double ones, so the inner
             // quote has to stay an entity.
             CXmlDocument doc(std::string("<a><t>  two  spaces\tand tab </t><e z=\"1\" a='q&quot;'/></a>"));
             return doc.ToString();
         },
         std::string(kDecl) + "<a>\n"
                              "\t<t>  two  spaces\tand tab </t>\n"
                              "\t<e z=\"1\" a=\"q&quot;\"/>\n"
                              "</a>\n"},
        {"backup folder list built by paths",
         [] {
             CXmlDocument doc;
             doc.AddElement("content", "");
             XMLElement *root = doc.FindNode("content");
             // AddElement puts an empty text into the new element. If that stayed, the printer
             // would treat content as mixed text and set the first item on the same line instead
             // of indenting it; the same goes for each item below.
             root->DeleteChildren();
             for (int i = 0; i < 2; ++i) {
                 XMLElement *item = doc.AddChildElement(root, "item", "");
                 item->DeleteChildren();
                 doc.AddChildElementGuid(item, "channelGUID", kGuid);
                 // The first round needs escaping of <, > and &. The second gives an empty text,
                 // which prints as an opening and closing pair, not as a self-closed tag.
                 doc.AddChildElement(item, "channelName", i ? "" : "Gate <1> & yard");
                 doc.AddChildElementInt(item, "port", -5 + i);
             }
             return doc.ToString();
         },
         std::string(kDecl) + "<content>\n"
                              "\t<item>\n"
                              "\t\t<channelGUID>{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}</channelGUID>\n"
                              "\t\t<channelName>Gate &lt;1&gt; &amp; yard</channelName>\n"
                              "\t\t<port>-5</port>\n"
                              "\t</item>\n"
                              "\t<item>\n"
                              "\t\t<channelGUID>{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}</channelGUID>\n"
                              "\t\t<channelName></channelName>\n"
                              "\t\t<port>-4</port>\n"
                              "\t</item>\n"
                              "</content>\n"},
        {"comment and CDATA",
         [] { return CXmlDocument(std::string("<a><!--note--><b><![CDATA[x<y]]></b></a>")).ToString(); },
         std::string(kDecl) + "<a>\n"
                              "\t<!--note-->\n"
                              "\t<b><![CDATA[x<y]]></b>\n"
                              "</a>\n"},
        {"byte order mark kept",
         [] { return CXmlDocument(std::string("\xEF\xBB\xBF<a><b>\xE4\xB8\xAD</b></a>")).ToString(); },
         std::string("\xEF\xBB\xBF") + kDecl + "<a>\n\t<b>\xE4\xB8\xAD</b>\n</a>\n"},
        {"own declaration kept",
         [] { return CXmlDocument("<?xml version=\"1.0\"?><a/>", -1).ToString(); },
         "<?xml version=\"1.0\"?>\n<a/>\n"},
    };
}

} // namespace

TEST(XmlDocumentPrint, ByteExactWithTabIndentation)
{
    for (const PrintCase &c : PrintCases())
        EXPECT_EQ(c.print(), c.expected) << c.name;
}

TEST(XmlDocumentPrint, EveryPrintedDocumentPassesXmllint)
{
    KIVO_REQUIRE_COMMANDS("xmllint");
    TempDir dir;
    // A copy of the table, so that the case added next stays local to this test.
    std::vector<PrintCase> cases = PrintCases();
    // What SaveFile writes goes through the same check.
    cases.push_back({"saved file", [&dir] {
                         // The lambda holds dir by reference; dir is declared before cases and so
                         // outlives every call.
                         CXmlDocument doc{std::string(kAnswer)};
                         doc.SaveFile(dir.File("saved.xml"));
                         return ReadFile(dir.File("saved.xml"));
                     },
                     ""});
    for (const PrintCase &c : cases) {
        const std::string path = dir.File("check.xml");
        WriteFile(path, c.print());
        // Starts as a failure, so a run that never sets the status cannot pass. xmllint returns 0
        // only if it could parse the file.
        int status = -1;
        kivotest::RunCommand("xmllint --noout " + path + " 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << c.name;
    }
}

TEST(XmlDocumentPrint, EmptyAndDeclarationOnlyDocuments)
{
    // A null text of length 0 is a special form: the document lacks even the declaration that the
    // default constructor supplies on the next line.
    EXPECT_EQ(CXmlDocument(nullptr, 0).ToString(), "");
    EXPECT_EQ(CXmlDocument().ToString(), kDeclOnly);
    // A null text with a length is no text at all, not a read through null.
    EXPECT_EQ(CXmlDocument(nullptr, 12).ToString(), kDeclOnly);
    // Length -1 means up to the terminating zero. Nothing is there to parse, so the declaration
    // alone remains.
    EXPECT_EQ(CXmlDocument("", -1).ToString(), kDeclOnly);
    // Only the given length is read.
    EXPECT_EQ(CXmlDocument("<a/><b/>", 4).ToString(), std::string(kDecl) + "<a/>\n");
}

TEST(XmlDocumentPaths, WalksFromTheRootWithOrWithoutItsName)
{
    CXmlDocument doc{std::string(kAnswer)};
    XMLElement *root = doc.FindNode("response");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "response");
    XMLElement *item = doc.FindNode("content/item");
    ASSERT_NE(item, nullptr);
    // A piece that equals the current element's name is consumed without moving. The walk starts
    // at the root, so "response/content/item" and "content/item" end at the same element.
    EXPECT_EQ(doc.FindNode("response/content/item"), item);
    // Only the first match is taken; later ones by sibling navigation.
    EXPECT_EQ(doc.FindNode("content/item/name")->GetText(), std::string("a&b <c>"));
    EXPECT_STREQ(item->NextSiblingElement("item")->FirstChildElement("name")->GetText(), "second");

    // A null start stands for the root. With a real start the same rule applies from there, so
    // "item" from item is item itself.
    EXPECT_EQ(doc.FindNodeFrom(nullptr, "content"), doc.FindNode("content"));
    EXPECT_EQ(doc.FindNodeFrom(item, "item"), item);
    EXPECT_EQ(doc.FindNodeFrom(item, "id")->GetText(), std::string("7"));

    // Names must match whole and in case: a leading slash, a capital, a plural, a missing leaf, a
    // shortened root name and an empty path all find nothing.
    for (const char *missing : {"/content", "Content/item", "content/items", "content/item/nope", "respons", ""})
        EXPECT_EQ(doc.FindNode(missing), nullptr) << missing;

    CXmlDocument nested(std::string("<item><item><x/></item></item>"));
    // A piece equal to the current name never descends.
    EXPECT_EQ(nested.FindNode("item/item"), nested.FindNode("item"));
    // "item" is used up by the root itself, then x is sought among the root's children, where
    // there is only the inner item. x sits one level deeper, so the result is null.
    EXPECT_EQ(nested.FindNode("item/x"), nullptr);
    // Starting at the inner element gets past the equal names: "item" matches inner, and x is its
    // direct child.
    XMLElement *inner = nested.FindNode("item")->FirstChildElement();
    EXPECT_EQ(nested.FindNodeFrom(inner, "item/x")->Parent(), inner);

    // Without a root element there is nowhere to start, and the lookup must give null in both
    // kinds of empty document.
    EXPECT_EQ(CXmlDocument().FindNode("a"), nullptr);
    EXPECT_EQ(CXmlDocument(nullptr, 0).FindNodeFrom(nullptr, "a"), nullptr);
}

TEST(XmlDocumentPaths, SplitString)
{
    // Each character of delimiters separates on its own, and an empty set never splits. Runs of
    // delimiters count as one and a trailing run adds nothing, but a leading one gives an empty
    // first piece. An empty text gives one empty piece.
    struct Case {
        const char *text;
        const char *delimiters;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a/b/c", "/", {"a", "b", "c"}}, {"a//b", "/", {"a", "b"}}, {"a/", "/", {"a"}},
        {"/a", "/", {"", "a"}},          {"", "/", {""}},           {"a", "/", {"a"}},
        {"a/b", "", {"a/b"}},            {"a,b;c", ";,", {"a", "b", "c"}}, {"a///", "/", {"a"}},
    };
    for (const Case &c : cases) {
        // The entry placed beforehand shows that SplitString appends to the vector and does not
        // clear it.
        std::vector<std::string> out{"kept"};
        CXmlDocument::SplitString(c.text, c.delimiters, out);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << '"' << c.text << '"';
    }
}

TEST(XmlDocumentPaths, BuildingNeverReusesElements)
{
    CXmlDocument doc;
    XMLElement *response = doc.AddElement("response", "");
    EXPECT_EQ(doc.FindNode("response"), response);
    // The first AddElement on an empty document made the root; from now on paths are built below
    // that root.
    XMLElement *status = doc.AddElement("status", "0");
    EXPECT_EQ(status->Parent(), response);
    // Each call creates every element of its path anew, so two calls give two content elements
    // with one item each. FindNode then sees only the first.
    XMLElement *first = doc.AddElement("content/item", "one");
    XMLElement *second = doc.AddElement("content/item", "");
    EXPECT_NE(first->Parent(), second->Parent());
    EXPECT_EQ(doc.FindNode("content/item"), first);
    EXPECT_EQ(doc.AddChildElement(nullptr, "x", "y"), nullptr);

    std::string inner;
    EXPECT_TRUE(doc.GetInnerXmlAtPath("response", inner));
    // The printer ends each top-level element with a line end and begins
    // every one but the first with another.
    EXPECT_EQ(inner, "<status>0</status>\n\n<content>\n\t<item>one</item>\n</content>\n"
                     "\n<content>\n\t<item></item>\n</content>\n");
    // The empty text given to response is still its first child, so status follows the opening tag
    // directly. The content elements after it are indented as usual.
    EXPECT_EQ(doc.ToString(), std::string(kDecl) + "<response><status>0</status>\n"
                                                   "\t<content>\n\t\t<item>one</item>\n\t</content>\n"
                                                   "\t<content>\n\t\t<item></item>\n\t</content>\n"
                                                   "</response>\n");
}

TEST(XmlDocumentText, ReadsTextIntAndGuid)
{
    CXmlDocument doc(std::string("<r><s>some text</s><empty/><e2></e2><sub><x/>tail</sub></r>"));
    std::string text = "before";
    EXPECT_TRUE(doc.GetTextAtPath(nullptr, "s", text));
    EXPECT_EQ(text, "some text");
    // A missing node returns false and clears the text. A node that exists but does not begin with
    // text, such as empty or sub, returns true and leaves the old value, so a true result does not
    // prove that anything was read.
    text = "before";
    EXPECT_FALSE(doc.GetTextAtPath(nullptr, "missing", text));
    EXPECT_EQ(text, "");
    text = "before";
    EXPECT_TRUE(doc.GetText(doc.FindNode("empty"), text));
    EXPECT_EQ(text, "before");
    EXPECT_TRUE(doc.GetText(doc.FindNode("sub"), text));
    EXPECT_EQ(text, "before");

    // Leading white space, one sign and then digits are read, stopping at the first other
    // character: "12abc" gives 12 and "0x10" gives 0. A value outside the int range gives 0, not
    // the nearest limit.
    struct IntCase {
        const char *text;
        int value;
    } ints[] = {
        {"12abc", 12},        {"abc", 0},           {"  -42", -42},        {"\t+7 ", 7},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"-2147483649", 0},
        {"99999999999999999999999999999", 0}, {"- 5", 0}, {"0x10", 0}, {"", 0},
    };
    for (const IntCase &c : ints) {
        CXmlDocument d;
        XMLElement *e = d.AddElement("n", c.text);
        int out = -1;
        EXPECT_TRUE(d.GetTextInt(out, e)) << c.text;
        EXPECT_EQ(out, c.value) << '"' << c.text << '"';
        // The same text as an attribute must give the same number, so both readers are held to one
        // table.
        d.SetAttribute(e, "v", c.text);
        out = -1;
        EXPECT_TRUE(d.GetAttributeInt(e, "v", out));
        EXPECT_EQ(out, c.value) << "attribute \"" << c.text << '"';
    }
    int out = -1;
    // Unlike GetText, the int reader always writes: an element without text gives true and 0, a
    // null element false and 0.
    EXPECT_TRUE(doc.GetTextInt(out, doc.FindNode("empty")));
    EXPECT_EQ(out, 0);
    out = -1;
    EXPECT_FALSE(doc.GetTextInt(out, nullptr));
    EXPECT_EQ(out, 0);

    CXmlDocument g;
    XMLElement *good = g.AddElement("g", kGuidText);
    XMLElement *bad = g.AddChildElement(good, "bad", "not a guid");
    XMLElement *none = g.AddChildElement(good, "none", "");
    GUID guid = kGuid;
    // Text that is no GUID still returns true but overwrites the value with the null GUID, so the
    // caller has to test the value too.
    EXPECT_TRUE(g.GetTextGuid(bad, guid));
    EXPECT_TRUE(IsNullGuid(guid));
    EXPECT_TRUE(g.GetTextGuid(good, guid));
    EXPECT_EQ(guid, kGuid);
    // An empty text leaves the GUID alone: it still holds what the read of good put there.
    EXPECT_TRUE(g.GetTextGuid(none, guid));
    EXPECT_EQ(guid, kGuid);
}

TEST(XmlDocumentText, SetTextReplacesOrInsertsPlainText)
{
    CXmlDocument doc(std::string("<r><c><![CDATA[old]]></c><n/><m><k/></m></r>"));
    XMLElement *c = doc.FindNode("c");
    // The CDATA section becomes plain text, so the new < is printed as an entity.
    EXPECT_TRUE(doc.SetText(c, std::string("a<b")));
    EXPECT_TRUE(doc.SetText(doc.FindNode("n"), "new"));
    // The first child of m is an element, not text, so the new text goes in front of k and k
    // survives.
    EXPECT_TRUE(doc.SetText(doc.FindNode("m"), "lead"));
    // The cast picks the const char* overload. A refused call must not alter c, which the printed
    // text below confirms.
    EXPECT_FALSE(doc.SetText(c, static_cast<const char *>(nullptr)));
    EXPECT_FALSE(doc.SetText(nullptr, std::string("x")));
    EXPECT_EQ(doc.ToString(), std::string(kDecl) + "<r>\n\t<c>a&lt;b</c>\n\t<n>new</n>\n\t<m>lead<k/></m>\n</r>\n");
}

TEST(XmlDocumentAttributes, SetInPlaceAndRead)
{
    CXmlDocument doc(std::string("<r a=\"1\" b=\"2\"/>"));
    XMLElement *r = doc.FindNode("r");
    // An existing attribute changes in place and new ones are added at the end, hence the printed
    // order a, b, id, e.
    EXPECT_TRUE(doc.SetAttributeInt(r, "a", -3));
    EXPECT_TRUE(doc.SetAttributeGuid(r, "id", kGuid));
    EXPECT_TRUE(doc.SetAttribute(r, "e", ""));
    EXPECT_EQ(doc.ToString(), std::string(kDecl) + "<r a=\"-3\" b=\"2\" id=\"" + kGuidText + "\" e=\"\"/>\n");

    std::string s = "kept";
    EXPECT_FALSE(doc.GetAttribute(r, "zz", s));
    EXPECT_EQ(s, "kept");
    EXPECT_TRUE(doc.GetAttribute(r, "b", s));
    EXPECT_EQ(s, "2");

    int i = 5;
    // A missing attribute sets an int to 0, whereas the string reader above keeps the old value.
    EXPECT_FALSE(doc.GetAttributeInt(r, "zz", i));
    EXPECT_EQ(i, 0);
    i = 5;
    EXPECT_FALSE(doc.GetAttributeInt(nullptr, "a", i));
    EXPECT_EQ(i, 0);

    GUID guid = GUID_NULL;
    EXPECT_TRUE(doc.GetAttributeGuid(r, "id", guid));
    EXPECT_EQ(guid, kGuid);
    // An empty attribute returns true and keeps the GUID; the value "2" of b, which is no GUID,
    // returns true and nulls it.
    EXPECT_TRUE(doc.GetAttributeGuid(r, "e", guid));
    EXPECT_EQ(guid, kGuid);
    EXPECT_FALSE(doc.GetAttributeGuid(r, "zz", guid));
    EXPECT_TRUE(doc.GetAttributeGuid(r, "b", guid));
    EXPECT_TRUE(IsNullGuid(guid));
}

// Accepted values run from -2147483648 to 4294967295. Negative ones wrap modulo 2^32, so -1 reads
// as 4294967295; anything beyond either end gives 0.
TEST(XmlDocumentAttributes, UnsignedReadsBothSignedAndUnsignedWritings)
{
    struct Case {
        const char *text;
        unsigned value;
    } cases[] = {
        {"-1", 4294967295u},     {"4294967295", 4294967295u}, {"2147483648", 2147483648u},
        {"-2147483648", 2147483648u}, {"12x", 12u},            {"abc", 0u},
        {"", 0u},                {"4294967296", 0u},          {"-2147483649", 0u},
        {"123456789012345678901234567890", 0u},
    };
    CXmlDocument doc;
    XMLElement *e = doc.AddElement("e", "");
    for (const Case &c : cases) {
        doc.SetAttribute(e, "v", c.text);
        unsigned out = 77;
        EXPECT_TRUE(doc.GetAttributeUInt(e, "v", out));
        EXPECT_EQ(out, c.value) << '"' << c.text << '"';
    }
    unsigned out = 77;
    // Here a missing attribute leaves the value at 77, unlike GetAttributeInt, which would set 0.
    EXPECT_FALSE(doc.GetAttributeUInt(e, "missing", out));
    EXPECT_EQ(out, 77u);
}

TEST(XmlDocumentCopies, CopyChildrenAndPrintedFragments)
{
    CXmlDocument source(std::string("<s><a k=\"v\"><![CDATA[raw<]]></a><b>t<c/></b></s>"));
    CXmlDocument target(std::string("<t><keep/></t>"));
    // The children are copied into another document, after those already there, with attributes,
    // CDATA and mixed text intact. The source keeps its own, as the reads from it below show.
    EXPECT_TRUE(target.CopyChildren(target.FindNode("t"), source.FindNode("s")));
    EXPECT_FALSE(target.CopyChildren(nullptr, source.FindNode("s")));
    EXPECT_FALSE(target.CopyChildren(target.FindNode("t"), nullptr));
    EXPECT_EQ(target.ToString(), std::string(kDecl) + "<t>\n\t<keep/>\n\t<a k=\"v\"><![CDATA[raw<]]></a>\n"
                                                      "\t<b>t<c/></b>\n</t>\n");

    std::string out = "old";
    EXPECT_TRUE(source.GetOuterXml(source.FindNode("a"), out));
    EXPECT_EQ(out, "<a k=\"v\"><![CDATA[raw<]]></a>\n");
    // Several top-level nodes are printed one after another, which leaves a blank line between
    // them.
    EXPECT_TRUE(source.GetInnerXml(source.FindNode("s"), out));
    EXPECT_EQ(out, "<a k=\"v\"><![CDATA[raw<]]></a>\n\n<b>t<c/></b>\n");
    EXPECT_TRUE(source.GetInnerXml(source.FindNode("b"), out));
    EXPECT_EQ(out, "t<c/>\n");
    EXPECT_FALSE(source.GetOuterXml(nullptr, out));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_FALSE(source.GetInnerXmlAtPath("nope", out));
    EXPECT_EQ(out, "");

    // Copying a node's children into one of those children terminates.
    CXmlDocument self(std::string("<r><x><y/></x></r>"));
    // x is both the target and one of the children to copy, so the list being copied from changes
    // underneath. Exactly one copy is expected: x gains a child x that holds only y.
    EXPECT_TRUE(self.CopyChildren(self.FindNode("x"), self.FindNode("r")));
    EXPECT_EQ(self.ToString(), std::string(kDecl) + "<r>\n\t<x>\n\t\t<y/>\n\t\t<x>\n\t\t\t<y/>\n\t\t</x>\n\t</x>\n</r>\n");
}

TEST(XmlDocumentFiles, SaveAndLoadRoundTrip)
{
    TempDir dir;
    const std::string path = dir.File("RecInfo.xml");
    CXmlDocument written{std::string(kAnswer)};
    ASSERT_TRUE(written.SaveFile(path));
    EXPECT_EQ(ReadFile(path), written.ToString());

    CXmlDocument read;
    ASSERT_TRUE(read.LoadFile(path));
    EXPECT_EQ(read.ToString(), written.ToString());
    // The remembered name serves an empty one.
    read.AddElement("extra", "1");
    // LoadFile stored the path, so this overwrites the loaded file.
    ASSERT_TRUE(read.SaveFile(""));
    EXPECT_NE(ReadFile(path).find("<extra>1</extra>"), std::string::npos);

    // A file without a declaration gets one.
    WriteFile(path, "<a/>");
    // Loading into a used object replaces its content: the extra element added above is gone.
    ASSERT_TRUE(read.LoadFile(path));
    EXPECT_EQ(read.ToString(), std::string(kDecl) + "<a/>\n");
}

TEST(XmlDocumentFiles, FailuresAreReportedCleanly)
{
    TempDir dir;
    CXmlDocument doc;
    EXPECT_FALSE(doc.SaveFile("")); // no name remembered yet

    const std::string missing = dir.File("missing.xml");
    EXPECT_FALSE(doc.LoadFile(missing));
    EXPECT_EQ(doc.FindNode("a"), nullptr);
    // The name is remembered even though loading failed.
    EXPECT_TRUE(doc.SaveFile(""));
    EXPECT_TRUE(fs::exists(missing));

    WriteFile(dir.File("empty.xml"), "");
    EXPECT_FALSE(doc.LoadFile(dir.File("empty.xml")));
    // The first 40 characters end just after the & of "&lt;" in the first name, with four elements
    // still open.
    WriteFile(dir.File("truncated.xml"), std::string(kAnswer).substr(0, 40));
    EXPECT_FALSE(doc.LoadFile(dir.File("truncated.xml")));
    WriteFile(dir.File("unbalanced.xml"), "<a><b></a></b>");
    EXPECT_FALSE(doc.LoadFile(dir.File("unbalanced.xml")));
    // A folder has no content to read (and an untrustworthy length).
    fs::create_directory(dir.File("folder"));
    EXPECT_FALSE(doc.LoadFile(dir.File("folder")));
    // The unbalanced file did begin with an a element; a failed load must not leave it behind.
    EXPECT_EQ(doc.FindNode("a"), nullptr);

    CXmlDocument answer{std::string(kAnswer)};
    // SaveFile does not create missing folders.
    EXPECT_FALSE(answer.SaveFile(dir.File("no/such/folder.xml")));
    // A write that fails must not pass as saved.
    if (fs::exists("/dev/full")) {
        // This Linux device opens normally but refuses the data with "no space left", so the
        // failure shows only on writing or flushing.
        EXPECT_FALSE(answer.SaveFile("/dev/full"));
    }
}

TEST(XmlDocumentBadInput, TruncatedAndUnbalancedTextsGiveEmptyDocuments)
{
    const std::string full = kAnswer;
    // Tries every proper prefix, from the empty text to the one lacking just the final >.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        CXmlDocument doc(full.substr(0, cut));
        // Nothing half-read is handed out; the declaration stands alone.
        EXPECT_EQ(doc.ToString(), kDeclOnly) << cut;
        EXPECT_EQ(doc.FindNode("content/item"), nullptr);
    }
    // In turn: crossed tags, a closing tag alone, an unfinished tag, an unclosed attribute value
    // and a tag without a name.
    for (const char *text : {"<a><b></a></b>", "</a>", "<a", "<a b=\"1></a>", "<>"}) {
        CXmlDocument doc{std::string(text)};
        EXPECT_EQ(doc.ToString(), kDeclOnly) << text;
    }
    // Deep nesting is refused by the parser rather than exhausting the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Returning from this constructor is itself part of the check, as 100000 levels of recursion
    // could overflow the stack.
    CXmlDocument doc(deep);
    EXPECT_EQ(doc.FindNode("a"), nullptr);
}

} // namespace xml_document_test
