// The searches of the local-record read task against a scripted store: the
// record-log XML byte for byte, the text searches, the picture log, the
// picture read and the data length.
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

namespace read_stream_search_test {

namespace {

using streamtest::Record;
using streamtest::ScriptedStore;

// Sets up a scripted store's answers, runs one search or read of a stream on it, and compares the
// result handed back with the text of the calls the store recorded. The fixture tests share one
// store and one sink for assertion reports; a report is announced to the sink before the call that
// raises it, then counted by this source name and a number. Answers are changed through the
// store's fields, which keep their value for the later runs of the same test. The last test checks
// the base class's default answers and the factory without the fixture.
const char kReadSource[] = "ReadStream_From_RecbyLocal";
// The channel is parsed from lower-case text but comes out in upper case with braces, so the
// expected XML needs its own spelling.
const char kGuidText[] = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";

// Members are destroyed in reverse order, so the sink outlives the store. The streams are locals
// of the tests and go before both, which matters because they hold a plain pointer to the store.
class ReadSearch : public ::testing::Test {
protected:
    streamtest::AssertionSink m_asserts;
    ScriptedStore m_store;
};

TEST_F(ReadSearch, RecordLogXmlEqualsTheGoldenText)
{
    GUID channel = StringToGuid("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}");
    // Starts 10 seconds before the window, so the log must show the window's start, 1709632800,
    // and not 1709632790. The end lies inside the window and stays.
    record_log_item a = Record(1709632790, 1709632900, 2, 7);
    // End 0 marks an open record, and the log keeps the 0 where a playback would put the window's
    // end. The type has its top bit set and is written as a signed number: 2147483656 - 4294967296
    // = -2147483640.
    record_log_item b = Record(1709633000, 0, 0x80000008u, 0);
    a.channel = b.channel = channel;
    m_store.records = {a, b};
    CReadStream_From_RecbyLocal s(&m_store);
    // The playback kind given here is replaced by the search with its own. The last argument
    // chooses the store's search: 1 asks for the one with data lengths, 0 for the plain one.
    s.InitSearch(READ_TASK_PLAYBACK, 1709632800, 1709640000, 0xFFFFFFFF, 1);
    CMarkupSTL xml;
    ASSERT_TRUE(s.SearchRecordLog(&channel, &xml));
    EXPECT_EQ(s.GetKind(), uint32_t(READ_TASK_RECORD_LOG));
    const std::string g = kGuidText;
    const std::string golden = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "<root>\r\n"
                               "<event>\r\n"
                               "<type>2</type>\r\n"
                               "<channel>" + g + "</channel>\r\n"
                               "<start>1709632800</start>\r\n"
                               "<end>1709632900</end>\r\n"
                               "<dataLen>7</dataLen>\r\n"
                               "</event>\r\n"
                               "<event>\r\n"
                               "<type>-2147483640</type>\r\n"
                               "<channel>" + g + "</channel>\r\n"
                               "<start>1709633000</start>\r\n"
                               "<end>0</end>\r\n"
                               "<dataLen>0</dataLen>\r\n"
                               "</event>\r\n"
                               "</root>\r\n";
    EXPECT_EQ(xml.GetDoc(), golden);
    // The data-length search was asked for, and the list is neither sorted
    // nor merged.
    EXPECT_EQ(m_store.Calls().front(), "SearchRECDataLenLog 1 4294967295 1709632800-1709640000");
}

TEST_F(ReadSearch, EmptyRecordLogIsAnEmptyRoot)
{
    CReadStream_From_RecbyLocal s(&m_store);
    s.InitSearch(READ_TASK_RECORD_LOG, 100, 200, 2, 0);
    GUID channel{};
    CMarkupSTL xml;
    ASSERT_TRUE(s.SearchRecordLog(&channel, &xml));
    EXPECT_EQ(xml.GetDoc(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root/>\r\n");
    EXPECT_EQ(m_store.Calls().front(), "SearchRECLog 1 2 100-200");
    // With no task the search answers false and leaves the document untouched, without even the
    // empty root, so a caller can tell a failure from a log with no records.
    m_store.createFails = true;
    CMarkupSTL none;
    EXPECT_FALSE(s.SearchRecordLog(&channel, &none));
    EXPECT_EQ(none.GetDoc(), "");
}

TEST_F(ReadSearch, TextSearchesLoadTheirAnswer)
{
    const std::string text = "<response><status>0</status><content><item>2024-03-05</item></content></response>";
    GUID channels[3]{};
    // The first call the store must record, the kind the stream must have afterwards, the number
    // under which surplus data is reported, and the search itself.
    struct Case {
        const char *call;
        uint32_t kind;
        int line;
        std::function<bool(CReadStream_From_RecbyLocal &, CMarkupSTL *)> run;
    } cases[] = {
        {"SearchRecordDate", READ_TASK_DATE, 649,
         [&](CReadStream_From_RecbyLocal &s, CMarkupSTL *x) { return s.SearchRecordDate(&channels[0], x); }},
        {"SearchRECDate 3", READ_TASK_DATE, 686,
         [&](CReadStream_From_RecbyLocal &s, CMarkupSTL *x) { return s.SearchRecDate(channels, 3, x); }},
        {"SearchRecordChannel 1709632800", READ_TASK_CHANNEL, 718,
         [&](CReadStream_From_RecbyLocal &s, CMarkupSTL *x) {
             // This time must be set before the search, since the store is asked with it and not
             // with the stream's window of 100-200.
             s.SetChannelSearchParam(1709632800);
             return s.SearchRecordChannel(x);
         }},
        {"SearchTag 100-200", READ_TASK_TAG, 830,
         [&](CReadStream_From_RecbyLocal &s, CMarkupSTL *x) { return s.SearchTag(x); }},
    };
    for (const Case &c : cases) {
        // One stream serves the four runs of a case, so a search that finished, with or without
        // surplus data, must leave it fit for the next.
        CReadStream_From_RecbyLocal s(&m_store);
        // Starting with no kind shows that the kind read after the search was set by the search.
        s.Init(READ_TASK_NONE, 100, 200, 0, "", 0);
        // An answer.
        m_store.text = text;
        // The case before ended with an empty text and failing creation, so the answers are put
        // back first.
        m_store.extraAfterText = false;
        m_store.createFails = false;
        // The checks read the oldest recorded call, which would otherwise belong to the case
        // before.
        m_store.ClearCalls();
        CMarkupSTL xml;
        EXPECT_TRUE(c.run(s, &xml)) << c.call;
        EXPECT_EQ(xml.GetDoc(), text) << c.call;
        EXPECT_EQ(s.GetKind(), c.kind) << c.call;
        EXPECT_EQ(m_store.Calls().front(), c.call);
        EXPECT_EQ(m_store.LiveTasks(), 0u) << c.call;
        // More after the answer is reported.
        m_store.extraAfterText = true;
        // Surplus data is reported but does not spoil the search, which still answers true. The
        // numbers differ by case, so a count of 1 is not raised by the other cases.
        m_asserts.Expect(kReadSource, c.line);
        CMarkupSTL more;
        EXPECT_TRUE(c.run(s, &more)) << c.call;
        EXPECT_EQ(m_asserts.Count(kReadSource, c.line), 1) << c.call;
        // No answer: true with an empty document; no task: false.
        m_store.text.clear();
        m_store.extraAfterText = false;
        CMarkupSTL empty;
        // An empty answer is still a finished search. A caller has to look at the document as well
        // as the result.
        EXPECT_TRUE(c.run(s, &empty)) << c.call;
        EXPECT_EQ(empty.GetDoc(), "") << c.call;
        m_store.createFails = true;
        EXPECT_FALSE(c.run(s, &empty)) << c.call;
    }
}

TEST_F(ReadSearch, PictureLogTakesWholeEntriesOnly)
{
    picture_log_item p{};
    p.timeLow = 11;
    p.timeHigh = 22;
    std::snprintf(p.name, sizeof p.name, "snap");
    picture_log_item q = p;
    q.timeLow = 33;
    m_store.pictures = {p, q};
    CReadStream_From_RecbyLocal s(&m_store);
    s.Init(READ_TASK_PICTURE_LOG, 100, 200, 0, "", 0);
    picture_log_list list;
    ASSERT_TRUE(s.SearchPictureLog(&list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().timeLow, 11u);
    EXPECT_EQ(list.back().timeLow, 33u);
    EXPECT_STREQ(list.back().name, "snap");
    EXPECT_EQ(m_store.Calls().front(), "SearchPictureLog 100-200");

    // Puts 100 bytes of an unfinished entry behind the two whole ones. The fragment is reported
    // and left out: the list has 2 entries and the answer stays true.
    m_store.pictureTornBytes = 100;
    m_asserts.Expect(kReadSource, 755);
    picture_log_list torn;
    ASSERT_TRUE(s.SearchPictureLog(&torn));
    EXPECT_EQ(torn.size(), 2u);
    EXPECT_EQ(m_asserts.Count(kReadSource, 755), 1);

    m_store.createFails = true;
    EXPECT_FALSE(s.SearchPictureLog(&torn));
}

TEST_F(ReadSearch, PictureReadCopiesTheBytes)
{
    CReadStream_From_RecbyLocal s(&m_store);
    s.Init(READ_TASK_PICTURE, 0, 0, 0, "", 0);
    const uint32_t key[2] = {7, 9};
    s.SetPictureKey(key);
    GUID source{};
    // The length is given because the bytes contain a zero: without it the string would end after
    // 4 bytes, and a copy that stopped at the zero would go unnoticed.
    m_store.text = std::string("\x89PNG\0\x01", 6);
    uint8_t *bytes = nullptr;
    int length = 0;
    ASSERT_EQ(s.GetPicture(&source, &bytes, &length), READ_RESULT_DONE);
    ASSERT_EQ(length, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 6), m_store.text);
    // The result is a separate array that the caller owns and must free with delete[], independent
    // of the store's buffer.
    EXPECT_NE(static_cast<const void *>(bytes), static_cast<const void *>(m_store.text.data()));
    delete[] bytes;
    EXPECT_EQ(m_store.Calls().front(), "GetPicture 7:9");
    m_store.extraAfterText = true;
    m_asserts.Expect(kReadSource, 788);
    ASSERT_EQ(s.GetPicture(&source, &bytes, &length), READ_RESULT_DONE);
    delete[] bytes;
    EXPECT_EQ(m_asserts.Count(kReadSource, 788), 1);
    m_store.extraAfterText = false;

    // The pointer still holds the freed address, so the null check proves that an empty answer
    // writes both outputs. An empty picture is done, not failed.
    m_store.text.clear();
    EXPECT_EQ(s.GetPicture(&source, &bytes, &length), READ_RESULT_DONE);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
    m_store.createFails = true;
    EXPECT_EQ(s.GetPicture(&source, &bytes, &length), READ_RESULT_FAILED);
    EXPECT_EQ(m_store.LiveTasks(), 0u);
}

TEST_F(ReadSearch, RecordDataLengthOfTheWindow)
{
    CReadStream_From_RecbyLocal s(&m_store);
    s.Init(READ_TASK_RECORD_SIZE, 100, 200, 6, "", 0);
    m_store.dataLength = 42;
    GUID channel{};
    uint32_t length = 0;
    EXPECT_EQ(s.GetRecordDataLength(&channel, &length), READ_RESULT_DONE);
    EXPECT_EQ(length, 42u);
    EXPECT_EQ(m_store.Calls().front(), "GetChRecordDataLen 6 100-200");
    CReadStream_From_RecbyLocal other(&m_store);
    // A stream of another kind is reported, yet the answer is still done, so the result alone does
    // not tell the two apart.
    other.Init(READ_TASK_DATE, 0, 0, 0, "", 0);
    m_asserts.Expect(kReadSource, 869);
    EXPECT_EQ(other.GetRecordDataLength(&channel, &length), READ_RESULT_DONE);
    EXPECT_EQ(m_asserts.Count(kReadSource, 869), 1);
}

TEST(ReadStreamBaseStubs, AnswerAsTheInterfaceSays)
{
    // A plain base object refuses everything asked of it here: false, 0 or failed, even with null
    // arguments.
    CReadStreamBase base;
    FILETIME t{};
    GUID g{};
    CMarkupSTL doc;
    picture_log_list pictures;
    EXPECT_FALSE(base.Init(3, 0, 1, 0, "", 0));
    EXPECT_FALSE(base.InitSearch(1, 0, 1, 0, 0));
    EXPECT_FALSE(base.SetKeyFrameOnly(&t));
    EXPECT_FALSE(base.SetNormalPlay(&t));
    EXPECT_FALSE(base.Seek(&t, 1));
    EXPECT_FALSE(base.PlayReverseKeyFrames(&t, 1));
    EXPECT_FALSE(base.ResumePlay(&t));
    EXPECT_FALSE(base.PictureInput(&g, &t, 0, "", nullptr, 0));
    EXPECT_FALSE(base.DeletePicture(&g, &t));
    EXPECT_FALSE(base.AddRecordTag(&g, 0, ""));
    EXPECT_FALSE(base.DeleteRecordTag(&g, nullptr));
    EXPECT_FALSE(base.SearchRecordLog(&g, &doc));
    EXPECT_FALSE(base.SearchRecordDate(&g, &doc));
    EXPECT_FALSE(base.SearchRecDate(&g, 1, &doc));
    EXPECT_FALSE(base.SearchRecordChannel(&doc));
    EXPECT_FALSE(base.SearchPictureLog(&pictures));
    EXPECT_FALSE(base.SearchTag(&doc));
    EXPECT_EQ(base.GetLastError(), 0u);
    CFrameDataEx *frame = nullptr;
    // To a frame reader 0 means the end of the stream, so a reading loop over a base object stops
    // at once.
    EXPECT_EQ(base.GetNextFrame(&frame), 0);
    EXPECT_EQ(base.GetPicture(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(base.GetRecordDataLength(nullptr, nullptr), 0);
    EXPECT_EQ(base.OpenPlainPlayback(), READ_RESULT_FAILED);
    EXPECT_EQ(base.OpenPlayback(1, nullptr, 0), READ_RESULT_FAILED);
    EXPECT_FALSE(base.SeekWithMode(&t, 1));
    EXPECT_EQ(base.GetKind(), 0u);
    CReadStreamFactoryBase none;
    EXPECT_EQ(none.CreateReadStream("x"), nullptr);
    ScriptedStore store;
    CReadStreamFactory_MORLVexa factory(&store);
    // An arbitrary name still yields the local reader. The caller owns the object, so a unique_ptr
    // takes it.
    std::unique_ptr<CReadStreamBase> made(factory.CreateReadStream("anything"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CReadStream_From_RecbyLocal *>(made.get()), nullptr);
    EXPECT_EQ(made->GetKind(), 0u);
}

} // namespace

} // namespace read_stream_search_test
